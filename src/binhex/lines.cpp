/*
 * Splits an article into lines and decides which of them can be BinHex data. The reader hands out
 * views into the stream's buffer and copies into the spill string only when a line runs past the
 * bytes at hand. The tests trim a line first, then weigh its length, and look at its characters
 * last.
 */
#include "binhex/lines.h"

#include <algorithm>
#include <cstring>

#include "binhex/decoder.h"
#include "console/flags.h"
#include "platform/raw_lines.h"

namespace {

// The relaxed levels take a BinHex line from this many characters on.
constexpr size_t kRelaxedLine = 32;

}  // namespace

std::string_view binhex_trimmed(std::string_view line) {
    size_t n = line.size();
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r')) --n;
    return line.substr(0, n);
}

std::string_view binhex_judged(std::string_view line) { return binhex_trimmed(before_nul(line)); }

bool is_binhex_line(std::string_view line) {
    line = binhex_judged(line);
    const size_t length = line.size();
    const bool relaxed = (g_options & OPT_RELAX_FULL) != 0;
    const bool closed = length >= 1 && line.back() == ':';
    // Text is turned away by its length before its characters are looked at.
    if (!closed && (relaxed ? length < kRelaxedLine : length != BINHEX_FULL_LINE)) return false;
    if (closed) line.remove_suffix(1);
    // The length was taken with both ':'s counted, so a full opening line is ':' and 63 table
    // characters. A lone ':' has already gone as the closing one, hence the test for empty.
    if (!line.empty() && line.front() == ':') line.remove_prefix(1);
    return binhex_table_only(line);
}

bool binhex_read_line(Stream& s, std::string& spill, std::string_view& line, bool& cut) {
    std::string_view bytes = stream_peek(s, 1);
    if (bytes.empty()) return false;
    const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
    if (lf != nullptr) {
        const auto end = static_cast<size_t>(static_cast<const char*>(lf) - bytes.data());
        cut = end > BINHEX_LINE_KEPT;
        line = bytes.substr(0, std::min(end, BINHEX_LINE_KEPT));
        stream_skip(s, end + 1);
        return true;
    }
    // The line goes on in the next block, or ends the file.
    spill.clear();
    cut = false;
    for (; !bytes.empty(); bytes = stream_peek(s, 1)) {
        lf = std::memchr(bytes.data(), '\n', bytes.size());
        const size_t end =
            lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) : bytes.size();
        // The spill never outgrows the limit, so the subtraction cannot wrap. With 10 bytes of
        // room left and 25 to come, 10 are kept and cut is set; later pieces keep 0 but are still
        // skipped.
        const size_t keep = std::min(end, BINHEX_LINE_KEPT - spill.size());
        cut = cut || keep < end;
        spill.append(bytes.data(), keep);
        stream_skip(s, lf != nullptr ? end + 1 : end);
        if (lf != nullptr) break;
    }
    line = spill;
    return true;
}

bool binhex_starts_data(std::string_view line) {
    return binhex_judged(line).starts_with(BINHEX_START_LINE) || is_binhex_line(line);
}
