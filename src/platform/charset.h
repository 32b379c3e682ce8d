// Text in a named character set turned into UTF-8 by the system's converter,
// for a header value that names its charset.
#pragma once

#include <optional>
#include <string>

/// `bytes` in `charset` converted to UTF-8; nothing when the charset is not
/// known or the bytes do not convert without a loss.
std::optional<std::string> convert_to_utf8(const std::string& charset, const std::string& bytes);
