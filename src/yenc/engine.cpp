// How the engine keeps up. The data lines never pass through a line reader:
// the engine hands the input stream's block buffer, up to 128 KiB at a time,
// straight to the block decoder (yenc/data.h, vector code chosen for the CPU
// at run time), which decodes it into room reserved in the output stream's
// buffer, so each byte is read once and written once, with no call and no
// copy per line or per byte. The CRC-32 of a part is taken over each decoded
// block while it is still in the cache, and the file's CRC is combined from
// the parts' CRCs instead of being taken over the bytes a second time. Only
// the few keyword lines are read as lines. Memory stays at the two stream
// buffers whatever the size of a part or file.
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

// Decodes the data lines from the input's read position into g_out, up to the
// start of the =yend line; false when the article ends first.
bool decode_data(Stream& input, uint64_t& bytes, uint32_t& crc) {
    YencDataState state;
    for (;;) {
        const std::string_view block = stream_peek(input, STREAM_READ_BLOCK);
        const size_t n = std::min(block.size(), STREAM_READ_BLOCK);
        const bool last = input.at_end && n == block.size();
        // The decoded bytes are never more than the encoded ones.
        char* out = stream_reserve(*g_out, n);
        if (out == nullptr) fail_disk_full();
        size_t written = 0;
        bool at_end_line = false;
        const size_t used = yenc_decode_data(reinterpret_cast<const unsigned char*>(block.data()), n, last,
                                             reinterpret_cast<unsigned char*>(out), written, state, at_end_line);
        crc = yenc_crc32(crc, out, written);
        stream_commit(*g_out, written);
        bytes += written;
        stream_skip(input, used);
        if (at_end_line) return true;
        if (last) return false;
    }
}

constexpr InvalidName kInvalidName{"**ERROR** Invalid file name \"%s\" in =ybegin line.", true};

}  // namespace

uint16_t yenc_decode_part(Stream& input, uint16_t number, YencTarget& target) {
    if (target.opened) show_message(START_APPEND, END_OPEN, 0, "  Writing \"%s\"", g_target_path.c_str());
    std::string line;
    bool found = false;
    while (!found && read_raw_line(input, line)) found = before_nul(line).starts_with("=ybegin ");
    const YencKeywords begin = found ? yenc_parse_keywords(line) : YencKeywords{};
    // As in the analysis pass, a =ybegin line gives both the size and the name.
    if (!begin.size || !begin.name) return fail_part("**ERROR** yEnc part %u has no =ybegin line.", number);
    if (!target.opened) {
        if (open_named_output(*begin.name, kInvalidName) != 0) return 1;
        target.opened = true;
        target.size = *begin.size;
    }

    const bool multi_part = begin.part.has_value();
    uint64_t range_size = 0;
    if (multi_part) {
        YencKeywords range;
        if (read_raw_line(input, line) && before_nul(line).starts_with("=ypart ")) range = yenc_parse_keywords(line);
        if (!range.begin || !range.end) return fail_part("**ERROR** yEnc part %u has no =ypart line.", number);
        if (*range.begin != target.written + 1) {
            show_error("**ERROR** yEnc part %u begins at byte %llu, expected %llu.", static_cast<unsigned>(number),
                       static_cast<ull>(*range.begin), static_cast<ull>(target.written) + 1);
            return 1;
        }
        range_size = *range.end - *range.begin + 1;
    }

    uint64_t bytes = 0;
    uint32_t crc = 0;
    if (!decode_data(input, bytes, crc)) return fail_part("**ERROR** yEnc part %u has no =yend line.", number);
    read_raw_line(input, line);
    const YencKeywords end = yenc_parse_keywords(line);
    std::optional<uint64_t> expected_size;
    if (end.size && *end.size != bytes) {
        expected_size = end.size;
    } else if (multi_part && range_size != bytes) {
        expected_size = range_size;
    }
    if (expected_size) {
        show_error("**ERROR** yEnc part %u has %llu bytes, expected %llu.", static_cast<unsigned>(number),
                   static_cast<ull>(bytes), static_cast<ull>(*expected_size));
        return 1;
    }
    // A single part's crc32 is its own; a multi-part file's is checked after its last part.
    const std::optional<uint32_t> expected_crc = multi_part ? end.pcrc32 : end.crc32;
    if (expected_crc && *expected_crc != crc) {
        show_error("**ERROR** yEnc part %u CRC-32 is %08x, expected %08x.", static_cast<unsigned>(number), crc,
                   *expected_crc);
        return 1;
    }
    target.crc = yenc_crc32_combine(target.crc, crc, bytes);
    target.written += bytes;
    target.file_crc = multi_part ? end.crc32 : std::nullopt;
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
