// The whole program with /a over uuencoded and yEnc text inside
// message/partial sets, which goes to its engine as the parts come. Guards
// against a part boundary that changes what is decoded (inside a data line,
// a begin or =ybegin line, an escape pair or =yend, between "end" and its
// line end, between a CR and its LF), an error's line counted across
// articles instead of in the one where the line ends, a text that does not
// end its file decoded or left behind, and a set whose text is held in
// memory (an address-space limit that such a run used to exceed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/articles.h"
#include "support/program.h"
#include "yenc/crc32.h"
#include "yenc/encoder.h"

namespace {

const std::string kClear = "\r" + std::string(78, ' ') + "\r";

std::string success(size_t articles) {
    return kClear + "ZEMA finished " + std::to_string(articles) + " files successfully.\n";
}

// `message` cut at `cuts` (offsets into it, in order) into the parts of the message/partial set `id`.
std::vector<std::string> partial_set(const std::string& message, std::vector<size_t> cuts,
                                     const std::string& id = "set@example.org") {
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(message.size());
    std::vector<std::string> parts;
    const size_t n = cuts.size() - 1;
    for (size_t k = 1; k <= n; ++k)
        parts.push_back("From: someone@example.org\nSubject: big.bin (" + std::to_string(k) + "/" + std::to_string(n) +
                        ")\nMIME-Version: 1.0\nContent-Type: message/partial; id=\"" + id +
                        "\"; number=" + std::to_string(k) + "; total=" + std::to_string(n) + "\n\n" +
                        message.substr(cuts[k - 1], cuts[k] - cuts[k - 1]));
    return parts;
}

void write_parts(const ScratchDir& dir, const std::vector<std::string>& parts, const std::string& prefix = "p") {
    for (size_t k = 0; k < parts.size(); ++k) write_file(dir.file(prefix + std::to_string(k + 1) + ".txt"), parts[k]);
}

std::string uu_text(const std::string& name, const std::string& data, const std::string& eol = "\n") {
    std::string text;
    for (const std::string& line : uu_lines(name, data)) text += line + eol;
    return text;
}

std::string yenc_text(const std::string& name, const std::string& data, const std::string& eol = "\n") {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", yenc_crc32(0, data.data(), data.size()));
    const std::string size = std::to_string(data.size());
    return "=ybegin line=128 size=" + size + " name=" + name + eol + yenc_encode_lines(data, 128, eol) +
           "=yend size=" + size + " crc32=" + crc + eol;
}

// The message an x-uuencode attachment is, as `uuenview -p` encloses it.
std::string uu_attachment(const std::string& text) {
    return "MIME-Version: 1.0\nContent-Type: Application/Octet-Stream\nContent-Transfer-Encoding: x-uuencode\n"
           "Content-Disposition: attachment; filename=\"big.bin\"\n\n" +
           text;
}

// A message whose text part holds `text`, and `more` parts after it.
std::string in_text(const std::string& text, const std::string& more = "") {
    return "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/plain\n\n"
           "The file follows.\n" +
           text + more + "--B--\n";
}

std::string base64_part(const std::string& name, const std::string& base64) {
    return "--B\nContent-Type: application/octet-stream; name=\"" + name + "\"\nContent-Transfer-Encoding: base64\n\n" +
           base64 + "\n";
}

// The offset in `text` of the first `what` at or after `from`; fails the test when there is none.
size_t at(const std::string& text, const std::string& what, size_t from = 0) {
    const size_t found = text.find(what, from);
    EXPECT_NE(found, std::string::npos) << what;
    return found == std::string::npos ? 0 : found;
}

// The offset just after the first '=' of a yEnc escape pair in the data lines of `text`.
size_t inside_escape(const std::string& text) {
    size_t p = at(text, "\n", at(text, "=ybegin"));
    while ((p = text.find('=', p + 1)) != std::string::npos && text.compare(p, 5, "=yend") == 0) {}
    EXPECT_NE(p, std::string::npos);
    return p == std::string::npos ? 0 : p + 1;
}

const std::string kData = test_bytes(5000, 41);

struct SetCase {
    const char* what;
    std::string message;
    std::vector<size_t> cuts;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.what; }

std::vector<SetCase> set_cases() {
    const std::string uu = uu_attachment(uu_text("big.bin", kData));
    const std::string uu_crlf = uu_attachment(uu_text("big.bin", kData, "\r\n"));
    const std::string uu_plain = in_text(uu_text("big.bin", kData));
    const std::string yenc = in_text(yenc_text("big.bin", kData));
    const std::string yenc_crlf = in_text(yenc_text("big.bin", kData, "\r\n"));
    const size_t data = at(uu, "\nM") + 1;
    return {
        {"uuencode: inside a data line", uu, {data + 30}},
        {"uuencode: inside the begin line", uu, {at(uu, "begin 644") + 7}},
        {"uuencode: between end and its line end", uu, {at(uu, "\nend\n") + 4}},
        {"uuencode: between a CR and its LF, and inside end",
         uu_crlf,
         {at(uu_crlf, "\r\n", data) + 1, at(uu_crlf, "\nend") + 2}},
        {"uuencode: at line starts, in ten parts", uu,
         [&] {
             std::vector<size_t> cuts;
             for (size_t k = 1; k < 10; ++k) cuts.push_back(at(uu, "\n", uu.size() * k / 10) + 1);
             return cuts;
         }()},
        {"uuencode in a text part: inside the begin line and inside end",
         uu_plain,
         {at(uu_plain, "begin 644") + 3, at(uu_plain, "\nend\n") + 3}},
        {"uuencode in a text part: between end and the boundary's line end", uu_plain, {at(uu_plain, "\nend\n") + 4}},
        {"yEnc: inside =ybegin and inside a data line", yenc, {at(yenc, "=ybegin") + 4, at(yenc, "=ybegin") + 100}},
        {"yEnc: inside an escape pair", yenc, {inside_escape(yenc)}},
        {"yEnc: inside =yend and between it and its line end",
         yenc,
         {at(yenc, "=yend") + 3, at(yenc, "\n", at(yenc, "=yend"))}},
        {"yEnc: between a CR and its LF", yenc_crlf, {at(yenc_crlf, "\r\n", at(yenc_crlf, "=ybegin") + 300) + 1}},
    };
}

class MimePartialTextSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(MimePartialTextSet, DecodesTheFileByteForByte) {
    const SetCase& c = GetParam();
    ScratchDir dir;
    const std::vector<std::string> parts = partial_set(c.message, c.cuts);
    write_parts(dir, parts);
    ProgramRun run = run_batch(dir.path, {"*.txt", "/a", "/y"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.screen.ends_with(success(parts.size()))) << run.screen;
    EXPECT_TRUE(read_file(dir.file("big.bin")) == kData) << "the decoded file differs";
    const std::string report = read_file(dir.file("ZEMA.REP"));
    const size_t begin = report.find("\n  Begin of file \"big.bin\".\n");
    EXPECT_NE(begin, std::string::npos) << report;
    EXPECT_NE(report.find("\n  End   of file \"big.bin\".\n", begin), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Cuts, MimePartialTextSet, ::testing::ValuesIn(set_cases()), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.what; *p != '\0'; ++p) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// -- Line numbers in errors --------------------------------------------------------

// The number, in the article where it ends, of the line of `message` whose LF stands at `lf`, once cut at `cuts`.
unsigned line_number(const std::string& message, std::vector<size_t> cuts, size_t lf) {
    const std::vector<std::string> parts = partial_set(message, cuts);
    cuts.insert(cuts.begin(), 0);
    size_t k = 0;
    while (k + 1 < cuts.size() && cuts[k + 1] <= lf) ++k;
    const std::string& part = parts[k];
    const size_t in_part = part.size() - (k + 1 < cuts.size() ? cuts[k + 1] : message.size()) + lf;
    unsigned n = 1;
    for (size_t i = 0; i < in_part; ++i) n += part[i] == '\n' ? 1 : 0;
    return n;
}

TEST(MimePartialTextErrors, CountLinesInTheArticleWhereTheLineEnds) {
    const std::vector<std::string> lines = uu_lines("big.bin", kData);
    // The engine reads a long line 199 characters at a time, each read a line of its own.
    const std::string long_junk(300000, 'a');
    struct Row {
        const char* what;
        size_t junk_before;  // the data line that a junk line goes before
        double cut;          // where the set is cut in two, as a share of the message, or <0: inside the failing line
        const std::string& junk;
        bool in_text_part = false;  // found by its begin line: held back until its end line comes
    };
    const std::string junk = "junk";
    const Row rows[] = {
        {"in the first part", 10, 0.8, junk},
        {"in the second part", 80, 0.4, junk},
        {"in a line cut between the parts", 60, -1, junk},
        {"after a line too long to wait for", 80, 0.01, long_junk},
        {"in a text part, in the second part", 80, 0.4, junk, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string text;
        for (size_t k = 0; k < lines.size(); ++k) {
            if (k == row.junk_before) text += row.junk + "\n";
            text += lines[k] + "\n";
        }
        const std::string message = row.in_text_part ? in_text(text) : uu_attachment(text);
        // The data line after the junk is the one that fails.
        const size_t failing = at(message, row.junk + "\n") + row.junk.size() + 1;
        const size_t cut =
            row.cut < 0 ? failing + 20 : at(message, "\n", static_cast<size_t>(message.size() * row.cut)) + 1;
        ScratchDir dir;
        write_parts(dir, partial_set(message, {cut}));
        ProgramRun run = run_batch(dir.path, {"*.txt", "/a"});
        const unsigned number = line_number(message, {cut}, at(message, "\n", failing)) + row.junk.size() / 199;
        const std::string error = "**ERROR** Extraneous uuencode text found at line #" + std::to_string(number) + "\n";
        EXPECT_NE(run.screen.find(error), std::string::npos) << error << run.screen;
        EXPECT_NE(read_file(dir.file("ZEMA.REP")).find(error), std::string::npos);
        EXPECT_FALSE(file_exists_at(dir.file("big.bin")));
    }
}

// -- A text that does not end its file -------------------------------------------

// A text part that begins a file and does not end it holds a part of a file
// in several articles: it is passed over without a word, whatever its size,
// and the attachment after it is decoded.
TEST(MimePartialTextUnended, IsPassedOverAndLeavesNoFile) {
    for (size_t size : {size_t{3000}, size_t{1200000}}) {
        SCOPED_TRACE(size);
        const std::vector<std::string> lines = uu_lines("part.bin", test_bytes(size, 7));
        std::string text;
        for (size_t k = 0; k + 2 < lines.size(); ++k) text += lines[k] + "\n";  // no "`" or "end"
        const std::string message = in_text(text, base64_part("other.bin", "QUJD"));
        ScratchDir dir;
        const std::vector<std::string> parts = partial_set(message, {message.size() / 2 + 5});
        write_parts(dir, parts);
        ProgramRun run = run_batch(dir.path, {"*.txt", "/a"});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.screen.ends_with(success(parts.size()))) << run.screen;
        EXPECT_FALSE(file_exists_at(dir.file("part.bin")));
        EXPECT_EQ(read_file(dir.file("other.bin")), "ABC");
        EXPECT_EQ(read_file(dir.file("ZEMA.REP")).find("End   of file \"part.bin\""), std::string::npos);
    }
}

// -- A real encoder ------------------------------------------------------------------

TEST(MimePartialTextRealEncoders, UuenviewPostsAFileAsMessagePartialParts) {
    if (!file_exists_at("/usr/bin/uuenview")) {
        const char* why = "uuenview is not installed; install it with  sudo apt-get install uudeview";
        if (std::getenv("CI") != nullptr) FAIL() << why;
        GTEST_SKIP() << why;
    }
    ScratchDir dir;
    const std::string bytes = test_bytes(60000, 5);
    ASSERT_EQ(::mkdir(dir.file("src").c_str(), 0777), 0);
    write_file(dir.file("src/file.bin"), bytes);
    // uuenview posts each part through $INEWS, which here keeps it as an article.
    write_file(dir.file("src/inews"), "#!/bin/sh\nn=$(ls '" + dir.path + "' | grep -c '^post')\ncat > '" + dir.path +
                                          "'/post$((n + 1)).txt\n");
    ASSERT_EQ(std::system(("chmod +x '" + dir.file("src/inews") + "' && cd '" + dir.file("src") + "' && INEWS='" +
                           dir.file("src/inews") + "' /usr/bin/uuenview -u -300 -p alt.test file.bin >/dev/null 2>&1")
                              .c_str()),
              0);
    size_t posts = 0;
    while (file_exists_at(dir.file("post" + std::to_string(posts + 1) + ".txt"))) ++posts;
    ASSERT_GE(posts, 4u);
    ASSERT_NE(read_file(dir.file("post2.txt")).find("Message/Partial"), std::string::npos);
    ProgramRun run = run_batch(dir.path, {"post*.txt", "/a"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.screen.ends_with(success(posts))) << run.screen;
    EXPECT_TRUE(read_file(dir.file("file.bin")) == bytes) << "the decoded file differs";
}

// -- Memory ------------------------------------------------------------------------

// A set of 40 MB of uuencoded text and one of 30 MB of yEnc text, found in
// their text parts, within an address space that holding a text would exceed.
TEST(MimePartialTextMemory, LargeSetsStayWithinALimitOfTheirText) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "address-space limits do not work under the address and thread sanitizers";
#endif
    ScratchDir dir;
    const std::string uu = test_bytes(30000000, 3);
    const std::string yenc = test_bytes(30000000, 4);
    for (const auto& [prefix, message] :
         {std::pair{"u", in_text(uu_text("big.bin", uu))}, std::pair{"y", in_text(yenc_text("big.yenc", yenc))}}) {
        std::vector<size_t> cuts;
        for (size_t k = 1; k < 10; ++k) cuts.push_back(message.size() * k / 10 + 3);
        write_parts(dir, partial_set(message, cuts, prefix), prefix);
    }
    // One thread: the malloc arenas of more take address space that tells nothing of the text.
    const char* threads = std::getenv("ZEMA_THREADS");
    const std::optional<std::string> kept = threads != nullptr ? std::optional<std::string>(threads) : std::nullopt;
    ::setenv("ZEMA_THREADS", "1", 1);
    ProgramRun run = run_batch_with_memory_limit(dir.path, {"*.txt", "/a", "/y", "/n"}, size_t{64} << 20);
    if (kept) ::setenv("ZEMA_THREADS", kept->c_str(), 1);
    EXPECT_EQ(run.exit_code, 0) << run.screen.substr(run.screen.size() - std::min<size_t>(run.screen.size(), 3000));
    EXPECT_TRUE(run.screen.ends_with(success(20)))
        << run.screen.substr(run.screen.size() - std::min<size_t>(run.screen.size(), 1500));
    EXPECT_TRUE(read_file(dir.file("big.bin")) == uu);
    EXPECT_TRUE(read_file(dir.file("big.yenc")) == yenc);
}

}  // namespace
