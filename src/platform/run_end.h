// Ending the run early. A fatal condition throws RunEnd; the entry routine
// catches it, removes what the target being decoded made, closes what is
// open and returns the exit code. A signal's handler ends the run alike.
#pragma once

struct RunEnd {
    int code;
};

/// Ends the run with `code` (1 for every fatal condition).
[[noreturn]] void end_run(int code);

/// Shown last when a write to the report failed, at any time in the run.
constexpr const char* REPORT_INCOMPLETE = "**ERROR** Report file \"ZEMA.REP\" is incomplete.  Disk maybe full.";
