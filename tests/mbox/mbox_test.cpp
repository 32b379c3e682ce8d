// Mailbox files: guards against a boundary found where a "From " line does
// not follow an empty line (or missed where it does), against a byte 26 or a
// lone CR taken as a line end, against starts lost, doubled or moved when the
// file comes in blocks that cut a start's bytes apart, and against unquoting
// that drops the wrong '>', works away from line starts, or changes when the
// message comes in blocks. Mailboxes that Python's mailbox module and
// formail write guard against a cut that differs from the tool's messages and
// against unquoting that does not give back the "From " lines they quoted.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mbox/mbox.h"
#include "support/mbox_model.h"
#include "support/program.h"

extern char** environ;

namespace {

// Message starts found by feeding `bytes` in blocks of `block` bytes, each
// its own allocation so that a read beyond it shows under the sanitizers.
std::vector<uint64_t> scan_blocks(std::string_view bytes, size_t block) {
    MboxScan scan;
    std::vector<uint64_t> starts;
    for (size_t at = 0; at < bytes.size(); at += block) {
        std::string_view part = bytes.substr(at, block);
        std::vector<char> piece(part.begin(), part.end());
        std::string_view view(piece.data(), piece.size());
        uint64_t start = 0;
        while (mbox_next_start(scan, view, at, start)) {
            EXPECT_TRUE(starts.empty() || start > starts.back()) << start;
            EXPECT_GE(start + 4, at) << "a start must come with the block after its line began, at the latest";
            starts.push_back(start);
        }
        EXPECT_GE(scan.next + 4, at + piece.size());
    }
    return starts;
}

// The messages that `starts` cut `bytes` into.
std::vector<std::string> cut(std::string_view bytes, const std::vector<uint64_t>& starts) {
    std::vector<std::string> messages;
    for (size_t k = 0; k < starts.size(); ++k) {
        uint64_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
        messages.emplace_back(bytes.substr(starts[k], end - starts[k]));
    }
    return messages;
}

// The rule, line by line: a line that begins with "From " and follows an
// empty line ("" or "\r") or none starts a message.
std::vector<uint64_t> model_starts(std::string_view bytes) {
    std::vector<uint64_t> starts;
    bool after_empty = true;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = std::min(bytes.find('\n', at), bytes.size() - 1) + 1;
        std::string_view line = bytes.substr(at, end - at);
        if (after_empty && line.starts_with("From ")) starts.push_back(at);
        after_empty = line == "\n" || line == "\r\n";
        at = end;
    }
    return starts;
}

// `message` unquoted as a buffered reader does it: each call gets the bytes
// held back by the last one and then up to `block` new bytes.
std::string unquote_blocks(std::string_view message, size_t block) {
    MboxUnquote state;
    std::string out;
    std::string held;
    for (size_t at = 0;;) {
        std::string_view fresh = message.substr(at, block);
        at += fresh.size();
        const bool last = at == message.size();
        std::vector<char> buffer(held.begin(), held.end());
        buffer.insert(buffer.end(), fresh.begin(), fresh.end());
        size_t kept = 99;
        size_t done = mbox_unquote_block(state, buffer.data(), buffer.size(), last, kept);
        EXPECT_LE(kept, kMboxUnquoteHeld);
        EXPECT_LE(done + kept, buffer.size());
        out.append(buffer.data(), done);
        held.assign(buffer.data() + done, kept);
        if (last) {
            EXPECT_EQ(kept, 0u);
            return out;
        }
    }
}

TEST(MboxStart, FirstFiveBytes) {
    EXPECT_TRUE(is_mbox_start("From "));
    EXPECT_TRUE(is_mbox_start("From alice@example.com Mon Jan  1 00:00:00 2024\n"));
    for (std::string_view no : {"", "From", "From\n", "From\t", "from a", " From a", ">From a", "\nFrom a"})
        EXPECT_FALSE(is_mbox_start(no)) << no;
}

