// The clean-up of the files created ahead at a signal: the handler stops the
// creators, waits a little for each creation under way, and removes every
// file created and not taken, with async-signal-safe calls only.
#pragma once

/// For a signal's handler: removes what was created ahead and not taken.
void create_ahead_signal_remove();
