// Installing a signal handler the way every handler of the run is installed:
// a signal that the caller ignores (nohup, a background job) stays ignored.
#pragma once

/// Installs `handler` for `sig` unless the caller ignores that signal.
void catch_unless_ignored(int sig, void (*handler)(int));
