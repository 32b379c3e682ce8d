// Ending the run early. A fatal condition throws RunEnd; the entry routine
// catches it, closes what is open and returns the exit code.
#pragma once

struct RunEnd {
    int code;
};

/// Ends the run with `code` (1 for every fatal condition).
[[noreturn]] void end_run(int code);
