/*
 * Judges single lines for scans of an article, using the same classifier as the decode loop, and
 * defines the two alphabets that classifier works from. The uuencode tests run first; the xxencode
 * ones count only when xx_on() holds.
 */
#include "uu/data_line.h"

#include "console/flags.h"
#include "uu/full_line.h"

namespace {

// The largest count, 63, takes 84 characters, so no line over 86 fits.
constexpr size_t kLineCut = 101;  // beyond every data line's length

bool uu_text(const char* text, int n) { return is_uu_text(text, n) != 0; }

constexpr std::array<bool, 256> kInXxTable = [] {
    std::array<bool, 256> in{};
    for (int v = 0; v < 64; ++v) in[static_cast<unsigned char>(XX_TABLE[v])] = true;
    return in;
}();

const bool g_xx_vectors = full_line_vectors();

bool xx_text(const char* text, int n) {
    // The vector test ends with a load at text + n - 16, which would start before the text if n
    // were below 16.
    if (n >= 16 && g_xx_vectors) return is_xx_text_ssse3(text, n);
    bool all = true;
    for (int i = 0; i < n; ++i) all &= kInXxTable[static_cast<unsigned char>(text[i])];
    return all;
}

}  // namespace

const Alphabet UU_ALPHABET = {UU_VALUES, uu_text, ' ', 'M'};

const Alphabet XX_ALPHABET = {XX_VALUES, xx_text, '+', 'h'};

bool is_data_line(std::string_view line) {
    return line.size() <= kLineCut && classify_data_line(line, true, UU_ALPHABET, (g_options & OPT_RELAX_FULL) != 0,
                                                         (g_options & OPT_RELAX_LAST) != 0) != DataLine::Other;
}

bool is_full_uu_line(std::string_view line) {
    // Tests the 61st character too, which the strict classifier leaves untested.
    return line.size() == 61 && line[0] == 'M' && is_uu_text(line.data(), 61) != 0;
}

bool is_full_xx_line(std::string_view line) { return line.size() == 61 && line[0] == 'h' && xx_text(line.data(), 61); }

bool uu_starts_data(std::string_view line) {
    return line.starts_with("begin ") || is_full_uu_line(line) || (xx_on() && is_full_xx_line(line));
}

bool uu_carries_data(std::string_view line) {
    if (line.starts_with("begin ") || line == "end" || is_data_line(line)) return true;
    // Last lines are refused here: "-help" would pass as one, since '-' counts one byte and allows
    // 2 to 6 characters.
    return xx_on() && line.size() <= kLineCut &&
           classify_data_line(line, false, XX_ALPHABET, (g_options & OPT_RELAX_FULL) != 0,
                              (g_options & OPT_RELAX_LAST) != 0) == DataLine::Full;
}
