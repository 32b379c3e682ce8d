// Guards the whole road from a plain encoder's output back to the same bytes:
// sizes around the 45-byte line, a few megabytes, CR LF line ends, and the
// output of one file split into parts at every kind of boundary that must
// carry over, and at the ones that must fail.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "decode_fixture.h"

namespace {

const std::string kHeaders = "Path: news\nFrom: someone\nSubject: data.bin (%/%)\n\nThe next part.\n";

class RoundTrip : public DecodeTest {
protected:
    // Encodes `bytes` with the system's uuencode, line by line.
    std::vector<std::string> uuencode(const std::string& bytes) {
        write_file("data.bin", bytes);
        EXPECT_EQ(std::system("uuencode data.bin data.out > encoded.txt"), 0);
        std::string text = read_file("encoded.txt");
        std::vector<std::string> lines;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start + 1));
            start = end + 1;
        }
        return lines;
    }

    // Decodes the parts in order with one status; returns the status at the end.
    DecodeStatus decode_parts(const std::vector<std::string>& parts, uint16_t& failed_at, size_t& failed_part) {
        DecodeStatus status = DECODE_SEEK_BEGIN;
        failed_at = 0;
        for (failed_part = 0; failed_part < parts.size(); ++failed_part) {
            failed_at = decode(parts[failed_part], status);
            if (status == DECODE_FAILED) break;
        }
        return status;
    }

    // Cuts the lines before each index in `cuts`; a part that begins at an
    // index in `direct` gets no header lines on top.
    static std::vector<std::string> split(const std::vector<std::string>& lines, std::vector<size_t> cuts,
                                          const std::vector<size_t>& direct) {
        std::vector<std::string> parts(1, kHeaders);
        cuts.push_back(lines.size());
        size_t at = 0;
        for (size_t cut : cuts) {
            for (; at < cut; ++at) parts.back() += lines[at];
            if (cut == lines.size()) break;
            bool bare = std::find(direct.begin(), direct.end(), cut) != direct.end();
            parts.push_back(bare ? "" : kHeaders);
        }
        parts.back() += "-- \nA signature, after the end line.\n";
        return parts;
    }
};

TEST_F(RoundTrip, SizesAroundTheLineLength) {
    std::mt19937 random(7);
    for (size_t size : {1u, 44u, 45u, 46u, 89u, 90u, 1000u, 123457u, 3000001u}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        std::vector<std::string> lines = uuencode(bytes);
        size_t end = lines.size() - 1;  // "end"
        size_t zero = end - 1;          // "`"
        size_t last = zero - 1;         // the last data line
        // Cut right after the begin line, before the end line, and, with
        // headers between, before the last data line and every 5000 lines.
        std::vector<size_t> cuts = {1};
        for (size_t i = 5000; i < last; i += 5000) cuts.push_back(i);
        if (last > 1) cuts.push_back(last);
        cuts.push_back(end);
        std::vector<std::string> parts = split(lines, cuts, {1, end});
        uint16_t failed_at;
        size_t failed_part;
        EXPECT_EQ(decode_parts(parts, failed_at, failed_part), DECODE_DONE);
        EXPECT_EQ(g_target_path, "data.out");
        EXPECT_TRUE(output() == bytes);
        ASSERT_EQ(std::remove("data.out"), 0);
    }
}

// CR LF line ends, over several of the stream's blocks: a header line of
// every length up to a data line's moves the lines across the blocks' edges,
// so that an edge falls at every place in a line, between CR and LF too; the
// bytes come out the same and every line counts once.
TEST_F(RoundTrip, CrLfLinesOverSeveralBlocks) {
    std::mt19937 random(11);
    std::string bytes(400001, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::vector<std::string> lines = uuencode(bytes);
    for (std::string& line : lines) line.insert(line.size() - 1, "\r");
    std::vector<std::string> broken = lines;
    // Text among the data lines, far into the file: the next data line is
    // extraneous, and its number counts every line before it.
    broken.insert(broken.begin() + 7000, "garbage\r\n");
    const auto bad_line = static_cast<uint16_t>(std::count(kHeaders.begin(), kHeaders.end(), '\n') + 7003);
    for (size_t pad = 0; pad < lines[1].size(); ++pad) {
        SCOPED_TRACE(pad);
        const std::string top = kHeaders + std::string(pad, 'x') + "\r\n";
        std::string text = top;
        for (const std::string& line : lines) text += line;
        DecodeStatus status = DECODE_SEEK_BEGIN;
        EXPECT_EQ(decode(text, status), 0);
        EXPECT_EQ(status, DECODE_DONE);
        EXPECT_TRUE(output() == bytes);
        ASSERT_EQ(std::remove("data.out"), 0);

        text = top;
        for (const std::string& line : broken) text += line;
        status = DECODE_SEEK_BEGIN;
        EXPECT_EQ(decode(text, status), bad_line);
        EXPECT_EQ(status, DECODE_FAILED);
        ASSERT_EQ(std::remove("data.out"), 0);
    }
}

TEST_F(RoundTrip, PartsBeyondTheEndLineAreReadWithoutEffect) {
    std::string bytes = pattern_bytes(200, 1);
    std::vector<std::string> parts = split(uuencode(bytes), {}, {});
    parts.push_back(kHeaders + "end\nmore text\n");
    uint16_t failed_at;
    size_t failed_part;
    EXPECT_EQ(decode_parts(parts, failed_at, failed_part), DECODE_DONE);
    EXPECT_EQ(output(), bytes);
    EXPECT_EQ(report(),
              "\n  Begin of file \"data.out\".\n  End   of file \"data.out\".\n  End   of file \"data.out\".");
}

TEST_F(RoundTrip, BoundariesThatMustFail) {
    struct Case {
        const char* what;
        size_t size;
        int cut_from_end;  // cut before this many lines from the end
        bool headers;      // header lines on top of the part after the cut
        uint16_t failed_at;
        size_t failed_part;
    };
    const Case cases[] = {
        // An empty file: "`" right after the begin line.
        {"empty file", 0, 0, false, 7, 0},
        // Headers on top of a part that follows the begin line.
        {"after the begin line, with headers", 100, 5, true, 1, 1},
        // "`" on top of a part that follows the last data line.
        {"after the last data line", 100, 2, false, 1, 1},
        // Headers on top of a part that follows "`".
        {"before the end line, with headers", 100, 1, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = uuencode(pattern_bytes(c.size, 2));
        std::vector<size_t> cuts;
        if (c.cut_from_end > 0) cuts.push_back(lines.size() - static_cast<size_t>(c.cut_from_end));
        std::vector<std::string> parts = split(lines, cuts, c.headers ? std::vector<size_t>{} : cuts);
        uint16_t failed_at;
        size_t failed_part;
        EXPECT_EQ(decode_parts(parts, failed_at, failed_part), DECODE_FAILED);
        EXPECT_EQ(failed_at, c.failed_at);
        EXPECT_EQ(failed_part, c.failed_part);
        EXPECT_TRUE(report().ends_with("**ERROR** Error at line #" + std::to_string(c.failed_at)));
        output();
        ASSERT_EQ(std::remove("data.out"), 0);
    }
}

}  // namespace
