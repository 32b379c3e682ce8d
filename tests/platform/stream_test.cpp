// Streams: guards against text reads that lose or keep the wrong CR, read
// past a Ctrl-Z, split or join lines wrongly at the block buffer's edge or at
// the length limit, or change the bytes they buffer; against raw reads that
// change a byte; against writes that change bytes; against write failures
// reported as success; and against a write open that reuses an existing file
// or follows a link.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/stream.h"
#include "support/program.h"

namespace {

// The tests below place CR LF pairs and Ctrl-Z by this value, so they reach the real edge only
// while it equals the stream's own buffer size.
constexpr size_t kBlock = 128 * 1024;  // the read buffer's size

// What a text read must deliver: everything before the first Ctrl-Z, with
// each CR that stands right before an LF dropped.
std::string translate(std::string_view raw) {
    // The cut at Ctrl-Z comes before any CR is dropped: in "ab\r\x1a\n" the CR is then the last
    // character, has no LF after it, and stays. Without a Ctrl-Z, find gives npos and the whole
    // text is kept.
    raw = raw.substr(0, raw.find('\x1a'));
    std::string text;
    // Looks at one following character only, so of "x\r\r\n" the first CR sees another CR and
    // stays, and the second goes, giving "x\r\n".
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
    return text;
}

// Lines as a reader with `limit` must cut them: at most limit - 1 characters,
// ending after a newline that comes within that count.
std::vector<std::string> split(const std::string& text, size_t limit) {
    std::vector<std::string> lines;
    // The limit must not be 1: the piece would then be 0 characters long and the loop would never
    // move on.
    for (size_t at = 0; at < text.size();) {
        size_t take = std::min(limit - 1, text.size() - at);
        size_t nl = text.find('\n', at);
        // A newline counts towards the limit. With limit 5, "abc\n" has its newline at 3, below 4,
        // and goes out whole; "abcd\n" has it at 4, so "abcd" goes out first and "\n" becomes a
        // piece of its own.
        if (nl != std::string::npos && nl - at < take) take = nl - at + 1;
        lines.push_back(text.substr(at, take));
        at += take;
    }
    return lines;
}

// Reads to the end and puts back the newline that stream_read_line reports by flag, so that the
// result compares directly with split(). An open that fails is noted with ADD_FAILURE, as the
// fatal ASSERT macros cannot be used in a function that returns a value.
std::vector<std::string> read_lines(const std::string& path, size_t limit) {
    std::vector<std::string> lines;
    StreamSlot s = stream_open(path, "rt");
    if (!s) {
        ADD_FAILURE() << "cannot open " << path;
        return lines;
    }
    std::string_view line;
    bool newline = false;
    while (stream_read_line(*s, limit, line, newline)) {
        lines.emplace_back(line);
        if (newline) lines.back() += '\n';
    }
    // The end must be lasting: one more call after the first false has to give false again.
    EXPECT_FALSE(stream_read_line(*s, limit, line, newline));
    stream_close(s);
    return lines;
}

// Joins reads of at most `chunk` bytes until one gives 0, then checks that the next gives 0 as
// well. The sizes of the single reads are not checked, only the bytes they add up to.
std::string read_blocks(const std::string& path, size_t chunk, const char* mode = "rb") {
    std::string text;
    StreamSlot s = stream_open(path, mode);
    if (!s) {
        ADD_FAILURE() << "cannot open " << path;
        return text;
    }
    std::vector<char> buf(chunk);
    while (size_t got = stream_read(*s, buf.data(), chunk)) text.append(buf.data(), got);
    EXPECT_EQ(stream_read(*s, buf.data(), chunk), 0u);
    stream_close(s);
    return text;
}

TEST(StreamRead, TextLines) {
    // Ctrl-Z is written in octal where a letter from a to f follows, because a hex escape would
    // swallow that letter as a further digit.
    struct {
        const char* what;
        std::string raw;
        size_t limit;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF becomes LF", "a\r\nb\n", 80, {"a\n", "b\n"}},
        {"lone CR stays", "lone\rcr\n", 80, {"lone\rcr\n"}},
        {"CR at the end stays", "end\r", 80, {"end\r"}},
        {"only the CR before the LF goes", "x\r\r\n", 80, {"x\r\n"}},
        {"last line without newline", "one\nlast", 80, {"one\n", "last"}},
        {"Ctrl-Z ends the file", std::string("a\n\032after\n"), 80, {"a\n"}},
        {"Ctrl-Z inside a line", std::string("ab\032cd\n"), 80, {"ab"}},
        {"Ctrl-Z between CR and LF", std::string("ab\r\x1a\n"), 80, {"ab\r"}},
        {"Ctrl-Z first", std::string("\032x\n"), 80, {}},
        {"empty file", "", 80, {}},
        {"empty lines", "\n\r\n\n", 80, {"\n", "\n", "\n"}},
        {"long line in pieces", "abcdefghij\n", 5, {"abcd", "efgh", "ij\n"}},
        {"newline just fits", "abc\n", 5, {"abc\n"}},
        {"newline just beyond", "abcd\n", 5, {"abcd", "\n"}},
        {"CR LF just fits", "abc\r\n", 5, {"abc\n"}},
        {"CR LF just beyond", "abcd\r\n", 5, {"abcd", "\n"}},
        {"piece ends on lone CR", "abc\r\r\n", 5, {"abc\r", "\n"}},
        {"bytes above 127", "\xff\xe9\x80\n", 80, {"\xff\xe9\x80\n"}},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("in"), c.raw);
        EXPECT_EQ(read_lines(dir.file("in"), c.limit), c.lines);
        // The same file must also come back byte for byte in raw mode; chunks of 3 make some CR LF
        // pairs fall across two reads.
        EXPECT_EQ(read_blocks(dir.file("in"), 3), c.raw);
    }
}

