// How the engine keeps up. The data lines never pass through a line reader:
// the engine hands the input stream's block buffer, up to 128 KiB at a time,
// straight to the block decoder (yenc/data.h, vector code chosen for the CPU
// at run time), which decodes it into room reserved in the output stream's
// buffer, so each byte is read once and written once, with no call and no
// copy per line or per byte. The CRC-32 of a part is taken over each decoded
// block while it is still in the cache, and the file's CRC is combined from
// the parts' CRCs instead of being taken over the bytes a second time. Only
// the few keyword lines are read as lines. Memory stays at the two stream
// buffers whatever the size of a part or file. A part handed over in pieces
// keeps its place between them in a YencPartProgress, and each piece is
// decoded as it comes.
#include "yenc/engine.h"

#include <algorithm>
#include <string>

#include "console/messages.h"
#include "output/output_file.h"
#include "platform/raw_lines.h"
#include "yenc/crc32.h"
#include "yenc/data.h"
#include "yenc/keywords.h"

namespace {

using ull = unsigned long long;

uint16_t fail_part(const char* format, uint16_t number) {
    show_error(format, static_cast<unsigned>(number));
    return 1;
}

enum class DataEnd : uint8_t { EndLine, Ended, More };

// Decodes the data lines from the input's read position into g_out, up to the
// start of the =yend line: EndLine there; Ended when the part ends first;
// More when (with `more`) the input is read and the part goes on later.
DataEnd decode_data(Stream& input, bool more, YencPartProgress& p) {
    for (;;) {
        const std::string_view block = stream_peek(input, STREAM_READ_BLOCK);
        const size_t n = std::min(block.size(), STREAM_READ_BLOCK);
        const bool all = input.all_buffered() && n == block.size();
        // The decoded bytes are never more than the encoded ones.
        char* out = stream_reserve(*g_out, n);
        if (out == nullptr) fail_disk_full();
        size_t written = 0;
        bool at_end_line = false;
        const size_t used = yenc_decode_data(reinterpret_cast<const unsigned char*>(block.data()), n, all && !more,
                                             reinterpret_cast<unsigned char*>(out), written, p.data, at_end_line);
        p.crc = yenc_crc32(p.crc, out, written);
        stream_commit(*g_out, written);
        p.bytes += written;
        stream_skip(input, used);
        if (at_end_line) return DataEnd::EndLine;
        if (all) return more ? DataEnd::More : DataEnd::Ended;
    }
}

// With `more`: passes over the rest of a keyword line too long to keep; false
// while its line end is still to come.
bool pass_long_line(Stream& input, bool more, YencPartProgress& p) {
    while (p.long_line) {
        const std::string_view bytes = stream_peek(input, STREAM_READ_BLOCK);
        if (bytes.empty()) return !more;
        const size_t end = line_stop(bytes.data(), 0, bytes.size(), false);
        if (end == bytes.size() || (more && bytes[end] == '\r' && end + 1 == bytes.size())) {
            stream_skip(input, end);  // a CR last may be the first half of a CR LF
            if (input.all_buffered()) return !more;
            continue;
        }
        const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
        stream_skip(input, end + (crlf ? 2 : 1));
        p.long_line = false;
    }
    return true;
}

// Reads the next keyword line as read_raw_line does; false at the input's
// end or, with `more`, while the line's end is still to come. A line longer
// than read_raw_line keeps is kept in part once that part is in, and the
// rest of it passed over in the calls that follow.
bool next_line(Stream& input, bool more, YencPartProgress& p, std::string& line) {
    if (!pass_long_line(input, more, p)) return false;
    if (!more) return read_raw_line(input, line);
    const std::string_view bytes = stream_peek(input, STREAM_READ_BLOCK);
    const size_t end = line_stop(bytes.data(), 0, bytes.size(), false);
    const bool ended = end < bytes.size() && (bytes[end] == '\n' || end + 1 < bytes.size());
    if (ended) return read_raw_line(input, line);
    if (bytes.size() <= RAW_LINE_KEPT) return false;
    line.assign(bytes.substr(0, RAW_LINE_KEPT));
    stream_skip(input, end);
    p.long_line = true;
    return true;
}

constexpr InvalidName kInvalidName{"**ERROR** Invalid file name \"%s\" in =ybegin line.", true};

}  // namespace