TEST(MboxScan, WhereMessagesBegin) {
    struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> messages;
    } cases[] = {
        {"one message", "From a\nSubject: x\n\nbody\n", {"From a\nSubject: x\n\nbody\n"}},
        {"two, the empty line with the first", "From a\nx\n\nFrom b\ny\n", {"From a\nx\n\n", "From b\ny\n"}},
        {"not after an empty line", "From a\nx\nFrom b\n", {"From a\nx\nFrom b\n"}},
        {"empty line of one CR", "From a\nx\n\r\nFrom b\n", {"From a\nx\n\r\n", "From b\n"}},
        {"CR LF file", "From a\r\nx\r\n\r\nFrom b\r\ny\r\n", {"From a\r\nx\r\n\r\n", "From b\r\ny\r\n"}},
        {"two CRs are not empty", "From a\n\r\r\nFrom b\n", {"From a\n\r\r\nFrom b\n"}},
        {"a blank is not empty", "From a\n \nFrom b\n\t\nFrom c\n", {"From a\n \nFrom b\n\t\nFrom c\n"}},
        {"a lone CR ends no line", "From a\n\rFrom b\n\n\r\rFrom c\n", {"From a\n\rFrom b\n\n\r\rFrom c\n"}},
        {"From without the blank",
         "From a\n\nFrom\n\nFrom:x\n\nFromage\n\nFrom\tb\n",
         {"From a\n\nFrom\n\nFrom:x\n\nFromage\n\nFrom\tb\n"}},
        {"not at a line start", "From a\n\nx From b\n\n From c\n", {"From a\n\nx From b\n\n From c\n"}},
        {"byte 26 ends nothing",
         "From a\n\x1a\n\nFrom b\n\x1a\nFrom c\n",
         {"From a\n\x1a\n\n", "From b\n\x1a\nFrom c\n"}},
        {"many empty lines", "From a\n\n\n\r\n\nFrom b\n", {"From a\n\n\n\r\n\n", "From b\n"}},
        {"a message of its From line only", "From a\n\nFrom b\n\nFrom c\n", {"From a\n\n", "From b\n\n", "From c\n"}},
        {"ends in a bare boundary", "From a\nx\n\nFrom ", {"From a\nx\n\n", "From "}},
        {"one bare From", "From ", {"From "}},
        {"ends just short of a boundary", "From a\n\nFrom", {"From a\n\nFrom"}},
        {"empty first line", "\nFrom a\n", {"From a\n"}},
        {"CR first line", "\r\nFrom a\n\nFrom b", {"From a\n\n", "From b"}},
        {"no mailbox", "Subject: x\nFrom a\n", {}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> whole = scan_blocks(c.bytes, c.bytes.size() + 1);
        EXPECT_EQ(cut(c.bytes, whole), c.messages);
        EXPECT_EQ(whole, model_starts(c.bytes));
        for (size_t block = 1; block <= c.bytes.size(); ++block) EXPECT_EQ(scan_blocks(c.bytes, block), whole) << block;
    }
}

// Every way that one block edge can fall into a start's "\n\r\nFrom ", at
// every place of the vector search's 32-byte steps.
TEST(MboxScan, StartCutByABlockEdge) {
    for (const char* empty : {"\n", "\r\n"}) {
        for (size_t lead = 0; lead < 70; ++lead) {
            std::string bytes = "From a\n" + std::string(lead, 'x') + "\n" + empty + "From b\nFrom c\n\nFrom d\n";
            std::vector<uint64_t> expected = model_starts(bytes);
            ASSERT_EQ(expected.size(), 3u);
            for (size_t edge = 1; edge < bytes.size(); ++edge) {
                MboxScan scan;
                std::vector<uint64_t> starts;
                uint64_t start = 0;
                std::string first = bytes.substr(0, edge);
                std::string second = bytes.substr(edge);
                while (mbox_next_start(scan, first, 0, start)) starts.push_back(start);
                while (mbox_next_start(scan, second, edge, start)) starts.push_back(start);
                ASSERT_EQ(starts, expected) << "lead " << lead << " edge " << edge;
            }
        }
    }
}

TEST(MboxScan, TakesOnlyTheNextBlockOrTheSameAgain) {
    const std::string first = "From a\n\nFrom b\n";
    const std::string second = "x\n\nFrom c\n";
    MboxScan scan;
    uint64_t start = 0;
    ASSERT_TRUE(mbox_next_start(scan, first, 0, start));
    EXPECT_EQ(start, 0u);
    EXPECT_FALSE(mbox_next_start(scan, second, first.size() + 1, start)) << "a gap";
    EXPECT_FALSE(mbox_next_start(scan, second, 1, start)) << "an overlap";
    ASSERT_TRUE(mbox_next_start(scan, first, 0, start));
    EXPECT_EQ(start, 8u);
    EXPECT_FALSE(mbox_next_start(scan, first, 0, start));
    EXPECT_FALSE(mbox_next_start(scan, first, 0, start));
    ASSERT_TRUE(mbox_next_start(scan, second, first.size(), start));
    EXPECT_EQ(start, first.size() + 3);
}

