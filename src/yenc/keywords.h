// The keyword lines of a yEnc part: =ybegin (name, size, part, total, line
// length), =ypart (the byte range of a part) and =yend (size and CRCs). The
// parser takes any bytes and only ever leaves a value it cannot read unset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// What a =ybegin, =ypart or =yend line gives; a missing or malformed value is unset.
struct YencKeywords {
    std::optional<uint64_t> part{}, total{}, line{}, size{}, begin{}, end{};
    std::optional<uint32_t> pcrc32{}, crc32{};
    std::optional<std::string> name{};  // =ybegin only: present (maybe empty) when "name=" is there
    bool operator==(const YencKeywords&) const = default;
};

/// Parses the keywords of `line`, the whole line ("=ybegin ...", "=ypart ...",
/// "=yend ...") without its line end, read as ending at its first NUL. Its
/// first word is passed over; then `key=value` words separated by blanks
/// (space, TAB), in any order, keys case-sensitive. Values are decimal and
/// fit in 64 bits; the CRCs are 1 to 8 hex digits of either case. Of a
/// repeated key the first decides, also when its value is malformed (then
/// the key stays unset). On a =ybegin line "name=" takes the rest of the
/// line, leading blanks kept and trailing blanks removed; words after it
/// belong to the name.
YencKeywords yenc_parse_keywords(std::string_view line);
