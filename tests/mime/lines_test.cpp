// The lines of a MIME article as its reader hands them out. Guards against a
// line end taken wrongly (a CR before the LF belongs to it, a lone CR does
// not; the last line may have none), an offset that does not count from the
// first input's first byte, a line cut between two parts of a message/partial
// (between CR and LF too) handed out as two, a long line whose head comes
// short or whose pieces lose a byte, bytes read past the input's limit, and
// the pass over body lines stepping past a line that may be a boundary.
#include "mime/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"

namespace {

// A piece as handed out, its bytes copied.
struct Piece {
    std::string bytes;
    bool starts;
    bool ends;
    uint8_t eol;
    uint64_t offset;
};

// The pieces of the inputs, read one after the other as one stream.
std::vector<Piece> read_pieces(const std::vector<std::string>& inputs, uint64_t limit = UINT64_MAX) {
    ScratchDir dir;
    MimeLineReader reader;
    std::vector<Piece> out;
    for (size_t k = 0; k < inputs.size(); ++k) {
        write_file(dir.file(std::to_string(k)), inputs[k]);
        StreamSlot in = stream_open(dir.file(std::to_string(k)), "rb");
        EXPECT_TRUE(in);
        if (!in) return out;
        mime_lines_input(reader, *in, k + 1 == inputs.size(), limit);
        MimePiece piece;
        while (mime_next_piece(reader, piece))
            out.push_back({std::string(piece.bytes), piece.starts, piece.ends, piece.eol, piece.offset});
    }
    return out;
}

using Pieces = std::vector<std::string>;

// Each line of the inputs as "bytes|eol|offset"; they must come whole.
Pieces pieces(const std::vector<std::string>& inputs, uint64_t limit = UINT64_MAX) {
    Pieces out;
    for (const Piece& p : read_pieces(inputs, limit)) {
        EXPECT_TRUE(p.starts && p.ends) << p.bytes;
        out.push_back(p.bytes + "|" + std::to_string(p.eol) + "|" + std::to_string(p.offset));
    }
    return out;
}

TEST(MimeLines, EachLineWithItsLineEnd) {
    EXPECT_EQ(pieces({"a\nb\r\nc\rd\n\nlast"}), (Pieces{"a|1|0", "b|2|2", "c\rd|1|5", "|1|9", "last|0|10"}));
    EXPECT_EQ(pieces({"\r\n"}), (Pieces{"|2|0"}));
    EXPECT_EQ(pieces({""}), Pieces{});
    // Only the bytes within the limit are read.
    EXPECT_EQ(pieces({"one\ntwo\nthree\n"}, 6), (Pieces{"one|1|0", "tw|0|4"}));
}

// The parts of a message/partial are one stream: a line they cut is one line.
TEST(MimeLines, ALineCutBetweenTwoInputsIsOne) {
    EXPECT_EQ(pieces({"x\nhe", "ad\nz"}), (Pieces{"x|1|0", "head|1|2", "z|0|7"}));
    EXPECT_EQ(pieces({"a\r", "\nb"}), (Pieces{"a|2|0", "b|0|3"}));
    EXPECT_EQ(pieces({"a", "", "b\n"}), (Pieces{"ab|1|0"}));
    EXPECT_EQ(pieces({"end\n", ""}), (Pieces{"end|1|0"}));
}

TEST(MimeLines, ALongLineComesInPiecesItsHeadWhole) {
    std::string line(3 * STREAM_READ_BLOCK + 17, 'x');
    for (size_t i = 0; i < line.size(); i += 1000) line[i] = static_cast<char>('a' + i / 1000 % 26);
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut between two inputs" : "in one input");
        const std::vector<std::string> inputs =
            cut ? std::vector<std::string>{"-\n" + line.substr(0, 100), line.substr(100) + "\r\nz"}
                : std::vector<std::string>{"-\n" + line + "\r\nz"};
        const std::vector<Piece> got = read_pieces(inputs);
        ASSERT_GE(got.size(), 4u);
        EXPECT_EQ(got.front().bytes, "-");
        EXPECT_EQ(got.back().bytes, "z");
        EXPECT_EQ(got.back().offset, 2 + line.size() + 2);
        // Its head comes whole, also when the line was cut between two inputs.
        EXPECT_GE(got[1].bytes.size(), MIME_LINE_HEAD) << "the head comes whole";
        std::string joined;
        for (size_t k = 1; k + 1 < got.size(); ++k) {
            const bool last = k + 2 == got.size();
            EXPECT_EQ(got[k].starts, k == 1);
            EXPECT_EQ(got[k].ends, last);
            EXPECT_EQ(got[k].eol, last ? 2 : 0);
            EXPECT_EQ(got[k].offset, 2 + joined.size());
            joined += got[k].bytes;
        }
        EXPECT_TRUE(joined == line);
    }
}

// A body looked at only for its boundaries is passed over up to the next
// line that begins with '-'.
TEST(MimeLines, SkippingStopsAtALineThatMayBeABoundary) {
    ScratchDir dir;
    write_file(dir.file("a"), "one\r\n\ntwo\n-- x\nthree\n");
    StreamSlot in = stream_open(dir.file("a"), "rb");
    ASSERT_TRUE(in);
    MimeLineReader reader;
    mime_lines_input(reader, *in, true);
    const MimeSkipped skipped = mime_skip_lines(reader);
    EXPECT_EQ(skipped.lines, 3u);
    EXPECT_EQ(skipped.eol, 1);
    EXPECT_EQ(skipped.last_at, 6u);
    EXPECT_FALSE(skipped.last_empty);
    MimePiece piece;
    ASSERT_TRUE(mime_next_piece(reader, piece));
    EXPECT_EQ(piece.bytes, "-- x");
    EXPECT_EQ(piece.offset, 10u);
    EXPECT_EQ(mime_skip_lines(reader).lines, 1u);
    EXPECT_EQ(mime_input_left(reader), 0u);
}

}  // namespace
