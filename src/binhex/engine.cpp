// How the engine keeps up. A line is a view into the input stream's block
// buffer (copied only when it crosses the end of a block), judged in place;
// the characters of the lines that pass are gathered into one block of some
// kilobytes, which the stream decoder (binhex/decoder.h) takes in one call,
// decoding the forks straight into room reserved in the output stream's
// buffer. So a line costs a search for its end, a table test of its
// characters (vector code where the CPU has it) and one copy, and the decoder
// runs over long blocks. Memory stays at the block, one line's copy and the
// stream buffers, whatever the size of a line, part or file.
#include "binhex/engine.h"

#include <cstring>
#include <string_view>

#include "binhex/lines.h"
#include "console/flags.h"
#include "console/messages.h"
#include "output/output_file.h"

namespace {

using ull = unsigned long long;

// Characters gathered before the decoder takes them.
constexpr size_t kBlock = size_t{16} * 1024;
// Room asked of the output stream for each call of the decoder.
constexpr size_t kRoom = size_t{64} * 1024;

constexpr const char* kNotEnded = "**ERROR** Decoding did not end properly.";

uint16_t fail(const char* text) {
    show_error("%s", text);
    return 1;
}

// Four bytes of the header as the report shows them.
std::string four_chars(const std::array<char, 4>& bytes) {
    std::string text(bytes.data(), bytes.size());
    for (char& c : text)
        if (c < 32 || c > 126) c = '?';
    return text;
}

// A header's name that can never be a file is reported as the header gives it.
constexpr InvalidName kInvalidName{"**ERROR** Invalid file name \"%s\" in BinHex header.", true};

// The header is in: checks it and opens the data fork's file.
uint16_t open_data_fork(BinhexTarget& target) {
    const BinhexHeader& h = target.stream.header;
    if (h.crc != h.stored_crc) {
        show_error("**ERROR** BinHex header CRC is %04x, expected %04x.", h.crc, h.stored_crc);
        return 1;
    }
    if (open_named_output(h.name, kInvalidName) != 0) return 1;
    target.data_path = g_target_path;
    show_message(START_FRESH, END_REPORT_ONLY, 1, "  BinHex type \"%s\", creator \"%s\".", four_chars(h.type).c_str(),
                 four_chars(h.creator).c_str());
    return 0;
}

uint16_t check_fork(const BinhexDecoder& d, const char* format) {
    if (d.fork_crc == d.fork_stored_crc) return 0;
    show_error(format, d.fork_crc, d.fork_stored_crc);
    return 1;
}

// The data fork has checked out: a resource fork with bytes goes to
// NAME.rsrc, which takes g_out's place.
uint16_t open_resource_fork(BinhexTarget& target) {
    target.data_crc = target.stream.fork_crc;
    if (target.stream.header.resource_length == 0) return 0;
    close_output();
    g_target_path = target.data_path + ".rsrc";
    return open_target_output();
}

// Runs the decoder over `chars`, acting on each of its stops. Returns 0, or 1
// when the target failed.
uint16_t feed(BinhexTarget& target, std::string_view chars) {
    BinhexDecoder& d = target.stream;
    for (;;) {
        char* room = nullptr;
        size_t room_size = 0;
        // Fork bytes come only once the header has opened g_out.
        if (g_out) {
            room = stream_reserve(*g_out, kRoom);
            if (room == nullptr) fail_disk_full();
            room_size = kRoom;
        }
        size_t stored = 0;
        const BinhexStop stop = binhex_decode(d, chars, room, room_size, stored);
        if (g_out) stream_commit(*g_out, stored);
        switch (stop) {
            case BinhexStop::NeedInput: return 0;
            case BinhexStop::NeedRoom: break;
            case BinhexStop::Header:
                if (open_data_fork(target) != 0) return 1;
                break;
            case BinhexStop::DataFork:
                if (check_fork(d, "**ERROR** BinHex data fork CRC is %04x, expected %04x.") != 0) return 1;
                if (open_resource_fork(target) != 0) return 1;
                break;
            case BinhexStop::ResourceFork:
                if (check_fork(d, "**ERROR** BinHex resource fork CRC is %04x, expected %04x.") != 0) return 1;
                break;
        }
    }
}

// The closing ':': the stream must be whole up to the resource fork's CRC.
uint16_t close_stream(BinhexTarget& target) {
    target.phase = BinhexPhase::Closed;
    binhex_end_input(target.stream);
    if (feed(target, std::string_view()) != 0) return 1;
    if (target.stream.field != BinhexField::Rest) return fail(kNotEnded);
    const BinhexHeader& h = target.stream.header;
    show_message(START_FRESH, END_REPORT_ONLY, 1, "  End   of file \"%s\".", target.data_path.c_str());
    if (h.resource_length > 0)
        show_message(START_FRESH, END_REPORT_ONLY, 1, "  End   of file \"%s\".", g_target_path.c_str());
    show_message(START_FRESH, END_REPORT_ONLY, 1, "  Checked %llu bytes, CRC-16 %04x %04x.",
                 static_cast<ull>(h.data_length) + h.resource_length, target.data_crc, target.stream.fork_crc);
    return 0;
}

// What a line is to the data: not data, a data line, or one that ends with
// the closing ':' (with characters before it, or alone).
enum class LineKind : uint8_t { Text, Data, Closing, LoneClosing };

// A line as the data sees it.
struct DataLine {
    LineKind kind = LineKind::Text;
    size_t length = 0;       // its characters as judged, ':'s counted
    std::string_view chars;  // its table characters
};

// Judges `judged`; the first line of the data without its opening ':'.
DataLine kind_of(std::string_view judged, bool opening) {
    DataLine l{LineKind::Text, judged.size(), judged};
    if (opening) l.chars.remove_prefix(1);
    const bool closing = !l.chars.empty() && l.chars.back() == ':';
    if (closing) l.chars.remove_suffix(1);
    if (!binhex_table_only(l.chars)) return l;
    if (closing) {
        l.kind = l.chars.empty() && !opening ? LineKind::LoneClosing : LineKind::Closing;
    } else if (!l.chars.empty() || opening) {
        l.kind = LineKind::Data;  // an empty line is text; the opening ':' alone begins the data
    }
    return l;
}

// Judges a line as read (`cut`: it was longer than is kept).
DataLine judge(std::string_view line, bool cut, bool opening) {
    if (cut) return DataLine{};
    // A NUL is no table character: only a line that fails needs the cut at its first one.
    DataLine l = kind_of(binhex_trimmed(line), opening);
    if (l.kind == LineKind::Text && std::memchr(line.data(), '\0', line.size()) != nullptr)
        l = kind_of(binhex_judged(line), opening);
    return l;
}

// Reads a part's lines, numbering them as it goes.
struct PartLines {
    Stream& input;
    uint16_t number = 0;
    std::string spill{};
    bool next(std::string_view& line, bool& cut) {
        if (!binhex_read_line(input, spill, line, cut)) return false;
        ++number;
        return true;
    }
};

// Decodes the data from `line`, the part's first data line (the opening one
// when `opening`), to the closing ':', the first line that is not data, or the
// part's end. A line's characters join the block before the next line is
// read (which may reuse the memory it stands in), and leave it again when the
// next line shows that it is no data after all. Returns 0, or 1 when the
// target failed.
uint16_t decode_data(BinhexTarget& target, PartLines& lines, std::string_view line, bool cut, bool opening) {
    const bool strict = (g_options & OPT_RELAX_FULL) == 0;
    std::string block;
    DataLine l = judge(line, cut, opening);
    // Until a line of the part is taken, a short line of text is passed over
    // and the search for the part's first data line goes on.
    bool taken = opening;
    for (;;) {
        if (l.kind == LineKind::Text) return feed(target, block);
        const size_t mark = block.size();
        block += l.chars;
        if (l.kind != LineKind::Data) {
            if (feed(target, block) != 0) return 1;
            return close_stream(target);
        }
        const uint16_t number = lines.number;
        const bool more = lines.next(line, cut);
        const DataLine n = more ? judge(line, cut, false) : DataLine{};
        if (n.kind == LineKind::Text && l.length < BINHEX_FULL_LINE) {
            block.resize(mark);
            if (taken || !more) return feed(target, block);
            // Passed over; the next data line, if any, is the part's first.
            while ((l = judge(line, cut, false)).kind == LineKind::Text)
                if (!lines.next(line, cut)) return 0;
            continue;
        }
        // A line that the closing ':' alone follows is the last data line, of any length.
        const bool followed = n.kind == LineKind::Data || n.kind == LineKind::Closing;
        if (followed && strict && l.length != BINHEX_FULL_LINE) {
            block.resize(mark);
            if (feed(target, block) != 0) return 1;
            show_error("**ERROR** Error at line #%u", static_cast<unsigned>(number));
            return 1;
        }
        taken = true;
        if (n.kind == LineKind::Text) return feed(target, block);
        if (block.size() >= kBlock) {
            if (feed(target, block) != 0) return 1;
            block.clear();
        }
        l = n;
    }
}

}  // namespace