TEST(StreamRead, CrLfAcrossTheBlockEdge) {
    ScratchDir dir;
    // The first read of a file is shorter than a block: its edge too.
    for (size_t cr_at : {STREAM_FIRST_READ - 1, STREAM_FIRST_READ, kBlock - 2, kBlock - 1, kBlock, 2 * kBlock - 1}) {
        SCOPED_TRACE(cr_at);
        std::string raw;
        while (raw.size() + 100 < cr_at) raw += std::string(98, 'z') + "\n";
        // Pads with 'y' so that the CR stands exactly at offset cr_at. For kBlock - 1 = 131071,
        // the loop stops after 1323 lines of 99 bytes, 130977 in all, and 94 more bytes put the CR
        // at 131071 and its LF at 131072. Each line stays shorter than the limit of 200, so the
        // length limit cuts nothing here.
        raw += std::string(cr_at - raw.size(), 'y') + "\r\nnext\r\n";
        write_file(dir.file("in"), raw);
        std::string text = translate(raw);
        EXPECT_EQ(read_lines(dir.file("in"), 200), split(text, 200));
        EXPECT_EQ(read_blocks(dir.file("in"), 20000), raw);
        EXPECT_EQ(read_blocks(dir.file("in"), 1), raw);
    }
}

TEST(StreamRead, AgreesWithModelOnRandomFiles) {
    // The fixed seed gives the same files on every run, so a failing round can be repeated. One
    // more or one fewer draw changes all that comes after it.
    std::mt19937 random(20260101);
    const char alphabet[] = "aaaaaaaaaaaaaaaaaaab\r\r\n\n\n";
    ScratchDir dir;
    for (int round = 0; round < 120; ++round) {
        // Every tenth round spans several blocks, at least 393216 bytes; the others stay below
        // 3000 and may be empty.
        size_t size = round % 10 == 0 ? 3 * kBlock + random() % 5000 : random() % 3000;
        std::string raw(size, 'a');
        // The alphabet's closing NUL is left out of the draw by the - 1.
        for (char& c : raw) c = alphabet[random() % (sizeof alphabet - 1)];
        // An empty file is skipped, since the remainder by a size of 0 is undefined. Rounds 10 and
        // 80 are both large and given a Ctrl-Z, so the mark can also fall beyond the first block.
        if (round % 7 == 3 && size > 0) raw[random() % size] = '\x1a';
        // Starts at 2, the smallest limit at which split() still moves forward.
        size_t limit = 2 + random() % 300;
        size_t chunk = 1 + random() % 30000;
        SCOPED_TRACE("round " + std::to_string(round) + " limit " + std::to_string(limit) + " chunk " +
                     std::to_string(chunk));
        write_file(dir.file("in"), raw);
        std::string text = translate(raw);
        EXPECT_EQ(read_lines(dir.file("in"), limit), split(text, limit));
        EXPECT_EQ(read_blocks(dir.file("in"), chunk), raw);
    }
}