// Text made of the pieces that matter, long enough for the vector steps.
std::string random_text(std::mt19937& random, size_t pieces) {
    static const char* const kPieces[] = {"\n",    "\n",   "\n", "\r\n",    "\r",     "From ",
                                          "From ", "From", ">",  ">>From ", ">From ", "x",
                                          "word ", "\x1a", " ",  "F",       "\n\n",   "\n\r\n"};
    std::string text = random() % 2 == 0 ? "From " : "";
    for (size_t k = 0; k < pieces; ++k) text += kPieces[random() % std::size(kPieces)];
    return text;
}

TEST(MboxScan, AgreesWithModelOnRandomFiles) {
    std::mt19937 random(20260102);
    for (int round = 0; round < 200; ++round) {
        std::string bytes = random_text(random, random() % 600);
        std::vector<uint64_t> expected = model_starts(bytes);
        for (size_t block : {bytes.size() + 1, size_t{1}, size_t{5}, size_t{31}, size_t{64}, 1 + random() % 300})
            ASSERT_EQ(scan_blocks(bytes, block), expected) << "round " << round << " block " << block;
    }
}

TEST(MboxUnquote, OneQuoteLessAtLineStarts) {
    struct {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"one quote", ">From x\n", "From x\n"},
        {"two quotes", ">>From x\n", ">From x\n"},
        {"many quotes", ">>>>>>>>From x", ">>>>>>>From x"},
        {"every such line", "a\n>From x\n>>From y\n\n>From z\n", "a\nFrom x\n>From y\n\nFrom z\n"},
        {"at the end", "a\n>From ", "a\nFrom "},
        {"CR LF lines", "a\r\n>From x\r\n", "a\r\nFrom x\r\n"},
        {"quote and blank", "> From x\n", "> From x\n"},
        {"no blank", ">From\n>Fro\n>From\t\n>From", ">From\n>Fro\n>From\t\n>From"},
        {"only quotes", ">\n>>\n>>>", ">\n>>\n>>>"},
        {"other text between", ">>x>From y\n> >From z\n", ">>x>From y\n> >From z\n"},
        {"not at a line start", "a>From x\n a\n >From y\n", "a>From x\n a\n >From y\n"},
        {"a lone CR ends no line", "a\r>From x\n", "a\r>From x\n"},
        {"byte 26 ends nothing", "\x1a>From x\n\x1a\n>From y\n", "\x1a>From x\n\x1a\nFrom y\n"},
        {"From lines stay", "From x\n\nFrom y\n", "From x\n\nFrom y\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mbox_unquote(c.in), c.out);
        EXPECT_EQ(mbox_model_unquote(c.in), c.out);
        for (size_t block = 1; block <= c.in.size(); ++block) EXPECT_EQ(unquote_blocks(c.in, block), c.out) << block;
    }
}

TEST(MboxUnquote, NextBlockGoesOnInTheLine) {
    // Nothing held: the next block begins inside a line or at a line start.
    MboxUnquote state;
    size_t held = 0;
    std::string a = "x";
    EXPECT_EQ(mbox_unquote_block(state, a.data(), a.size(), false, held), 1u);
    std::string b = ">From y\n";
    EXPECT_EQ(mbox_unquote_block(state, b.data(), b.size(), false, held), b.size());
    std::string c = ">From z";
    EXPECT_EQ(mbox_unquote_block(state, c.data(), c.size(), true, held), c.size() - 1);
    EXPECT_EQ(c.substr(0, c.size() - 1), "From z");
    // Held bytes lie right after the final ones.
    MboxUnquote fresh;
    std::string d = "ab\n>>>Fro";
    size_t done = mbox_unquote_block(fresh, d.data(), d.size(), false, held);
    EXPECT_EQ(d.substr(0, done), "ab\n>>");
    EXPECT_EQ(d.substr(done, held), ">Fro");
}

TEST(MboxUnquote, AgreesWithModelOnRandomMessages) {
    std::mt19937 random(20260103);
    for (int round = 0; round < 200; ++round) {
        std::string message = random_text(random, random() % 600);
        std::string expected = mbox_model_unquote(message);
        ASSERT_EQ(mbox_unquote(message), expected) << "round " << round;
        for (size_t block : {size_t{1}, size_t{4}, size_t{33}, 1 + random() % 300})
            ASSERT_EQ(unquote_blocks(message, block), expected) << "round " << round << " block " << block;
    }
}

