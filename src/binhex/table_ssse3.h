// The table test of a line's characters with vector instructions, for CPUs
// that have them; the decoder chooses at run time.
#pragma once

#include <cstddef>

/// True when this CPU can run binhex_table_only_ssse3.
bool binhex_table_vectors();

/// binhex_table_only for `n` >= 16 characters at `chars` (read no further).
bool binhex_table_only_ssse3(const char* chars, size_t n);