TEST(StreamRead, LinesLeaveTheBufferAsRead) {
    // A buffer that served text lines may still serve a byte-for-byte copy.
    const std::string raw = "one\r\ntwo\r\n\r\nlone\rcr\r\n";
    ScratchDir dir;
    write_file(dir.file("in"), raw);
    StreamSlot s = stream_open(dir.file("in"), "rt");
    ASSERT_TRUE(s);
    std::string_view line;
    bool newline = false;
    // Drains the file as text first. If the CRs were dropped by shifting bytes within the buffer,
    // the raw look below would find the shifted bytes.
    while (stream_read_line(*s, 200, line, newline)) {}
    stream_rewind(*s, "rb");  // over the bytes it holds, as they stand
    EXPECT_EQ(stream_peek(*s, raw.size()), raw);
}

TEST(StreamRead, RawReadsKeepCrAndWhatFollowsCtrlZ) {
    const std::string raw = "a\r\nb\x1a\r\nafter\x1a\n";
    ScratchDir dir;
    write_file(dir.file("in"), raw);
    EXPECT_EQ(read_blocks(dir.file("in"), 4, "rb"), raw);
    // Block reads in text mode stop at the Ctrl-Z but keep the CR before the LF; only reading by
    // lines drops it. So this result is not what translate() gives.
    EXPECT_EQ(read_blocks(dir.file("in"), 4, "rt"), "a\r\nb");
}

// A stream looked at again from its top, as the analysis looks at an
// article: raw, then as text, then raw again. The text ends at the first
// Ctrl-Z wherever it stands (near the top, near the end of the first read,
// beyond it), and the raw looks give every byte; also over a first block
// that another thread read.
TEST(StreamRewind, TextEndsAtCtrlZAndRawGivesEveryByte) {
    ScratchDir dir;
    std::string lines;
    for (int i = 0; lines.size() < 3 * kBlock; ++i) lines += "line " + std::to_string(i) + "\r\n";
    for (size_t z : {size_t{101}, STREAM_FIRST_READ - 1, STREAM_FIRST_READ + 5, 2 * kBlock}) {
        SCOPED_TRACE(z);
        std::string raw = lines;
        raw[z] = '\x1a';
        write_file(dir.file("in"), raw);
        for (bool ahead : {false, true}) {
            SCOPED_TRACE(ahead ? "first block read ahead" : "opened");
            StreamSlot s;
            if (ahead) {
                int fd = ::open(dir.file("in").c_str(), O_RDONLY);
                auto head = std::make_shared<char[]>(STREAM_FIRST_READ);
                // The head is copied from memory, so the descriptor still stands at offset 0, and
                // the stream has to find by itself that the file goes on at STREAM_FIRST_READ.
                std::memcpy(head.get(), raw.data(), STREAM_FIRST_READ);
                s = stream_from_read(fd, FileId{}, 0, raw.size(), head, STREAM_FIRST_READ, "rb");
            } else {
                s = stream_open(dir.file("in"), "rb");
            }
            ASSERT_TRUE(s);
            // A peek may show more than was asked for, hence the substr.
            EXPECT_EQ(stream_peek(*s, 5).substr(0, 5), raw.substr(0, 5));
            // Each mode comes twice, so a text look that stopped at the Ctrl-Z is followed by a
            // raw one that must pass it, and the other way round.
            for (const char* mode : {"rt", "rb", "rt", "rb"}) {
                stream_rewind(*s, mode);
                std::string got;
                std::string_view line;
                bool newline = false;
                while (stream_read_line(*s, 4096, line, newline)) got.append(line).append(newline ? "\n" : "");
                const std::string expected = mode[1] == 't' ? translate(raw) : raw;
                EXPECT_EQ(got.size(), expected.size()) << mode;
                // Compared as a bool so that a mismatch does not print two texts of several
                // hundred thousand characters.
                EXPECT_TRUE(got == expected) << mode;
            }
            stream_close(s);
        }
    }
}