uint16_t yenc_decode_part(Stream& input, uint16_t number, YencTarget& target) {
    if (target.opened) show_message(START_APPEND, END_OPEN, 0, "  Writing \"%s\"", g_target_path.c_str());
    YencPartProgress progress;
    return yenc_feed_part(input, false, number, target, progress);
}

uint16_t yenc_feed_part(Stream& input, bool more, uint16_t number, YencTarget& target, YencPartProgress& p) {
    using Stage = YencPartProgress::Stage;
    std::string line;
    if (p.stage == Stage::Begin) {
        bool found = false;
        while (!found && next_line(input, more, p, line)) found = before_nul(line).starts_with("=ybegin ");
        if (!found && more) return 0;
        const YencKeywords begin = found ? yenc_parse_keywords(line) : YencKeywords{};
        // As in the analysis pass, a =ybegin line gives both the size and the name.
        if (!begin.size || !begin.name) return fail_part("**ERROR** yEnc part %u has no =ybegin line.", number);
        if (!target.opened) {
            if (open_named_output(*begin.name, kInvalidName) != 0) return 1;
            target.opened = true;
            target.size = *begin.size;
        }
        p.multi_part = begin.part.has_value();
        p.stage = p.multi_part ? Stage::Range : Stage::Data;
    }

    if (p.stage == Stage::Range) {
        const bool read = next_line(input, more, p, line);
        if (!read && more) return 0;
        YencKeywords range;
        if (read && before_nul(line).starts_with("=ypart ")) range = yenc_parse_keywords(line);
        if (!range.begin || !range.end) return fail_part("**ERROR** yEnc part %u has no =ypart line.", number);
        if (*range.begin != target.written + 1) {
            show_error("**ERROR** yEnc part %u begins at byte %llu, expected %llu.", static_cast<unsigned>(number),
                       static_cast<ull>(*range.begin), static_cast<ull>(target.written) + 1);
            return 1;
        }
        p.range_size = *range.end - *range.begin + 1;
        p.stage = Stage::Data;
    }

    if (p.stage == Stage::Data) {
        const DataEnd data = decode_data(input, more, p);
        if (data == DataEnd::More) return 0;
        if (data == DataEnd::Ended) return fail_part("**ERROR** yEnc part %u has no =yend line.", number);
        p.stage = Stage::End;
    }

    if (p.stage != Stage::End) return 0;
    if (!next_line(input, more, p, line) && more) return 0;
    const YencKeywords end = yenc_parse_keywords(line);
    p.stage = Stage::Done;
    std::optional<uint64_t> expected_size;
    if (end.size && *end.size != p.bytes) {
        expected_size = end.size;
    } else if (p.multi_part && p.range_size != p.bytes) {
        expected_size = p.range_size;
    }
    if (expected_size) {
        show_error("**ERROR** yEnc part %u has %llu bytes, expected %llu.", static_cast<unsigned>(number),
                   static_cast<ull>(p.bytes), static_cast<ull>(*expected_size));
        return 1;
    }
    // A single part's crc32 is its own; a multi-part file's is checked after its last part.
    const std::optional<uint32_t> expected_crc = p.multi_part ? end.pcrc32 : end.crc32;
    if (expected_crc && *expected_crc != p.crc) {
        show_error("**ERROR** yEnc part %u CRC-32 is %08x, expected %08x.", static_cast<unsigned>(number), p.crc,
                   *expected_crc);
        return 1;
    }
    target.crc = yenc_crc32_combine(target.crc, p.crc, p.bytes);
    target.written += p.bytes;
    target.file_crc = p.multi_part ? end.crc32 : std::nullopt;
    return 0;
}

uint16_t yenc_finish_target(const YencTarget& target) {
    const char* name = g_target_path.c_str();
    if (target.written != target.size) {
        show_error("**ERROR** yEnc file \"%s\" has %llu bytes, expected %llu.", name, static_cast<ull>(target.written),
                   static_cast<ull>(target.size));
        return 1;
    }
    if (target.file_crc && *target.file_crc != target.crc) {
        show_error("**ERROR** yEnc file \"%s\" CRC-32 is %08x, expected %08x.", name, target.crc, *target.file_crc);
        return 1;
    }
    show_end_of_file();
    show_message(START_FRESH, END_REPORT_ONLY, 1, "  Checked %llu bytes, CRC-32 %08x.",
                 static_cast<ull>(target.written), target.crc);
    return 0;
}
