// What the run does to files, kept for the read-ahead: its copies of a file's
// bytes may no longer stand once the run deleted, created or wrote a file, or
// waited for the user. The run's own deletions and creations bump an epoch;
// an entry read before a deletion of its file, or that failed before any of
// them, is read again. The door to the file system tells it what it does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_id.h"

/// Tells the window that the run deleted a file known as any of `ids`, or
/// (with none) created a file: what was read before may no longer stand.
void read_ahead_forget(const FileId* ids, size_t n);

/// Tells the window whether an input may lead into the current folder (an
/// input there, or a link); until told, it takes it that one may.
void read_ahead_inputs_reach_here(bool reach);

/// True when a file the run makes at `path` may be an article it reads later:
/// always outside the current folder, and in it when an input may lead there.
bool read_ahead_may_read(const std::string& path);

/// Tells the window that the run has a file (`id`) open for writing, or
/// (`open` false) no longer: what was read of it meanwhile does not stand.
void read_ahead_writing(FileId id, bool open);

/// Tells the window that the run waited for the user, who may have changed
/// any file meanwhile: nothing read before stands.
void read_ahead_forget_all();

/// The run's deletions and creations so far; read by any thread.
uint64_t read_ahead_epoch();

/// True when what was read of the file `id` at `epoch` no longer stands; with
/// `failed`, when an open or read that failed then would go otherwise now.
bool read_ahead_stale(FileId id, uint64_t epoch, bool failed);

/// Forgets the deletions made before `epoch`: every entry still to be opened
/// was read after them.
void read_ahead_prune(uint64_t epoch);