// A range of a file reads as a file of its own; one that no longer fits fails.
TEST(StreamRange, ReadsOnlyItsBytes) {
    ScratchDir dir;
    std::string raw;
    for (int i = 0; i < 5000; ++i) raw += "line " + std::to_string(i) + "\r\n";
    write_file(dir.file("box"), raw);
    for (auto [offset, length] : {std::pair<size_t, size_t>{0, raw.size()}, {7, 0}, {100, 200000 - 100}, {3, 10}}) {
        // Cuts the third range to the file's end: the file has 53890 bytes, so from offset 100 the
        // length becomes 53790. The range {7, 0} stays empty and must still open, then give
        // nothing.
        if (offset + length > raw.size()) length = raw.size() - offset;
        SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(length));
        StreamSlot s = stream_open_range(dir.file("box"), offset, length, "rb");
        ASSERT_TRUE(s);
        std::string got;
        char block[777];
        while (size_t n = stream_read(*s, block, sizeof block)) got.append(block, n);
        EXPECT_EQ(got, raw.substr(offset, length));
    }
    // Cleared first, so that the ERANGE below can only come from the open that follows. That range
    // ends one byte past the file.
    errno = 0;
    EXPECT_FALSE(stream_open_range(dir.file("box"), raw.size() - 5, 6, "rb"));
    EXPECT_EQ(errno, ERANGE);
    // An offset beyond the end fails even for an empty range.
    EXPECT_FALSE(stream_open_range(dir.file("box"), raw.size() + 1, 0, "rb"));
}

TEST(StreamWrite, BytesArriveUnchanged) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    all += "\r\n\n\r\x1a" + std::string(40000, 'q') + "end";
    ScratchDir dir;
    // Both modes must write the same bytes: "w" turns no LF into CR LF. The mode also serves as
    // the file's name, as a write open needs a name not yet taken.
    for (const char* mode : {"wb", "w"}) {
        SCOPED_TRACE(mode);
        std::string path = dir.file(mode);
        StreamSlot s = stream_open(path, mode);
        ASSERT_TRUE(s);
        EXPECT_TRUE(stream_write(*s, all.substr(0, 10)));
        EXPECT_TRUE(stream_write(*s, all.substr(10)));
        EXPECT_EQ(stream_close(s), 0);
        EXPECT_FALSE(s);
        EXPECT_EQ(read_file(path), all);
    }
}

TEST(StreamWrite, CallerBuffer) {
    ScratchDir dir;
    // Declared before the stream, so it is destroyed after it and outlives it even when an ASSERT
    // leaves the test early.
    char buffer[16];
    StreamSlot s = stream_open(dir.file("out"), "wb");
    ASSERT_TRUE(s);
    stream_set_buffer(*s, buffer, sizeof buffer);
    std::string expected;
    // Piece lengths from 1 to 40 pass below, at and above the buffer's 16 bytes, and fill it to
    // varying levels before the next piece comes.
    for (size_t n = 1; n <= 40; ++n) {
        std::string piece(n, static_cast<char>('a' + n % 26));
        EXPECT_TRUE(stream_write(*s, piece));
        expected += piece;
    }
    EXPECT_TRUE(stream_flush(*s));
    // Read while the stream is still open: after a flush the file must already hold everything,
    // and the stream must still take more.
    EXPECT_EQ(read_file(dir.file("out")), expected);
    EXPECT_TRUE(stream_write(*s, "tail"));
    EXPECT_EQ(stream_close(s), 0);
    EXPECT_EQ(read_file(dir.file("out")), expected + "tail");
}

// Files of this process may grow to `bytes` only, while the guard lives.
struct FileSizeLimit {
    struct rlimit saved {};
    void (*saved_handler)(int);
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process; with it ignored, a write beyond the limit fails
        // with an error that the stream can report.
        saved_handler = ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard one stays, since a process without privileges
        // could not raise it again in the destructor.
        rlimit small{bytes, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, saved_handler);
    }
};

