// The data lines of uuencoded (and xxencoded) text: the alphabet a line's
// characters come from, its byte count, and the one classifier that tells a
// full data line, a last data line and other text apart at the run's checking
// level (/r1, /r2), for the decode loop and for every scan alike.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/flags.h"

/// The switch that turns on xxencoded text beside uuencoded: uuencode's
/// entry of the format list declares it.
constexpr char XX_SWITCH = 'e';

/// True when the switches of this run turn xxencoded text on.
inline bool xx_on() { return (g_options & opt_format_switch(XX_SWITCH)) != 0; }

/// The characters of a data line: each stands for six bits.
struct Alphabet {
    std::array<uint8_t, 256> value;            ///< a character's six bits; 0 outside the alphabet
    bool (*is_text)(const char* text, int n);  ///< the character test of the strict levels
    char zero;                                 ///< the character of value 0, for positions beyond a line's end
    char full;                                 ///< the length character of a full data line (45 bytes)
};

/// uuencode: codes 32 to 127 stand for (code - 32) AND 63, the strict test
/// takes codes 32 (blank) to 96 (backquote).
extern const Alphabet UU_ALPHABET;

/// xxencode: the characters of XX_TABLE stand for their places in it, every
/// other character for 0; the strict test takes the table's characters.
extern const Alphabet XX_ALPHABET;

/// The 64 characters of xxencoded text, by their six-bit value.
constexpr const char* XX_TABLE = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/// Each character's six bits in uuencode: codes 32 to 127 stand for
/// (code - 32) AND 63; codes 128 to 255 are negative as signed bytes and,
/// like every code below 32, stand for 0.
inline constexpr std::array<uint8_t, 256> UU_VALUES = [] {
    std::array<uint8_t, 256> value{};
    for (int c = 32; c < 128; ++c) value[c] = static_cast<uint8_t>((c - 32) & 63);
    return value;
}();

/// Each character's six bits in xxencode: its place in XX_TABLE, else 0.
inline constexpr std::array<uint8_t, 256> XX_VALUES = [] {
    std::array<uint8_t, 256> value{};
    for (int v = 0; v < 64; ++v) value[static_cast<unsigned char>(XX_TABLE[v])] = static_cast<uint8_t>(v);
    return value;
}();

/// How a line where data may come is taken.
enum class DataLine : uint8_t { Other, Full, Last };

/// Bytes of a full data line, and the characters that encode them.
constexpr int FULL_COUNT = 45;
constexpr int FULL_ENCODED = 60;

/// The raw length of the 61 characters at the front of the `size` bytes at
/// `raw` with the LF or CR LF right after them, as a full data line stands
/// in an article; 0 when no such line end follows them there.
inline size_t full_line_with_end(const char* raw, size_t size) {
    constexpr size_t kChars = FULL_ENCODED + 1;
    if (size <= kChars) return 0;
    if (raw[kChars] == '\n') return kChars + 1;
    return size > kChars + 1 && raw[kChars] == '\r' && raw[kChars + 1] == '\n' ? kChars + 2 : 0;
}

/// Encoded characters that `count` bytes take, in whole groups of four.
constexpr int encoded_length(int count) { return count % 3 == 0 ? count * 4 / 3 : (count / 3 + 1) * 4; }

/// Marks the top bit of every byte of `word` whose code is not from 32 to 96.
/// With the top bits cleared no byte sum can carry into the next byte:
/// x + 0x60 reaches the top bit exactly when x >= 32, x + 0x1F when x >= 97.
inline uint64_t word_outside_uu_text(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kTop = kOnes * 0x80;
    uint64_t low = word & ~kTop;
    return (word | ~(low + kOnes * 0x60) | (low + kOnes * 0x1F)) & kTop;
}

