// A file's identity, as the kernel knows it.
#pragma once

#include <sys/types.h>
#include <utility>

/// A file's identity: its device and inode.
using FileId = std::pair<dev_t, ino_t>;
