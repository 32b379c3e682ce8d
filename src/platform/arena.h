// Strings that live until the program ends, kept back to back in large
// blocks: the names of the directory listings and of the catalogue cost
// their bytes and no more.
#pragma once

#include <string_view>

/// A NUL-terminated copy of `text` that is never freed.
const char* keep_string(std::string_view text);