uint16_t binhex_decode_part(Stream& input, uint16_t /*number*/, BinhexTarget& target) {
    if (target.phase == BinhexPhase::Closed) return 0;  // the rest of the target is not read
    if (g_out) show_message(START_APPEND, END_OPEN, 0, "  Writing \"%s\"", g_target_path.c_str());
    PartLines lines{input};
    std::string_view line;
    bool cut = false;
    if (target.phase == BinhexPhase::StartLine) {
        bool found = false;
        while (!found && lines.next(line, cut)) found = binhex_judged(line).starts_with(BINHEX_START_LINE);
        if (!found) return fail("**ERROR** BinHex part 1 has no start line.");
        target.phase = BinhexPhase::Opening;
    }
    while (lines.next(line, cut)) {
        if (target.phase == BinhexPhase::Opening && binhex_judged(line).starts_with(':')) {
            target.phase = BinhexPhase::Data;
            return decode_data(target, lines, line, cut, true);
        }
        if (target.phase == BinhexPhase::Data && judge(line, cut, false).kind != LineKind::Text)
            return decode_data(target, lines, line, cut, false);
    }
    return 0;
}

uint16_t binhex_finish_target(BinhexTarget& target) {
    return target.phase == BinhexPhase::Closed ? 0 : fail(kNotEnded);
}
