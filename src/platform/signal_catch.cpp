#include "platform/signal_catch.h"

#include <csignal>
#include <pthread.h>

void catch_unless_ignored(int sig, void (*handler)(int)) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    std::signal(sig, handler);
}

AllSignalsHeld::AllSignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

AllSignalsHeld::~AllSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