/// 1 when each of the first `n` characters has a code from 32 to 96, else 0;
/// eight characters a step, a last word overlapping the one before.
inline uint16_t is_uu_text(const char* text, int n) {
    if (n < 8) {
        for (int i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 32 || c > 96) return 0;
        }
        return 1;
    }
    uint64_t bad = 0;
    uint64_t word;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&word, text + i, sizeof word);
        bad |= word_outside_uu_text(word);
    }
    if (i < n) {
        std::memcpy(&word, text + n - 8, sizeof word);
        bad |= word_outside_uu_text(word);
    }
    return bad == 0 ? 1 : 0;
}

/// The character test of the strict levels for `alphabet`, uuencode's without a call through a pointer.
inline bool alphabet_text(const Alphabet& alphabet, const char* text, int n) {
    return &alphabet == &UU_ALPHABET ? is_uu_text(text, n) != 0 : alphabet.is_text(text, n);
}

/// True for a full data line at the strict level: the full length character,
/// 60 or 61 more characters, every one but the last passing the text test.
inline bool is_strict_full_line(std::string_view line, const Alphabet& alphabet) {
    return line.size() >= 61 && line.size() <= 62 && line[0] == alphabet.full &&
           alphabet_text(alphabet, line.data(), static_cast<int>(line.size()) - 1);
}

/// A data line may carry one character beyond its last group; a relaxed line,
/// or a last line whose count is not a multiple of 3, may lack up to three.
inline bool length_fits(int length, int count, int expected, bool relaxed) {
    int slack = (relaxed || count % 3 != 0) ? -2 : 1;
    return expected + slack <= length && length <= expected + 2;
}

/// How the engine takes `line` (no line end, no NUL, at most 101 characters)
/// where a data line may come, at the checking level of /r1 (`relax_full`)
/// and /r2 (`relax_last`): a full data line, a last data line (only when
/// `last_allowed`), or other text. The tests run cheapest first (first
/// character, length), so that the character test is only made on lines that
/// may be data.
inline DataLine classify_data_line(std::string_view line, bool last_allowed, const Alphabet& alphabet, bool relax_full,
                                   bool relax_last) {
    // The signature separator would be a line of one byte in xxencode.
    if (&alphabet == &XX_ALPHABET && (line == "--" || line == "-- ")) return DataLine::Other;
    const int length = static_cast<int>(line.size());
    const unsigned char first = length > 0 ? static_cast<unsigned char>(line[0]) : 0;
    if (first == static_cast<unsigned char>(alphabet.full) && !line.starts_with("Message")) {
        if (relax_full ? length_fits(length, FULL_COUNT, FULL_ENCODED, true) : is_strict_full_line(line, alphabet))
            return DataLine::Full;
    }
    const int count = alphabet.value[first];
    if (last_allowed && count > 0 && length_fits(length, count, encoded_length(count), relax_last) &&
        !line.starts_with("BEGIN") && (relax_last || alphabet_text(alphabet, line.data(), length - 1)))
        return DataLine::Last;
    return DataLine::Other;
}

/// True when the engine would take `line` (no line end, no NUL) as a full or
/// a last data line at the run's checking level, judged alone.
bool is_data_line(std::string_view line);

/// True for a full uuencoded data line as a scan of an article takes it: 'M'
/// and exactly 60 more characters, all from 32 to 96.
bool is_full_uu_line(std::string_view line);

/// True for a full xxencoded data line as a scan of an article takes it: 'h'
/// and exactly 60 more characters of XX_TABLE.
bool is_full_xx_line(std::string_view line);

/// True for a line where uuencoded data begins, as a scan of an article from
/// its top stops at it: a begin line, or a full data line as is_full_uu_line
/// (with /e also is_full_xx_line) takes it.
bool uu_starts_data(std::string_view line);

/// True for a line that shows a message carries uuencoded data: a begin
/// line, the end line, or a data line at the run's checking level, judged
/// alone; with /e also a full xxencoded data line at that level.
bool uu_carries_data(std::string_view line);