TEST(StreamWrite, EveryFailureIsReported) {
    ScratchDir dir;
    FileSizeLimit limit(1000);
    {
        SCOPED_TRACE("held bytes fail at close");
        StreamSlot s = stream_open(dir.file("a"), "wb");
        ASSERT_TRUE(s);
        // The 2000 bytes exceed the limit of 1000 but are only held in the buffer, so the write
        // still succeeds and the failure must come out at close.
        EXPECT_TRUE(stream_write(*s, std::string(2000, 'x')));
        EXPECT_EQ(stream_close(s), 1);
        EXPECT_FALSE(s);
    }
    {
        SCOPED_TRACE("a write larger than the buffer fails at once, and so does every later one");
        StreamSlot s = stream_open(dir.file("b"), "w");
        ASSERT_TRUE(s);
        EXPECT_FALSE(stream_write(*s, std::string(100000, 'x')));
        // One byte would fit in the buffer, yet it is refused: a stream that has failed once stays
        // failed, through flush and close.
        EXPECT_FALSE(stream_write(*s, "x"));
        EXPECT_FALSE(stream_flush(*s));
        EXPECT_EQ(stream_close(s), 1);
    }
    {
        SCOPED_TRACE("small writes fail when the caller's buffer is flushed");
        char buffer[100];
        StreamSlot s = stream_open(dir.file("c"), "wb");
        ASSERT_TRUE(s);
        stream_set_buffer(*s, buffer, sizeof buffer);
        bool all_ok = true;
        // The limit is reached after 20 pieces and the buffer can hold back two more, so a failure
        // must show well before the 40th.
        for (int i = 0; i < 40 && all_ok; ++i) all_ok = stream_write(*s, std::string(50, 'x'));
        EXPECT_FALSE(all_ok);
        EXPECT_EQ(stream_close(s), 1);
    }
    {
        SCOPED_TRACE("a write that just fits succeeds");
        StreamSlot s = stream_open(dir.file("d"), "wb");
        ASSERT_TRUE(s);
        EXPECT_TRUE(stream_write(*s, std::string(1000, 'x')));
        EXPECT_EQ(stream_close(s), 0);
    }
}

TEST(StreamOpen, WriteCreatesNewFilesOnly) {
    ScratchDir dir;
    write_file(dir.file("target"), "keep");
    ASSERT_EQ(::symlink("target", dir.file("link").c_str()), 0);
    // A link's relative target is looked up in the link's own folder, so an open that followed
    // this one would create "nowhere" in the scratch folder, which the last check looks for.
    ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    for (const char* name : {"target", "link", "dangling", "folder"}) {
        for (const char* mode : {"w", "wb"}) {
            SCOPED_TRACE(std::string(name) + " " + mode);
            EXPECT_FALSE(stream_open(dir.file(name), mode));
        }
    }
    EXPECT_EQ(read_file(dir.file("target")), "keep");
    EXPECT_FALSE(file_exists_at(dir.file("nowhere")));
}

TEST(StreamOpen, NewFileModeIsUmaskOnly) {
    ScratchDir dir;
    for (mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        // The umask belongs to the whole process, so it is put back right after the open, before
        // an ASSERT can leave the test.
        mode_t saved = ::umask(mask);
        std::string path = dir.file("f" + std::to_string(mask));
        StreamSlot s = stream_open(path, "wb");
        ::umask(saved);
        ASSERT_TRUE(s);
        stream_close(s);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // For example, 0666 with mask 022 gives 0644, and with 077 gives 0600.
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

TEST(StreamOpen, ReadTakesRegularFilesOnly) {
    ScratchDir dir;
    write_file(dir.file("file"), "data\n");
    ASSERT_EQ(::symlink("file", dir.file("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);  // opening it must not wait for a writer
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    // Reading follows a link to a regular file, unlike the write open above.
    EXPECT_EQ(read_blocks(dir.file("link"), 100, "rt"), "data\n");
    for (const std::string& path :
         {dir.file("fifo"), dir.file("folder"), dir.file("missing"), std::string("/dev/null")})
        EXPECT_FALSE(stream_open(path, "r")) << path;
}

TEST(StreamClose, EmptySlotIsNoFailure) {
    StreamSlot empty;
    // A slot that holds no stream can be closed without a check first, and counts as success.
    EXPECT_EQ(stream_close(empty), 0);
}

}  // namespace
