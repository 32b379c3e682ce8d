// Guards the BinHex stream decoder and its CRC against: a CRC-16 that is
// not XMODEM's or breaks when continued; a table test that lets a character
// through or turns one away (the vector path and the word path alike); a run
// code taken wrongly (0x90 0x00, a count of 1, a run after a literal 0x90,
// a run before any byte); a run, a group of characters or a CRC that breaks
// where a line, a part or the caller's room ends; a run that crosses from
// one field into the next; header fields read from the wrong place; a stop
// that does not come, or comes twice; and bytes after the resource fork's
// CRC that change anything.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "binhex/crc16.h"
#include "binhex/decoder.h"
#include "binhex/encoder.h"

namespace {

using namespace std::string_literals;

TEST(BinhexCrc16, XmodemCheckValueAndEveryCutAndAlignment) {
    const std::string check = "123456789";
    EXPECT_EQ(binhex_crc16(0, check.data(), check.size()), 0x31C3);
    EXPECT_EQ(binhex_crc16(0x1234, nullptr, 0), 0x1234);
    std::mt19937 rng(3);
    std::string bytes(300, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    for (size_t from = 0; from < 8; ++from) {
        for (size_t n = 0; from + n <= bytes.size(); n += 1 + n / 8) {
            const std::string_view piece = std::string_view(bytes).substr(from, n);
            const uint16_t whole = binhex_crc16(0, piece.data(), n);
            ASSERT_EQ(whole, binhex_test_crc(piece)) << from << " " << n;
            const size_t cut = n / 3;
            ASSERT_EQ(binhex_crc16(binhex_crc16(0, piece.data(), cut), piece.data() + cut, n - cut), whole);
        }
    }
}

TEST(BinhexTable, TheSixtyFourCharactersAndNoOther) {
    ASSERT_EQ(BINHEX_TABLE.size(), 64U);
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    size_t count = 0;
    for (const char c : all) {
        const bool in = BINHEX_TABLE.find(c) != std::string_view::npos;
        EXPECT_EQ(binhex_table_only(std::string(1, c)), in) << static_cast<int>(static_cast<unsigned char>(c));
        count += in ? 1 : 0;
    }
    EXPECT_EQ(count, 64U);
    // Every character outside the table, at every place of lines of every
    // length the two paths take (under 16, 16 and more, a multiple of 16 or not).
    std::mt19937 rng(5);
    for (size_t length : {1, 7, 8, 15, 16, 17, 31, 32, 63, 64, 65, 100}) {
        std::string line(length, '\0');
        for (char& c : line) c = BINHEX_TABLE[rng() % 64];
        ASSERT_TRUE(binhex_table_only(line)) << length;
        for (size_t at = 0; at < length; ++at) {
            for (const char c : all) {
                if (BINHEX_TABLE.find(c) != std::string_view::npos) continue;
                std::string bad = line;
                bad[at] = c;
                ASSERT_FALSE(binhex_table_only(bad)) << length << " " << at << " " << static_cast<int>(c);
            }
        }
    }
    EXPECT_TRUE(binhex_table_only(""));
}

// What the decoder made of a whole stream.
struct Decoded {
    std::vector<BinhexStop> stops;  // NeedInput and NeedRoom left out
    BinhexHeader header;
    std::string data, resource;
    uint16_t data_crc = 0, data_stored = 0, resource_crc = 0, resource_stored = 0;
    BinhexField field = BinhexField::Header;
};

// Feeds `chars` cut at `cuts` (rising), with room for fork bytes `room` at a
// time, then ends the input, as the engine does over lines and parts.
Decoded decode(const std::string& chars, const std::vector<size_t>& cuts = {}, size_t room = 4096) {
    Decoded out;
    BinhexDecoder d;
    std::vector<char> buffer(room);
    std::string* fork = &out.data;
    const auto run = [&](std::string_view piece) {
        for (;;) {
            size_t stored = 0;
            const BinhexStop stop = binhex_decode(d, piece, buffer.data(), buffer.size(), stored);
            fork->append(buffer.data(), stored);
            if (stop == BinhexStop::NeedInput) return;
            if (stop == BinhexStop::NeedRoom) continue;
            out.stops.push_back(stop);
            if (stop == BinhexStop::Header) out.header = d.header;
            if (stop == BinhexStop::DataFork) {
                out.data_crc = d.fork_crc;
                out.data_stored = d.fork_stored_crc;
                fork = &out.resource;
            }
            if (stop == BinhexStop::ResourceFork) {
                out.resource_crc = d.fork_crc;
                out.resource_stored = d.fork_stored_crc;
            }
        }
    };
    size_t from = 0;
    for (size_t cut : cuts) {
        run(std::string_view(chars).substr(from, cut - from));
        from = cut;
    }
    run(std::string_view(chars).substr(from));
    binhex_end_input(d);
    run(std::string_view());
    out.field = d.field;
    return out;
}

const std::vector<BinhexStop> kAllStops = {BinhexStop::Header, BinhexStop::DataFork, BinhexStop::ResourceFork};

// `bytes` as they stand coded in the stream without runs: 0x90 as 0x90 0x00.
std::string escaped(std::string_view bytes) { return binhex_run_length(bytes, 256); }

// The header of a file named "f" with the given fork lengths, and its CRC, coded.
std::string header_of(uint32_t data, uint32_t resource) {
    std::string h = "\1f\0TEXTMACA\0\0"s;
    binhex_put_be(h, data, 4);
    binhex_put_be(h, resource, 4);
    binhex_put_be(h, binhex_test_crc(h), 2);
    return escaped(h);
}

// A CRC as it stands coded in the stream.
std::string crc_of(std::string_view bytes) {
    std::string crc;
    binhex_put_be(crc, binhex_test_crc(bytes), 2);
    return escaped(crc);
}

struct RunCase {
    const char* what;
    std::string coded_data;  // the data fork as it stands coded in the stream
    std::string data;        // what it must decode to
};

TEST(BinhexDecoder, RunLengthCode) {
    const std::vector<RunCase> cases = {
        {"0x90 0x00 is one 0x90", "\x90\0"s, "\x90"},
        {"a run: the byte and n - 1 copies", "A\x90\x05", "AAAAA"},
        {"a run of 0x90", "\x90\0\x90\x05"s, "\x90\x90\x90\x90\x90"},
        {"a count of 1 adds nothing", "A\x90\x01", "A"},
        {"two runs of the same byte", "A\x90\x03\x90\x03", "AAAAA"},
        {"a run of 255", "z\x90\xff", std::string(255, 'z')},
        {"runs then plain bytes",
         "a\x90\x02"
         "b\x90\0c"s,
         "aab\x90"
         "c"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t n = static_cast<uint32_t>(c.data.size());
        const std::string stream = header_of(n, 0) + c.coded_data + crc_of(c.data) + "\0\0"s;
        const Decoded d = decode(binhex_chars(stream));
        EXPECT_EQ(d.stops, kAllStops);
        EXPECT_EQ(d.data, c.data);
        EXPECT_EQ(d.data_crc, binhex_test_crc(c.data));
        EXPECT_EQ(d.data_stored, d.data_crc);
    }
}

// Runs are undone before the stream is cut into fields: one run may cover
// bytes of several.
TEST(BinhexDecoder, RunsCrossFields) {
    // Data fork: three zeros; its CRC 0000; an empty resource fork, CRC 0000:
    // seven zeros in one run.
    Decoded d = decode(binhex_chars(header_of(3, 0) + "\0\x90\x07"s));
    EXPECT_EQ(d.stops, kAllStops);
    EXPECT_EQ(d.data, std::string(3, '\0'));
    EXPECT_EQ(d.field, BinhexField::Rest);

    // The header CRC's last byte repeated into the data fork.
    std::string header = header_of(4, 1);
    const std::string data(4, header.back() == '\0' ? '\x90' : header.back());
    d = decode(binhex_chars(header + "\x90\x05"s + crc_of(data) + "r" + crc_of("r")));
    EXPECT_EQ(d.stops, kAllStops);
    EXPECT_EQ(d.data, data);
    EXPECT_EQ(d.resource, "r");
    EXPECT_EQ(d.resource_stored, d.resource_crc);

    // A run before any byte runs on from a 0 that is not there: 0x90 3 gives
    // two zeros, here the name's length and the version.
    header = "\0\0TEXTMACA\0\0\0\0\0\0\0\0\0\0"s;
    d = decode(binhex_chars("\x90\x03"s + header.substr(2) + crc_of(header) + "\0\0\0\0"s));
    EXPECT_EQ(d.stops, kAllStops);
    EXPECT_EQ(d.header.name, "");
    EXPECT_EQ(d.header.crc, d.header.stored_crc);
}

// Files whose bytes come in runs of every length, coded with runs from 2
// bytes on, decode the same however the characters are cut, whatever the
// room, with the stops in order and every CRC right.
TEST(BinhexDecoder, AnyCutAndAnyRoomGiveTheSameStream) {
    std::mt19937 rng(11);
    for (size_t size : {0, 1, 2, 3, 5, 100, 3000, 70000}) {
        BinhexFile f;
        f.name = "runs " + std::to_string(size);
        for (size_t i = 0; i < size; ++i)
            f.data += std::string(rng() % 300 == 0 ? 255 : rng() % 5, "\x90\0a"[rng() % 3]);
        f.resource = f.data.substr(0, f.data.size() / 3);
        const std::string chars = binhex_chars(binhex_run_length(binhex_stream(f), 2));
        const Decoded whole = decode(chars);
        SCOPED_TRACE(f.name);
        ASSERT_EQ(whole.stops, kAllStops);
        EXPECT_EQ(whole.header.name, f.name);
        EXPECT_EQ(whole.data, f.data);
        EXPECT_EQ(whole.resource, f.resource);
        EXPECT_EQ(whole.data_crc, binhex_test_crc(f.data));
        EXPECT_EQ(whole.data_stored, whole.data_crc);
        EXPECT_EQ(whole.resource_stored, whole.resource_crc);
        EXPECT_EQ(whole.field, BinhexField::Rest);
        std::vector<size_t> every;
        for (size_t at = 1; at < std::min<size_t>(chars.size(), 3000); ++at) every.push_back(at);
        std::vector<size_t> lines;
        for (size_t at = 63; at < chars.size(); at += 64) lines.push_back(at);
        for (const auto& [cuts, room] : {std::pair{every, size_t{4096}}, std::pair{lines, size_t{1}},
                                         std::pair{std::vector<size_t>{}, size_t{3}}}) {
            const Decoded d = decode(chars, cuts, room);
            EXPECT_EQ(d.stops, whole.stops);
            EXPECT_TRUE(d.data == whole.data && d.resource == whole.resource);
            EXPECT_EQ(d.data_crc, whole.data_crc);
            EXPECT_EQ(d.resource_crc, whole.resource_crc);
        }
    }
}

TEST(BinhexDecoder, HeaderFieldsAndStoredCrcs) {
    BinhexFile f;
    f.name = std::string(255, 'n');
    f.type = "APPL";
    f.creator = "\x01\x7f\xff!";
    f.flags = 0x8123;
    f.data = "data";
    f.resource = std::string(70000, 'r');
    f.spoil_data_crc = true;
    f.spoil_resource_crc = true;
    const Decoded d = decode(binhex_chars(binhex_run_length(binhex_stream(f))));
    ASSERT_EQ(d.stops, kAllStops);
    EXPECT_EQ(d.header.name, f.name);
    EXPECT_EQ(d.header.version, 0);
    EXPECT_EQ(std::string(d.header.type.data(), 4), "APPL");
    EXPECT_EQ(std::string(d.header.creator.data(), 4), f.creator);
    EXPECT_EQ(d.header.flags, 0x8123);
    EXPECT_EQ(d.header.data_length, 4U);
    EXPECT_EQ(d.header.resource_length, 70000U);
    EXPECT_EQ(d.header.crc, d.header.stored_crc);
    EXPECT_EQ(d.data_crc, binhex_test_crc("data"));
    EXPECT_EQ(d.data_stored, d.data_crc ^ 1);
    EXPECT_EQ(d.resource_crc, binhex_test_crc(f.resource));
    EXPECT_EQ(d.resource_stored, d.resource_crc ^ 1);

    f = BinhexFile{};
    f.name.clear();
    f.spoil_header_crc = true;
    const Decoded empty = decode(binhex_chars(binhex_stream(f)));
    ASSERT_EQ(empty.stops, kAllStops);
    EXPECT_EQ(empty.header.name, "");
    EXPECT_EQ(empty.header.stored_crc, empty.header.crc ^ 1);
    EXPECT_EQ(empty.header.crc, binhex_test_crc("\0\0TEXTMACA\0\0\0\0\0\0\0\0\0\0"s));
    EXPECT_EQ(empty.data_crc, 0);
    EXPECT_EQ(empty.data_stored, 0);
}

// The stream's last group may hold one or two bytes; bits left over are
// dropped, and whatever follows the resource fork's CRC changes nothing.
TEST(BinhexDecoder, LastGroupAndTheRest) {
    for (size_t extra = 0; extra < 7; ++extra) {
        BinhexFile f;
        f.data = std::string(extra, 'x');
        std::string stream = binhex_stream(f);
        const std::string tail = "\x90\x05junk\x90"s.substr(0, extra);
        const Decoded d = decode(binhex_chars(stream + tail));
        SCOPED_TRACE(extra);
        EXPECT_EQ(d.stops, kAllStops);
        EXPECT_EQ(d.data, f.data);
        EXPECT_EQ(d.field, BinhexField::Rest);
    }
    // One byte short of the resource fork's CRC: no last stop.
    std::string stream = binhex_stream(BinhexFile{});
    stream.pop_back();
    const Decoded cut = decode(binhex_chars(stream));
    EXPECT_EQ(cut.stops, (std::vector<BinhexStop>{BinhexStop::Header, BinhexStop::DataFork}));
    EXPECT_EQ(cut.field, BinhexField::ResourceCrc);
}

}  // namespace
