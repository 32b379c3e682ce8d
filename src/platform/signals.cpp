#include "platform/signals.h"

#include <cerrno>
#include <csignal>

#include "platform/create_ahead_signal.h"
#include "platform/keyboard.h"
#include "platform/made_files.h"
#include "platform/run_end.h"
#include "platform/screen.h"
#include "platform/signal_catch.h"
#include "platform/stream.h"

namespace {

// The report's last line; on the screen without the line end before it.
constexpr std::string_view kStopped = "\n**ERROR** Run stopped by a signal.";

void on_signal(int sig) {
    int saved_errno = errno;
    create_ahead_signal_remove();
    made_files_signal_remove();
    screen_signal_line(kStopped.substr(1));
    if (!stream_signal_write(kStopped)) screen_signal_line(REPORT_INCOMPLETE);
    keyboard_restore();
    std::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved_errno;
}

}  // namespace

void signals_catch() {
    // A reader that went away must not kill the run halfway; screen writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
    for (int sig : ENDING_SIGNALS) catch_unless_ignored(sig, on_signal);
}
