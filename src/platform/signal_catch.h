// Installing a signal handler the way every handler of the run is installed:
// a signal that the caller ignores (nohup, a background job) stays ignored;
// and holding signals off a thread, or off a write their handler also makes.
#pragma once

#include <csignal>

/// The signals that end a run through its handler (XFSZ: an output beyond the
/// file-size limit), and that writes of the report hold off.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

/// Installs `handler` for `sig` unless the caller ignores that signal.
void catch_unless_ignored(int sig, void (*handler)(int));

/// Which signals a SignalsHeld holds off.
enum class Held {
    Ending,  ///< ENDING_SIGNALS: while a write that their handler also makes is under way
    All,     ///< every one: a thread started meanwhile keeps them held for good, so that
             ///< every signal goes to the main thread, whose handlers write out the
             ///< report and remove what was created ahead
};

/// Holds signals off the calling thread while it lives.
class SignalsHeld {
public:
    explicit SignalsHeld(Held which);
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_{};
};
