// Guards the decoder and the keyword parser against posts that real
// encoders made, not this project: the npm package yencode (run by
// /usr/bin/node) and Debian's python3-yenc (run by /usr/bin/python3), each
// driven by its script in tests/tools. Files of 0, 1, 127, 128, 129, 255 and
// 256 bytes, a few larger ones up to several megabytes and one whose bytes
// mostly need escapes, in single posts and in parts, with lines of 128, 256
// and 997 characters (python3-yenc: 128 only). Every part's bytes, size,
// byte range and CRCs must come out as the encoder wrote them. A missing
// encoder skips the test on a developer's machine and fails it under CI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/program.h"
#include "yenc/crc32.h"
#include "yenc/data.h"
#include "yenc/decode_model.h"
#include "yenc/keywords.h"

namespace {

const std::string kNodeModules = ZEMA_SOURCE_DIR "/build/npm/node_modules";
const std::string kTools = ZEMA_SOURCE_DIR "/tests/tools";

struct DataFile {
    std::string name;
    std::string bytes;
};

// Random files at the sizes that matter, and one of escapes: most of its
// bytes encode to NUL, LF, CR, '=', TAB, blank or '.', so that they fall at
// line starts and ends at every line length.
std::vector<DataFile> data_files() {
    std::vector<DataFile> files;
    for (size_t size : {0, 1, 127, 128, 129, 255, 256, 4099, 1000003, 3333333}) {
        std::mt19937_64 rng(size);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        files.push_back({"random" + std::to_string(size) + ".bin", bytes});
    }
    const unsigned char needs_escape[] = {214, 224, 227, 19, 223, 246, 4};
    std::mt19937 rng(1);
    std::string bytes(40000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() % 3 == 0 ? rng() : needs_escape[rng() % 7]);
    files.push_back({"escapes.bin", bytes});
    return files;
}

// The line at `pos` without its line end; `pos` moves past the line end.
std::string_view next_line(std::string_view text, size_t& pos) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    return line;
}

// Decodes the posts of `file` (parts of `part_size` bytes, or one post when
// 0) with `kernel` in blocks of 64 KiB and checks each against `file`.
void check_posts(const std::string& posts, const DataFile& file, size_t line_length, size_t part_size,
                 const YencDataKernel& kernel) {
    const size_t parts = part_size == 0 ? 1 : (file.bytes.size() + part_size - 1) / part_size;
    std::string decoded;
    size_t pos = 0;
    for (size_t part = 1; part <= parts; ++part) {
        SCOPED_TRACE("part " + std::to_string(part));
        const std::string_view begin_line = next_line(posts, pos);
        ASSERT_TRUE(begin_line.starts_with("=ybegin ")) << begin_line;
        const YencKeywords begin = yenc_parse_keywords(begin_line);
        EXPECT_EQ(begin.name, "test " + file.name);
        EXPECT_EQ(begin.size, file.bytes.size());
        EXPECT_EQ(begin.line, line_length);
        const size_t offset = decoded.size();
        if (part_size != 0) {
            EXPECT_EQ(begin.part, part);
            EXPECT_EQ(begin.total, parts);
            const std::string_view part_line = next_line(posts, pos);
            ASSERT_TRUE(part_line.starts_with("=ypart ")) << part_line;
            const YencKeywords range = yenc_parse_keywords(part_line);
            EXPECT_EQ(range.begin, offset + 1);
            EXPECT_EQ(range.end, std::min(offset + part_size, file.bytes.size()));
        } else {
            EXPECT_EQ(begin.part, std::nullopt);
        }

        std::vector<size_t> cuts;
        for (size_t cut = 65536; cut < posts.size() - pos; cut += 65536) cuts.push_back(cut);
        bool kept = false;
        const YencDecoded data = yenc_feed(kernel, std::string_view(posts).substr(pos), cuts, kept);
        ASSERT_TRUE(kept && data.at_end);
        pos += data.consumed;
        decoded += data.out;

        const std::string_view end_line = next_line(posts, pos);
        const YencKeywords end = yenc_parse_keywords(end_line);
        const uint32_t crc = yenc_crc32(0, data.out.data(), data.out.size());
        EXPECT_EQ(end.size, data.out.size()) << end_line;
        if (part_size != 0) {
            EXPECT_EQ(end.part, part);
            EXPECT_EQ(end.pcrc32, crc);
            // Posters may write crc32 on every part; the last one's is the file's.
            if (part == parts) {
                EXPECT_EQ(end.crc32, yenc_crc32(0, decoded.data(), decoded.size()));
            }
        } else {
            EXPECT_EQ(end.crc32, crc);
        }
    }
    EXPECT_TRUE(decoded == file.bytes) << "the decoded file differs";
    EXPECT_EQ(pos, posts.size());
}

