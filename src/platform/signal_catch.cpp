/*
 * Checks a signal's current disposition before replacing it, and blocks signals through the
 * calling thread's mask.
 */
#include "platform/signal_catch.h"

#include <csignal>
#include <pthread.h>

void catch_unless_ignored(int sig, void (*handler)(int)) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    std::signal(sig, handler);
}

SignalsHeld::SignalsHeld(Held which) {
    sigset_t set;
    if (which == Held::All) {
        sigfillset(&set);
    } else {
        sigemptyset(&set);
        for (int sig : ENDING_SIGNALS) sigaddset(&set, sig);
    }
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

// Puts back the saved mask instead of unblocking, so an inner hold does not end an outer one.
SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
