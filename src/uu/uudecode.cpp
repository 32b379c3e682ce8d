// How the engine keeps up with the disk. Every line is a view into the input
// stream's block buffer: nothing is copied or allocated per line, and the cut
// at 101 characters and at a NUL byte only shorten the view. The tests
// run cheapest first (status, first character, length) so that the character
// test is only made on lines that may be data; it checks eight characters
// per step with word arithmetic instead of a compare per byte. Decoding is by
// table lookup: for each place in a group of four, one 256-entry table gives
// the bits the character adds to the group's three bytes, already where they
// lie in memory, so a group costs four lookups, three ORs and one store.
// A line's bytes are decoded straight into the output stream's buffer, whose
// room is checked (and flushed, checked, when full) once per line. A full
// data line, the usual line, goes through vector instructions where the CPU
// has them (full_line_ssse3.cpp), which decode its 60 characters at once; a
// run of them is taken straight from the input's buffer, each line's end
// known from its length instead of searched for, and tested and decoded
// with the same vector loads.
#include "uu/uudecode.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "console/flags.h"
#include "console/messages.h"
#include "output/output_file.h"
#include "platform/raw_lines.h"
#include "uu/begin_line.h"
#include "uu/data_line.h"
#include "uu/full_line.h"

namespace {

// Phases of one part, or of one text fed in blocks (UuProgress::phase);
// never carried to a target's next part.
constexpr uint16_t PHASE_NO_DATA = 0;     // no data line accepted yet
constexpr uint16_t PHASE_FULL_LINES = 1;  // full data lines accepted
constexpr uint16_t PHASE_LAST_LINE = 2;   // the last data line accepted
constexpr uint16_t PHASE_AFTER_DATA = 3;  // other text after the full data lines

constexpr size_t kReadLimit = UU_READ_CHARS + 1;
constexpr size_t kLineCut = 101;  // only this many characters of a read count
constexpr int kMaxCount = 63;

// `bits` placed in the byte at offset `k` of a 32-bit word as stored in memory.
constexpr uint32_t at_byte(uint32_t bits, int k) {
    return std::endian::native == std::endian::little ? bits << (8 * k) : bits << (24 - 8 * k);
}

// What a character adds to the three bytes of its group, by its place in the
// group: the bytes are W << 2 | X >> 4, X << 4 | Y >> 2 and Y << 6 | Z.
struct GroupTables {
    std::array<uint32_t, 256> w, x, y, z;
};

constexpr GroupTables group_tables(const std::array<uint8_t, 256>& value) {
    GroupTables t{};
    for (int c = 0; c < 256; ++c) {
        uint32_t v = value[c];
        t.w[c] = at_byte(v << 2, 0);
        t.x[c] = at_byte(v >> 4, 0) | at_byte((v << 4) & 0xF0, 1);
        t.y[c] = at_byte(v >> 2, 1) | at_byte((v << 6) & 0xC0, 2);
        t.z[c] = at_byte(v, 2);
    }
    return t;
}

constexpr GroupTables kUuGroup = group_tables(UU_VALUES);
constexpr GroupTables kXxGroup = group_tables(XX_VALUES);

// Decodes `groups` groups of four characters from `in` into `out`. Each
// group is stored as one word of four bytes, the fourth to be overwritten by
// the next group, so `out` needs one byte to spare.
inline void decode_groups(const unsigned char* in, int groups, char* out, const GroupTables& t) {
    for (int k = 0; k < groups; ++k, in += 4, out += 3) {
        uint32_t bytes = t.w[in[0]] | t.x[in[1]] | t.y[in[2]] | t.z[in[3]];
        std::memcpy(out, &bytes, 4);
    }
}

const bool g_full_line_vectors = full_line_vectors();

// Decodes `count` bytes from a data line of `alphabet` and writes them to g_out.
void decode_line(std::string_view line, int count, const Alphabet& alphabet) {
    const bool uu = &alphabet == &UU_ALPHABET;
    if (count == FULL_COUNT && line.size() > FULL_ENCODED && g_full_line_vectors) {
        char* out = stream_reserve(*g_out, FULL_COUNT + 4);
        if (out == nullptr) fail_disk_full();
        const auto* in = reinterpret_cast<const unsigned char*>(line.data()) + 1;
        if (uu) {
            decode_full_line_ssse3(in, out);
        } else {
            decode_full_xx_line_ssse3(in, out, (g_options & OPT_RELAX_FULL) == 0);
        }
        stream_commit(*g_out, FULL_COUNT);
        return;
    }
    int groups = (count + 2) / 3;
    size_t needed = static_cast<size_t>(groups) * 4 + 1;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(line.data());
    unsigned char padded[kMaxCount / 3 * 4 + 1];
    if (line.size() < needed) {
        // Positions beyond the end of a short line count as 0.
        std::memcpy(padded, in, line.size());
        std::memset(padded + line.size(), alphabet.zero, needed - line.size());
        in = padded;
    }
    // Decoded in place in the output's buffer; a group stores one byte to spare.
    char* out = stream_reserve(*g_out, static_cast<size_t>(groups) * 3 + 1);
    if (out == nullptr) fail_disk_full();
    decode_groups(in + 1, groups, out, uu ? kUuGroup : kXxGroup);
    stream_commit(*g_out, static_cast<size_t>(count));
}

// The raw length of a strict full uuencoded line at the front of `raw`, its
// LF or CR LF included; 0 when none stands there. None of its characters can
// be a line end, so a line read would end it at the same place.
size_t full_line_at(std::string_view raw) {
    const size_t length = full_line_with_end(raw.data(), raw.size());
    return length != 0 && raw[0] == UU_ALPHABET.full && is_uu_text(raw.data(), FULL_ENCODED + 1) != 0 ? length : 0;
}

// Decodes with vector instructions, where the CPU has them, the strict full
// uuencoded lines at the front of `raw` that fit the output's buffer as it
// stands, so that it is flushed where a line at a time would flush it.
// Returns the bytes they took; counts them in `lines`.
size_t decode_full_run(std::string_view raw, uint16_t& lines) {
    size_t room = 0;
    char* out = stream_room(*g_out, room);
    if (!g_full_line_vectors || out == nullptr || room < FULL_COUNT + 4) return 0;
    size_t run = 0;
    const size_t took = decode_full_uu_lines_ssse3(raw.data(), raw.size(), (room - 4) / FULL_COUNT, out, run);
    stream_commit(*g_out, run * FULL_COUNT);
    lines = static_cast<uint16_t>(lines + run);
    return took;
}

// Decodes the strict full uuencoded lines that come next, straight from the
// input's buffer: the usual run of data needs no search for each line's end.
// The state moves on as for any full data line, before it is decoded.
// Returns how many there were.
uint16_t decode_full_lines(Stream& input, DecodeStatus& status, uint16_t& phase) {
    uint16_t lines = 0;
    for (;;) {
        const std::string_view raw = stream_peek(input, FULL_ENCODED + 3);
        size_t at = 0;
        for (;;) {
            const size_t taken = decode_full_run(raw.substr(at), lines);
            at += taken;
            const size_t n = full_line_at(raw.substr(at));
            if (taken == 0 && n == 0) break;
            phase = PHASE_FULL_LINES;
            status = DECODE_IN_BODY;
            if (n == 0) break;
            // A line left to this path: the CPU has no vectors, or the output's buffer is full and it flushes it.
            decode_line(raw.substr(at, FULL_ENCODED + 1), FULL_COUNT, UU_ALPHABET);
            at += n;
            ++lines;
        }
        if (at == 0) return lines;
        stream_skip(input, at);
    }
}

uint16_t fail_at(DecodeStatus& status, const char* format, uint16_t line_number) {
    status = DECODE_FAILED;
    show_error(format, static_cast<unsigned>(line_number));
    return 1;
}

// The loop of decode_part and decode_lines: `status` and `chosen` move on in
// place (a run that ends inside leaves them as they stood), `phase_kept`
// and `line_kept` are stored back when it returns.
uint16_t decode_text(Stream& input, DecodeStatus& status, const Alphabet*& chosen, uint16_t& phase_kept,
                     uint16_t& line_kept) {
    const bool relax_full = (g_options & OPT_RELAX_FULL) != 0;
    const bool relax_last = (g_options & OPT_RELAX_LAST) != 0;
    const bool xx_too = xx_on();
    // Kept in locals in the loop.
    uint16_t line_number = line_kept;
    uint16_t phase = phase_kept;
    const auto leave = [&](uint16_t result) {
        line_kept = line_number;
        phase_kept = phase;
        return result;
    };

    std::string_view line;
    bool newline = false;
    for (;;) {
        if ((status == DECODE_OPENED || status == DECODE_IN_BODY) && phase <= PHASE_FULL_LINES && !relax_full &&
            chosen == &UU_ALPHABET) {
            line_number += decode_full_lines(input, status, phase);
        }
        if (!stream_read_line(input, kReadLimit, line, newline)) break;
        ++line_number;
        const std::string_view read = line;
        if (line.size() > kLineCut) line = line.substr(0, kLineCut);
        const Alphabet& alphabet = *chosen;
        // A line is what stands before its first NUL byte. The character test
        // of a strict full data line finds any NUL but one in the last place,
        // so the usual line needs no search of its own.
        const bool strict_full = !relax_full && is_strict_full_line(line, alphabet) && line.back() != '\0';
        if (!strict_full) line = before_nul(line);

        if (status == DECODE_SEEK_BEGIN && line.starts_with("begin ")) {
            // The name is the rest of the line, however long: a begin line
            // longer than a read is read on to its end, as one line.
            std::string longer;
            std::string_view whole = read;
            if (!newline) {
                longer = read;
                for (std::string_view more; !newline && stream_read_line(input, kReadLimit, more, newline);)
                    longer += more;
                whole = longer;
            }
            if (open_begin_line(whole, status) != 0) return leave(1);
            continue;
        }
        if (status != DECODE_SEEK_BEGIN && line == "end") {
            status = DECODE_DONE;
            show_end_of_file();
            return leave(0);
        }
        DataLine kind = DataLine::Other;
        if (status == DECODE_OPENED || status == DECODE_IN_BODY)
            kind = strict_full ? DataLine::Full
                               : classify_data_line(line, phase <= PHASE_FULL_LINES, alphabet, relax_full, relax_last);
        // The first data line of a target tells its alphabet, once: uuencode
        // where it is uuencoded data, else xxencode where it is xxencoded.
        if (kind == DataLine::Other && status == DECODE_OPENED && xx_too) {
            kind = classify_data_line(line, true, XX_ALPHABET, relax_full, relax_last);
            if (kind != DataLine::Other) chosen = &XX_ALPHABET;
        }
        if (kind == DataLine::Full) {
            if (phase >= PHASE_LAST_LINE)
                return leave(fail_at(status, "**ERROR** Extraneous uuencode text found at line #%u", line_number));
            phase = PHASE_FULL_LINES;
            status = DECODE_IN_BODY;
            decode_line(line, FULL_COUNT, *chosen);
            continue;
        }
        const int count = chosen->value[line.empty() ? 0 : static_cast<unsigned char>(line[0])];
        if (kind == DataLine::Last) {
            phase = PHASE_LAST_LINE;
            status = DECODE_LAST_LINE;
            decode_line(line, count, *chosen);
            continue;
        }
        if ((phase == PHASE_FULL_LINES || phase == PHASE_LAST_LINE) && count == 0) continue;
        if (status == DECODE_OPENED || status == DECODE_LAST_LINE)
            return leave(fail_at(status, "**ERROR** Error at line #%u", line_number));
        if (phase != PHASE_NO_DATA) phase = PHASE_AFTER_DATA;
    }
    return leave(0);
}

}  // namespace

uint16_t decode_part(Stream& input, UuProgress& progress) {
    if (progress.status == DECODE_OPENED || progress.status == DECODE_IN_BODY)
        show_message(START_APPEND, END_OPEN, 0, "  Writing \"%s\"", g_target_path.c_str());
    progress.phase = PHASE_NO_DATA;
    progress.line = 0;
    return decode_lines(input, progress);
}

uint16_t decode_lines(Stream& input, UuProgress& progress) {
    return decode_text(input, progress.status, progress.alphabet, progress.phase, progress.line);
}
