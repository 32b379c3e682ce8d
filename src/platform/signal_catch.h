// Installing a signal handler the way every handler of the run is installed:
// a signal that the caller ignores (nohup, a background job) stays ignored;
// and keeping the signals off the threads the run starts.
#pragma once

#include <csignal>

/// The signals that end a run through its handler (XFSZ: an output beyond the
/// file-size limit), and that writes of the report hold off.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

/// Installs `handler` for `sig` unless the caller ignores that signal.
void catch_unless_ignored(int sig, void (*handler)(int));

/// Holds every signal off the calling thread while it lives. A thread started
/// meanwhile keeps them held for good, so that every signal goes to the main
/// thread, whose handlers write out the report and remove what was created ahead.
class AllSignalsHeld {
public:
    AllSignalsHeld();
    ~AllSignalsHeld();
    AllSignalsHeld(const AllSignalsHeld&) = delete;
    AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

private:
    sigset_t saved_{};
};
