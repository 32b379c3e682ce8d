/*
 * Cleans up on an ending signal, then lets its default action end the process.
 */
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
    // The default must be back before the raise, or this handler would run again.
    std::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved_errno;
}

}  // namespace

void signals_catch() {
    for (int sig : ENDING_SIGNALS) catch_unless_ignored(sig, on_signal);
}
