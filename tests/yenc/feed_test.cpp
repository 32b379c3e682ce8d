// The yEnc engine handed a part in pieces, as a text inside a MIME
// message/partial comes. Guards against a piece boundary that changes
// anything: an escape pair, a CR LF or a line start that may be "=yend" cut
// in two, a keyword line without its line end yet, a keyword line too long
// to keep. Every cut must give what the part read whole gives: the same
// bytes, messages and outcome.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/raw_lines.h"
#include "uu/decode_fixture.h"
#include "yenc/crc32.h"
#include "yenc/encoder.h"
#include "yenc/engine.h"

namespace {

std::string hex(uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

// What one part gave.
struct Outcome {
    uint16_t failed = 0;
    std::string screen;
    std::string file;
    uint64_t written = 0;
    uint32_t crc = 0;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{failed " << o.failed << ", " << o.written << " bytes, crc " << hex(o.crc) << ", screen \"" << o.screen
        << "\", file of " << o.file.size() << " bytes}";
}

class YencFeed : public DecodeTest {
protected:
    StreamSlot stream_over(const std::string& bytes) {
        auto copy = std::make_unique_for_overwrite<char[]>(bytes.size() + 1);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        return stream_from_read(-1, FileId{}, 0, bytes.size(), std::shared_ptr<char[]>(std::move(copy)), bytes.size(),
                                "rb", bytes.size());
    }

    Outcome finish(uint16_t failed, const YencTarget& target) {
        Outcome o;
        o.failed = failed;
        o.written = target.written;
        o.crc = target.crc;
        if (g_out) {
            EXPECT_EQ(close_output(), 0);
            o.file = read_file(g_target_path);
            std::remove(g_target_path.c_str());
        }
        o.screen = screen;
        screen.clear();
        return o;
    }

    Outcome whole(const std::string& part) {
        YencTarget target;
        StreamSlot in = stream_over(part);
        return finish(yenc_decode_part(*in, 1, target), target);
    }

    // The part in pieces that end at `cuts`, each handed over behind what the
    // engine left of the one before.
    Outcome in_pieces(const std::string& part, const std::vector<size_t>& cuts) {
        YencTarget target;
        YencPartProgress progress;
        std::string left;
        size_t from = 0;
        for (size_t k = 0; k <= cuts.size(); ++k) {
            const size_t to = k < cuts.size() ? cuts[k] : part.size();
            left += part.substr(from, to - from);
            from = to;
            StreamSlot in = stream_over(left);
            const bool more = k < cuts.size();
            const uint16_t failed = yenc_feed_part(*in, more, 1, target, progress);
            if (failed != 0) return finish(failed, target);
            left.erase(0, in->read_position());
        }
        return finish(0, target);
    }
};

std::string single_part(const std::string& data, const std::string& eol, uint32_t crc) {
    return "header line" + eol + "=ybegin line=16 size=" + std::to_string(data.size()) + " name=y.bin" + eol +
           yenc_encode_lines(data, 16, eol, YencEscapes::All) + "=yend size=" + std::to_string(data.size()) +
           " crc32=" + hex(crc) + eol;
}

TEST_F(YencFeed, EveryCutGivesWhatTheWholePartGives) {
    std::string data;
    for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
    const uint32_t crc = yenc_crc32(0, data.data(), data.size());
    std::string multi = "=ybegin part=1 total=2 line=16 size=600 name=y.bin\r\n=ypart begin=1 end=256\r\n" +
                        yenc_encode_lines(data, 16, "\r\n") + "=yend size=256 part=1 pcrc32=" + hex(crc) + "\r\n";
    // Lines ended by a lone CR, and a data line that begins "=yen" but is no =yend line.
    std::string lone_cr = "=ybegin line=16 size=3 name=y.bin\r=yen\r=yend size=3\r";
    const std::vector<std::pair<const char*, std::string>> parts{
        {"CR LF", single_part(data, "\r\n", crc)},
        {"LF", single_part(data, "\n", crc)},
        {"multi-part", multi},
        {"lone CR", lone_cr},
        {"wrong CRC", single_part(data, "\n", crc ^ 1)},
        {"no =yend line", "=ybegin line=16 size=3 name=y.bin\n=yen"},
    };
    for (const auto& [what, part] : parts) {
        SCOPED_TRACE(what);
        const Outcome expected = whole(part);
        for (size_t cut = 1; cut < part.size(); ++cut) {
            ASSERT_EQ(in_pieces(part, {cut}), expected) << "cut at " << cut;
        }
        std::vector<size_t> every;
        for (size_t cut = 1; cut < part.size(); ++cut) every.push_back(cut);
        EXPECT_EQ(in_pieces(part, every), expected) << "a byte at a time";
    }
}

TEST_F(YencFeed, AKeywordLineTooLongToKeep) {
    // Lines before =ybegin: one longer than a line is kept; its tail holds "=ybegin", which is no line start.
    const std::string tail = " =ybegin line=16 size=1 name=no.bin";
    const std::string part = std::string(RAW_LINE_KEPT + 100, 'x') + tail +
                             "\r\n=ybegin line=16 size=1 name=y.bin\r\n" + yenc_encode_lines("A", 16, "\r\n") +
                             "=yend size=1\r\n";
    const Outcome expected = whole(part);
    ASSERT_EQ(expected.file, "A");
    for (size_t cut : {size_t{1}, size_t{4096}, RAW_LINE_KEPT - 1, RAW_LINE_KEPT, RAW_LINE_KEPT + 1,
                       RAW_LINE_KEPT + 100, RAW_LINE_KEPT + 100 + tail.size(), RAW_LINE_KEPT + 101 + tail.size()}) {
        EXPECT_EQ(in_pieces(part, {cut}), expected) << "cut at " << cut;
    }
    std::vector<size_t> blocks;
    for (size_t cut = 1000; cut < part.size(); cut += 1000) blocks.push_back(cut);
    EXPECT_EQ(in_pieces(part, blocks), expected) << "in blocks of 1000";
}

}  // namespace