constexpr const char* kPython = "/usr/bin/python3";

// Runs `argv` and waits for it; returns its exit code, or -1.
int run_tool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A tool missing from the machine skips the test, and fails it under CI.
#define REQUIRE_TOOL(path, package)                                                              \
    if (::access(path, X_OK) != 0) {                                                             \
        const std::string why = std::string(path) + " is missing: apt-get install " + (package); \
        if (std::getenv("CI") != nullptr) FAIL() << why;                                         \
        GTEST_SKIP() << why;                                                                     \
    }

// Runs the generator tests/tools/`script` for line ends `ends` and checks the
// mailbox it wrote against the messages and bodies it wrote beside it.
void expect_cut_as_written(const char* script, const char* ends) {
    SCOPED_TRACE(std::string(script) + " " + ends);
    ScratchDir dir;
    ASSERT_EQ(run_tool({kPython, std::string(ZEMA_SOURCE_DIR) + "/tests/tools/" + script, dir.path, ends}), 0);
    const std::string box = read_file(dir.file("box.mbox"));
    std::vector<std::string> messages;
    for (size_t k = 1; file_exists_at(dir.file("msg." + std::to_string(k))); ++k)
        messages.push_back(read_file(dir.file("msg." + std::to_string(k))));
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_TRUE(is_mbox_start(box));
    for (size_t block : {box.size(), size_t{4096}, size_t{7}})
        EXPECT_EQ(cut(box, scan_blocks(box, block)), messages) << "blocks of " << block;
    for (size_t k = 0; k < messages.size(); ++k) {
        SCOPED_TRACE("message " + std::to_string(k + 1));
        const std::string body = read_file(dir.file("body." + std::to_string(k + 1)));
        const std::string& message = messages[k];
        EXPECT_EQ(message.find("\nFrom "), std::string::npos) << "the tool left a From line unquoted";
        EXPECT_NE(mbox_unquote(message).find(body), std::string::npos) << message;
    }
}

TEST(MboxTools, PythonMailboxModule) {
    REQUIRE_TOOL(kPython, "python3");
    expect_cut_as_written("python_mbox.py", "lf");
    expect_cut_as_written("python_mbox.py", "crlf");
}

TEST(MboxTools, Formail) {
    REQUIRE_TOOL(kPython, "python3");
    REQUIRE_TOOL("/usr/bin/formail", "procmail");
    expect_cut_as_written("formail_mbox.py", "lf");
    expect_cut_as_written("formail_mbox.py", "crlf");
}

// A stream's unquoting of a mailbox message gives what the whole-message form gives,
// wherever the reader's block edge falls, read from the file or from memory.
TEST(StreamRange, UnquotesMailboxMessages) {
    ScratchDir dir;
    for (size_t edge : {STREAM_READ_BLOCK - 7, STREAM_READ_BLOCK - 5, STREAM_READ_BLOCK - 3, STREAM_READ_BLOCK - 1,
                        STREAM_READ_BLOCK, STREAM_READ_BLOCK + 2}) {
        SCOPED_TRACE(edge);
        std::string message = "From a@b Sat\nSubject: x\n\n";
        while (message.size() + 60 < edge) message += std::string(59, 'q') + "\n";
        message += std::string(edge - message.size() - 1, 'z') + "\n>>From here\n>From there\n> From not\n>Fro\n";
        const std::string prefix = "From first\n\n";
        write_file(dir.file("box"), prefix + message + "From next\n");
        std::string expected = mbox_unquote(message);
        for (const char* mode : {"rb", "rt"}) {
            StreamSlot s = stream_open_range(dir.file("box"), prefix.size(), message.size(), mode);
            ASSERT_TRUE(s);
            stream_unquote(*s);
            std::string got;
            std::string_view line;
            bool newline = false;
            while (stream_read_line(*s, 200, line, newline)) got += std::string(line) + (newline ? "\n" : "");
            EXPECT_EQ(got, expected) << mode;
        }
        auto bytes = std::make_shared<char[]>(message.size());
        std::memcpy(bytes.get(), message.data(), message.size());
        StreamSlot s = stream_from_read(-1, FileId{}, 0, message.size(), bytes, message.size(), "rb");
        stream_unquote(*s);
        EXPECT_EQ(stream_peek(*s, message.size()), expected);
        EXPECT_EQ(std::string_view(bytes.get(), message.size()), message) << "the bytes read ahead stay as read";
    }
}

}  // namespace
