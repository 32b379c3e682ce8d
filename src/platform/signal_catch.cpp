#include "platform/signal_catch.h"

#include <csignal>

void catch_unless_ignored(int sig, void (*handler)(int)) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    std::signal(sig, handler);
}
