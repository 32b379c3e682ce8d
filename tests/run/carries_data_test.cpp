// Which messages of a mailbox carry encoded data: guards against a discussion
// message taken for a part (also at /r1 and /r2, and with the mailbox's own
// "From " line, which at /r2 may look like a short data line), a part taken
// for discussion (a short last part holding only its last data line and
// "end"; with /h a BinHex part, or a first part of only the start line),
// line ends other than LF missed, a NUL not ending what is judged, a line
// longer than the reader's buffer, and a stream that differs from the bytes
// in memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "binhex/format.h"
#include "console/flags.h"
#include "run/formats.h"
#include "support/program.h"
#include "yenc/format.h"

namespace {

// The switches /y and /h.
const uint64_t kYenc = format_option(YENC_FORMAT);
const uint64_t kBinhex = format_option(BINHEX_FORMAT);

// Judged from memory, and from a range of a file read through the stream's
// buffer; both must agree.
bool from_stream(const std::string& message, bool skip_envelope) {
    auto bytes = std::make_shared<char[]>(message.size() + 1);
    message.copy(bytes.get(), message.size());
    StreamSlot s = stream_from_read(-1, FileId{}, 0, message.size(), bytes, message.size(), "rb");
    bool in_memory = carries_encoded_data(*s, skip_envelope);
    ScratchDir dir;
    write_file(dir.file("box"), "From first\n\n" + message);
    StreamSlot range = stream_open_range(dir.file("box"), 12, message.size(), "rb");
    EXPECT_TRUE(range);
    EXPECT_EQ(carries_encoded_data(*range, skip_envelope), in_memory);
    return in_memory;
}

TEST(MailboxData, LinesThatCarryEncodedData) {
    const std::string envelope = "From poster1@example.org  Thu Dec 24 06:22:16 2026\n";
    const std::string talk = "Subject: hello\n\nJust some words here.\nAnd more of them.\n";
    struct Case {
        const char* what;
        std::string message;
        uint64_t options;
        bool carries;
    } cases[] = {
        {"discussion", envelope + talk, 0, false},
        {"discussion at /r1", envelope + talk, OPT_RELAX_FULL, false},
        {"discussion at /r2", envelope + talk, OPT_RELAX_FULL | OPT_RELAX_LAST, false},
        {"a begin line", envelope + talk + "begin 644 x\n", 0, true},
        {"begin without its blank", envelope + talk + "beginning\n", 0, false},
        {"the end line alone", envelope + "\nend\n", 0, true},
        {"end with more", envelope + "\nend \n", 0, false},
        {"a short last part", envelope + "\n#86)C\nend\n", 0, true},
        {"a full data line", envelope + "\nM" + std::string(60, '!') + "\n", 0, true},
        {"a data line ended by a lone CR", envelope + "\r\n#86)C\rtext\r\n", 0, true},
        {"a NUL ends what is judged", envelope + "\nend" + std::string(1, '\0') + "junk\n", 0, true},
        {"a line of text that /r2 takes as data", envelope + "\n" + std::string("F") + std::string(50, 'x') + "\n",
         OPT_RELAX_FULL | OPT_RELAX_LAST, true},
        {"=ybegin without /y", envelope + "\n=ybegin line=128 size=1 name=a\n", 0, false},
        {"=ybegin with /y", envelope + "\n=ybegin line=128 size=1 name=a\n", kYenc, true},
        {"a BinHex line without /h", envelope + "\n" + std::string(64, 'a') + "\n", 0, false},
        {"a BinHex line with /h", envelope + "\n" + std::string(64, 'a') + " \t\r\n", kBinhex, true},
        {"the last BinHex line with /h", envelope + "\nab!:\n", kBinhex, true},
        {"separators with /h", envelope + "\n--\n*****\n", kBinhex, false},
        // A first part may hold only the start line.
        {"a start line with /h", envelope + "\n--\n*****\n(This file must be converted with BinHex 4.0)\r\n", kBinhex,
         true},
        {"a start line without /h", envelope + "\n(This file must be converted with BinHex 4.0)\n", 0, false},
        {"a start line after a NUL", envelope + "\nx" + std::string(1, '\0') + "(This file must be converted\n",
         kBinhex, false},
        {"a separator that /r1 takes for a BinHex line", envelope + "\n" + std::string(40, '-') + "\n",
         kBinhex | OPT_RELAX_FULL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_options = c.options;
        EXPECT_EQ(from_stream(c.message, true), c.carries);
    }
    // The mailbox's own line, judged, looks like data at /r2.
    g_options = OPT_RELAX_FULL | OPT_RELAX_LAST;
    EXPECT_TRUE(carries_encoded_data(envelope + talk));
    EXPECT_TRUE(from_stream(envelope + talk, false));
    g_options = 0;
}

// Where the data begins is where the stream stands once the test passes: the
// start of the line that showed it, a line ended by a lone CR and one longer
// than the buffer included.
TEST(MailboxData, StreamStandsAtTheLineThatShowedTheData) {
    g_options = 0;
    const std::string long_line(STREAM_READ_BLOCK + 100, 'x');
    const std::string filler(STREAM_READ_BLOCK - 3, 'y');
    struct Case {
        const char* what;
        std::string before;  // the lines before the one that shows data
    } cases[] = {
        {"at the top", ""},
        {"after text", "From a\nSubject: x\n\nSome text.\r\n"},
        {"after a lone CR", "text\r"},
        {"after a line longer than the buffer", long_line + "\n"},
        {"in the next block", filler + "\n"},
    };
    const std::string data = "begin 644 x\nM" + std::string(60, '!') + "\nend\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir.file("a"), c.before + data);
        StreamSlot s = stream_open(dir.file("a"), "rb");
        ASSERT_TRUE(s);
        ASSERT_TRUE(carries_encoded_data(*s, false));
        std::string rest(data.size() + 1, '\0');
        rest.resize(stream_read(*s, rest.data(), rest.size()));
        EXPECT_EQ(rest, data);
    }
}

TEST(MailboxData, LinesLongerThanTheBuffer) {
    g_options = 0;
    const std::string envelope = "From a\n";
    const std::string long_line(STREAM_READ_BLOCK * 2 + 17, 'x');
    EXPECT_FALSE(from_stream(envelope + long_line + "\nmore text\n", true));
    EXPECT_TRUE(from_stream(envelope + long_line + "\nend\n", true));
    EXPECT_TRUE(from_stream(envelope + "begin 644 " + long_line + "\n", true));
}

}  // namespace
