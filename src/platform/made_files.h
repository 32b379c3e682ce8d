// The files that the target being decoded has made and that are not yet to
// stay, recorded where a signal's handler can reach them too: a run that ends
// early, by a signal as well, removes them, so that no half file is left
// under its real name.
#pragma once

#include <string>

/// Records the file just made at `path`.
void made_files_add(const std::string& path);

/// Forgets every file recorded: they stay, or are gone already.
void made_files_forget();

/// Forgets the file recorded last: it stays.
void made_files_forget_last();

/// Removes every file recorded, and forgets them.
void made_files_remove();

/// For a signal's handler: removes every file recorded, with async-signal-safe calls only.
void made_files_signal_remove();
