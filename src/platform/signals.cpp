#include "platform/signals.h"

#include <cerrno>
#include <csignal>

#include "platform/create_ahead.h"
#include "platform/keyboard.h"
#include "platform/signal_catch.h"
#include "platform/stream.h"

namespace {

void on_signal(int sig) {
    int saved_errno = errno;
    create_ahead_signal_remove();
    stream_signal_flush();
    keyboard_restore();
    std::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved_errno;
}

}  // namespace

void signals_catch() {
    // SIGXFSZ too (an output beyond the file-size limit): the run still ends
    // by it, with the report written out and nothing created ahead left.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) catch_unless_ignored(sig, on_signal);
}
