// The 64 characters of BinHex 4.0, each standing for six bits.
#pragma once

#include <string_view>

/// The 64 characters of the code, value 0 first.
constexpr std::string_view BINHEX_TABLE = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
