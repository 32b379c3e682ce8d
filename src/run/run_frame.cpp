/*
 * Runs the program from its command line to its exit code. Switches are taken out of the arguments
 * first, then the rest is split into inputs and an error directory, and only after that is the
 * report opened and the work begun. Analysis must come before decoding, which walks the catalogue
 * that analysis fills. The passes return nothing: the summary and the exit code are read from the
 * shared counters failed_targets and fatal_errors.
 */
#include "run/run_frame.h"

#include <cstdio>

#include "console/banner.h"
#include "console/messages.h"
#include "console/open_guarded.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/paths.h"
#include "platform/run_end.h"
#include "platform/screen.h"
#include "run/analysis_pass.h"
#include "run/decode_pass.h"
#include "run/options.h"
#include "run/run_state.h"

namespace {

void show_summary() {
    if (failed_targets > 0) {
        // Copying appends an article's name to g_error_dir, so it is cut back to the bare
        // directory before it is shown.
        g_error_dir.resize(g_error_dir_len);
        if (!g_articles_in_error_dir)
            show_message(START_OVERWRITE, END_LINE, 1, "%u error(s) occured.", failed_targets);
        else
            show_message(START_OVERWRITE, END_LINE, 1, "%u error(s) occured.  Files with errors are in \"%s\".",
                         failed_targets, g_error_dir.c_str());
    }
    if (fatal_errors > 0)
        show_message(START_OVERWRITE, END_LINE, 1,
                     "There were %u fatal error(s).  Some files are not handled properly!", fatal_errors);
    if (failed_targets == 0 && fatal_errors == 0)
        show_message(START_OVERWRITE, END_LINE, 1, "ZEMA finished %u files successfully.", files_found);
}

}  // namespace

std::string format_start_time(const std::tm& t) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // The remainders keep too large a weekday or month inside its table. tm_year counts from 1900,
    // so 99 prints as 1999.
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %4d\n", days[t.tm_wday % 7], months[t.tm_mon % 12],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return text;
}

// Returns 1 when the arguments make no valid command line; error_dir is written only when
// has_error_dir becomes true. For "a b out" with a and b existing, out becomes the error directory
// if no such file exists, else a third input.
uint16_t classify_arguments(const std::vector<std::string>& plain, std::vector<std::string>& inputs,
                            std::string& error_dir, bool& has_error_dir) {
    inputs.clear();
    has_error_dir = false;
    if (plain.empty()) return 1;
    if (plain.size() == 1) {
        inputs = plain;
        return 0;
    }
    // A shell-expanded pattern arrives as several existing files: three or
    // more plain arguments are valid only when all but the last are files.
    if (plain.size() > 2) {
        for (size_t i = 0; i + 1 < plain.size(); ++i)
            if (!file_exists(plain[i])) return 1;
    }
    // With two arguments the first was not tested, so it may still be a pattern.
    if (file_exists(plain.back())) {
        inputs = plain;
        return 0;
    }
    inputs.assign(plain.begin(), plain.end() - 1);
    error_dir = plain.back();
    has_error_dir = true;
    return 0;
}

int run_zema(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // Looked for ahead of parse_options, which would refuse both words as unknown switches.
    // Stopping at "--" lets a file bear such a name.
    for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--help") {
            screen_write(USAGE_TEXT);
            screen_write(EXIT_STATUS_TEXT);
            return 0;
        }
        if (args[i] == "--version") {
            print_banner();
            screen_write("\n");
            return 0;
        }
    }

    keyboard_open();
    print_banner();
    screen_write("\n\n");

    std::vector<std::string> inputs;
    std::string error_dir;
    bool has_error_dir = false;
    // The order matters: parse_options erases the switches from args, so the copy made afterwards
    // holds plain arguments only.
    if (parse_options(args) != 0 || classify_arguments(std::vector<std::string>(args.begin() + 1, args.end()), inputs,
                                                       error_dir, has_error_dir) != 0) {
        screen_write(USAGE_TEXT);
        return 1;
    }
    // The switch wins over a directory given on the command line.
    if ((g_options & OPT_NO_ERROR_COPY) != 0) {
        g_error_copies = ErrorCopies::None;
    } else if (has_error_dir) {
        g_error_copies = ErrorCopies::ToErrorDir;
    }
    if (has_error_dir) {
        g_error_dir = make_dir_prefix(error_dir);
        g_error_dir_len = g_error_dir.size();
    }

    if ((g_options & OPT_NO_REPORT) == 0) {
        if (open_guarded("ZEMA.REP", "w", g_report, 0, nullptr) != 0) return 1;
        stream_flush_on_signal(g_report.get());
    }
    // The time text ends with its own line end.
    show_message_keeping_lf(1, START_APPEND, END_REPORT_ONLY, 1, "ZEMA Report File:  ZEMA started at %s",
                            format_start_time(local_time_now()).c_str());

    analysis_pass(inputs);
    decode_pass();

    // A failed close below gives 1 even where the counters would give 2.
    show_summary();
    // A report that lost a write is no record of the run: fail.
    if (close_report() != 0) return 1;
    // A script tells a run with an error line in its summary by the code alone.
    return failed_targets > 0 || fatal_errors > 0 ? 2 : 0;
}