// Parts of about a third of the file; none for a file too short for two
// (the npm encoder writes a one-part file as a single post).
size_t part_size_of(const DataFile& f) { return f.bytes.size() < 2 ? 0 : (f.bytes.size() + 2) / 3; }

// Why the encoder cannot be run, or nothing when it can.
std::optional<std::string> missing(const std::string& probe, const std::string& how) {
    if (std::system((probe + " >/dev/null 2>&1").c_str()) == 0) return std::nullopt;
    return "the encoder is not installed (" + probe + " failed); " + how;
}

// Writes the data files and a cases.txt for `line_lengths`, single posts and
// parts, runs `encode` (a shell command that
// takes the folder last), and checks every post with every decoder.
void encode_and_check(const std::string& encode, const std::vector<size_t>& line_lengths) {
    ScratchDir dir;
    const std::vector<DataFile> files = data_files();
    std::string cases;
    for (const DataFile& f : files) {
        write_file(dir.file(f.name), f.bytes);
        for (size_t line : line_lengths) {
            const std::string stem = f.name + "." + std::to_string(line);
            cases += f.name + " " + std::to_string(line) + " 0 " + stem + ".single\n";
            if (part_size_of(f) != 0)
                cases += f.name + " " + std::to_string(line) + " " + std::to_string(part_size_of(f)) + " " + stem +
                         ".parts\n";
        }
    }
    write_file(dir.file("cases.txt"), cases);
    const std::string log = dir.file("encode.log");
    ASSERT_EQ(std::system((encode + " '" + dir.path + "' >'" + log + "' 2>&1").c_str()), 0) << read_file(log);

    for (const YencDataKernel& kernel : yenc_data_kernels()) {
        for (const DataFile& f : files) {
            for (size_t line : line_lengths) {
                for (bool parts : {false, true}) {
                    if (parts && part_size_of(f) == 0) continue;
                    const std::string out = f.name + "." + std::to_string(line) + (parts ? ".parts" : ".single");
                    SCOPED_TRACE(out + " " + kernel.name);
                    check_posts(read_file(dir.file(out)), f, line, parts ? part_size_of(f) : 0, kernel);
                }
            }
        }
    }
}

TEST(YencRealEncoders, NpmYencode) {
    const std::string node = "NODE_PATH='" + kNodeModules + "' /usr/bin/node";
    if (auto why = missing(node + " -e \"require('yencode')\"", "install it with  sudo sh scripts/yenc_peers.sh")) {
        if (std::getenv("CI") != nullptr) FAIL() << *why;
        GTEST_SKIP() << *why;
    }
    encode_and_check(node + " '" + kTools + "/yenc_encode.js'", {128, 256, 997});
}

TEST(YencRealEncoders, DebianPython3Yenc) {
    if (auto why = missing("/usr/bin/python3 -c 'import yenc'", "install it with  sudo apt-get install python3-yenc")) {
        if (std::getenv("CI") != nullptr) FAIL() << *why;
        GTEST_SKIP() << *why;
    }
    encode_and_check("/usr/bin/python3 '" + kTools + "/yenc_encode.py'", {128});
}

}  // namespace
