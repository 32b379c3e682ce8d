// The whole program with /h over folders of BinHex posts. Guards against a
// decoded file that differs from what a real encoder posted (Debian's
// macutils binhex: empty, one byte, long runs of 0x00 and 0x90, hundreds of
// kilobytes, a resource fork; split into parts at line ends, LF and CR LF,
// under article names whose order says nothing of the part order); a
// failure missed, named wrongly or left with a file on disk (kept with /k
// only); an article lost, deleted by /d or copied more than once; a
// resource fork's file that does not follow the name made safe; text
// between parts taken for data; a BinHex post filed wrongly, and any change
// to a folder of uuencoded articles. What every format shares (names made
// safe, /d and /k, a full disk) is in every_format_test.cpp.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "binhex/encoder.h"
#include "support/articles.h"
#include "support/program.h"
#include "yenc/crc32.h"
#include "yenc/encoder.h"

namespace {

using namespace std::string_literals;

// This is what the program writes to wipe its current screen line: back to column one, 78 blanks
// over the old text, back again. The captured screen keeps these bytes, so each expected progress
// message has to begin with them.
const std::string kClear = "\r" + std::string(78, ' ') + "\r";
// This is only the first line of the message. The cases that expect it add a second line, "  Parts
// found: ...", that says which numbers are missing or repeated.
const std::string kWrongParts = "**ERROR** Too many or too few parts than expected.";
const std::string kNotEnded = "**ERROR** Decoding did not end properly.";

// Pads with zeros to four lower-case digits, as the report prints a CRC-16: 0x1f gives "001f". The
// buffer has room for the four digits of a 16-bit value and the closing NUL.
std::string hex4(unsigned crc) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", crc);
    return text;
}

// `eol` ends the header lines and the empty line after them, but the body is added as it is. A
// caller that wants CR LF throughout must pass a body that already has it. Callers such as
// shorten_line() rely on the four header lines and the empty line that stand before the body.
std::string with_headers(const std::string& subject, const std::string& body, const std::string& eol = "\n") {
    return "From: poster@example.org" + eol + "Newsgroups: comp.binaries.mac" + eol + "Subject: " + subject + eol +
           "Message-ID: <" + std::to_string(body.size()) + "@example.org>" + eol + eol + body;
}

// The names in folder `path`, sorted.
std::vector<std::string> names_in(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    // A folder that cannot be opened gives the same empty list as an empty folder, so a comparison
    // with names expected in it fails without a crash.
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // readdir() promises no order, and the tests compare this list with sorted ones.
    std::sort(names.begin(), names.end());
    return names;
}

// The search goes on one character behind the start of each match, so overlapping matches count
// too: "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// -- A real encoder ------------------------------------------------------------

bool macutils_missing() { return std::system("command -v binhex >/dev/null 2>&1") != 0; }

// This has to be a macro: FAIL() and GTEST_SKIP() return from the function they stand in, and
// inside a helper they would leave only the helper while the test ran on. Where CI is set, a
// missing encoder is a failure, so that the test cannot drop out there unnoticed; elsewhere it is
// a skip.
#define REQUIRE_MACUTILS()                                                             \
    do {                                                                               \
        if (macutils_missing()) {                                                      \
            const char* why = "needs macutils' binhex: sudo apt-get install macutils"; \
            if (std::getenv("CI") != nullptr) FAIL() << why;                           \
            GTEST_SKIP() << why;                                                       \
        }                                                                              \
    } while (0)

// Every file is BinHexed by macutils (as a data fork, or with -r as a
// resource fork), its text split at line ends into one to four parts saved
// with LF or CR LF under shuffled names, beside a uuencoded target; one run
// with /h must give every file back, each checked by both CRCs.
TEST(BinhexRealPosts, MacutilsThroughTheWholeProgram) {
    REQUIRE_MACUTILS();
    std::string runs;
    // The byte goes by k % 4 (0x90, NUL, 'z', 'A') and the length by k: 300 when 7 divides it,
    // else k % 5, which may be 0. So k = 7 adds 300 times 'A', k = 28 adds 300 times 0x90, and k =
    // 5 adds nothing. A BinHex run count is one byte, so a run of 300 needs more than one count,
    // and 0x90 is the run marker itself, which must be escaped in the data.
    for (size_t k = 1; k < 400; ++k) runs += std::string(k % 7 == 0 ? 300 : k % 5, "\x90\0zA"[k % 4]);
    // The position in this list matters: it picks the number of parts and the line ends below.
    // "fork" must stay last, since the check of fork.rsrc reads files.back().
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"one", "\x90"},
        {"zeros", std::string(5000, '\0')},
        {"nineties", std::string(5000, '\x90')},
        {"runs", runs},
        {"random", test_bytes(400000, 9)},
        {"text", "first line\nsecond line\n" + std::string(80, '-') + "\n"},
        {"fork", test_bytes(20000, 10)},  // with -r: a resource fork and an empty data fork
    };
    ScratchDir dir;
    // The originals and the encoder's output stay in this subfolder. In the folder of the run they
    // would have the names of the decoded files, and a decoder that wrote nothing could pass.
    ASSERT_EQ(::mkdir(dir.file("posts").c_str(), 0777), 0);
    // The fixed seed gives the same shuffled names on each run with the same standard library, so
    // a failure can be repeated.
    std::mt19937 rng(4);
    std::vector<std::string> names;
    // A hundred names are more than enough: eight files in one to four parts take at most 20.
    for (int i = 0; i < 100; ++i) names.push_back("art" + std::to_string(i) + ".txt");
    std::shuffle(names.begin(), names.end(), rng);
    size_t next_name = 0;
    size_t articles = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& [name, bytes] = files[i];
        write_file(dir.file("posts/" + name), bytes);
        const std::string option = name == "fork" ? "-r" : "-d";
        const std::string command =
            "cd '" + dir.file("posts") + "' && binhex " + option + " " + name + " >" + name + ".hqx";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string text = read_file(dir.file("posts/" + name + ".hqx"));
        // The files go through 1, 2, 3, 4, 1, ... parts, but a short post has too few lines for
        // that: a text of three lines gives 3 - 2 = 1 part whatever i says. The text needs at
        // least three lines, because the subtraction is unsigned.
        const size_t parts = std::min<size_t>(1 + i % 4, text_lines(text).size() - 2);
        // The line ends alternate from file to file, and the headers get the same ones as the
        // body. Files at an odd position, which ask for 2 or 4 parts, are saved with CR LF, the
        // others with LF.
        const std::string eol = i % 2 == 0 ? "\n" : "\r\n";
        const std::vector<std::string> bodies = split_at_lines(text, parts, eol);
        for (size_t k = 1; k <= parts; ++k, ++articles) {
            const std::string subject = name + ".hqx (" + std::to_string(k) + "/" + std::to_string(parts) + ")";
            // The shuffled file name tells nothing, so the number in the subject is the only thing
            // that puts the parts in order.
            write_file(dir.file(names[next_name++]), with_headers(subject, bodies[k - 1], eol));
        }
    }
    const std::string uu = test_bytes(3000, 11);
    write_file(dir.file("uu.txt"), article("uu.bin (1/1)", uu_lines("uu.bin", uu)));
    ++articles;

    ProgramRun run = run_batch(dir.path, {"*.txt", "/h", "/c"}, 120);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished " + std::to_string(articles) + " files successfully.\n"))
        << run.screen;
    const std::string report = read_file(dir.file("ZEMA.REP"));
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const bool fork = name == "fork";
        EXPECT_TRUE(read_file(dir.file(name)) == (fork ? "" : bytes)) << "the decoded data fork differs";
        // The report gives the data fork's CRC first and the resource fork's second, and a fork
        // without bytes shows as 0000. The post made with -r therefore has its CRC in second
        // place.
        const std::string crcs = fork ? "0000 " + hex4(binhex_test_crc(bytes)) : hex4(binhex_test_crc(bytes)) + " 0000";
        // The lines are searched for as one piece, which also checks their order: the End lines
        // come first and the line with the CRCs follows directly. For "fork" two files end,
        // because the empty data fork gets a file too.
        std::string end = "\n  End   of file \"" + name + "\".\n";
        if (fork) end += "  End   of file \"fork.rsrc\".\n";
        EXPECT_NE(report.find(end + "  Checked " + std::to_string(bytes.size()) + " bytes, CRC-16 " + crcs + ".\n"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find(fork ? "  BinHex type \"RSRC\", creator \"RSED\".\n"
                                   : "  BinHex type \"TEXT\", creator \"MACA\".\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(read_file(dir.file("fork.rsrc")) == files.back().second);
    EXPECT_EQ(read_file(dir.file("uu.bin")), uu);
}

// -- Small fixtures --------------------------------------------------------------

// fix.bin with a resource fork, in three parts: the data fork ends in part 2,
// the resource fork in part 3. Its creator shows the bytes outside 32 to 126.
BinhexFile fix_file() {
    BinhexFile f;
    f.name = "fix.bin";
    f.type = "APPL";
    // These are the four bytes 'F', 0x01, 'x' and 0xe9. The 'x' ends the escape before it because
    // it is no hex digit; a letter from a to f there would become part of the escape. The report
    // shows the creator as "F?x?".
    f.creator = "F\x01x\xe9";
    // The tests call fix_file() again wherever they need the expected bytes, so this must build
    // the same file each time. The forks differ in size and content, so that one written in place
    // of the other is noticed.
    f.data = test_bytes(2000, 5);
    f.resource = test_bytes(2500, 6);
    return f;
}

// The BinHex text `text` as `parts` articles.
std::vector<std::string> articles_from(const std::string& text, size_t parts = 3, const std::string& eol = "\n") {
    // The subject says fix.hqx while the header inside the post says fix.bin. A decoded file named
    // fix.bin thus shows that its name came from the BinHex header and not from the subject.
    std::vector<std::string> articles;
    const std::vector<std::string> bodies = split_at_lines(text, parts, eol);
    for (size_t k = 1; k <= parts; ++k)
        articles.push_back(
            with_headers("fix.hqx (" + std::to_string(k) + "/" + std::to_string(parts) + ")", bodies[k - 1], eol));
    return articles;
}

std::vector<std::string> articles_of(const BinhexFile& f, size_t parts = 3, const std::string& eol = "\n") {
    return articles_from(binhex_text(f), parts, eol);
}

// The header's CRC, as the stream stores it.
uint16_t header_crc(const BinhexFile& f) {
    const std::string stream = binhex_stream(f);
    // In front of the CRC stand the name's length (1 byte), the name, a version byte (1), type
    // (4), creator (4), flags (2) and the two fork lengths (4 each), which makes the name's size
    // plus 20. For "fix.bin" the CRC is at offsets 27 and 28, high byte first. Without the casts a
    // byte from 0x80 up would be sign-extended where char is signed and spoil the other half.
    return static_cast<uint16_t>(static_cast<unsigned char>(stream[f.name.size() + 20]) << 8 |
                                 static_cast<unsigned char>(stream[f.name.size() + 21]));
}

// Changes the first match only. A text without `from` fails the test and comes back unchanged, so
// a case cannot go on quietly with an article that was never spoiled.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Moves the last character of the third data line of part `k` (from 1) to
// the front of the fourth: no character is lost, but the third line holds
// 63. Returns that line's number in the article.
size_t shorten_line(std::vector<std::string>& a, size_t k) {
    std::string& text = a[k - 1];
    const size_t body = text.find("\n\n") + 2;
    // The innermost find() gives the end of the body's first line, the next one that of the
    // second, the outer one that of the third. These are data lines only if the body starts with
    // data, so `k` must be 2 or more: part 1 begins with the start line. The article must have LF
    // line ends.
    const size_t third_end = text.find('\n', text.find('\n', text.find('\n', body) + 1) + 1);
    const char moved = text[third_end - 1];
    text.erase(third_end - 1, 1);
    // After the erase the line end itself has moved to third_end - 1, so position third_end is the
    // front of the fourth line. In small: "AB\nCD" with the line end at 2 becomes "A\nCD" and then
    // "A\nBCD".
    text.insert(third_end, 1, moved);
    return static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(body), '\n')) + 3;
}

struct FailureCase {
    // The test's name is made from this text up to its first colon, so that piece must differ from
    // case to case: googletest refuses double names.
    const char* what;
    // Spoils the three articles of fix.bin (an empty one is left out) and
    // gives the message that must follow; `opened` lists the files made.
    std::function<std::string(std::vector<std::string>&)> spoil;
    // These files must be gone after a run without /k and still be there after one with it. An
    // empty list means that the target fails before it makes a file.
    std::vector<std::string> opened;
};

// googletest finds this by the argument's type and uses it in its messages; without it a case
// would be shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

// A failure met while still in the data fork leaves one file, one met after the resource fork was
// begun leaves two. Both lists must stay above kFailures, whose entries copy them while the file's
// constants are set up in order.
const std::vector<std::string> kData = {"fix.bin"};
const std::vector<std::string> kBoth = {"fix.bin", "fix.bin.rsrc"};

const FailureCase kFailures[] = {
    {"no start line",
     [](auto& a) {
         // The data lines stay, and they are enough to file the article as BinHex. So the target
         // is still decoded as BinHex and fails for its start line.
         a[0] = replaced(a[0], "(This file must be converted with BinHex 4.0)\n", "");
         return "**ERROR** BinHex part 1 has no start line.";
     },
     {}},
    {"the start line in a later part only",
     [](auto& a) {
         const std::string start = "(This file must be converted with BinHex 4.0)\n";
         a[0] = replaced(a[0], start, "");
         // The first "\n\n" is the end of the headers, so the line becomes the first of part 2's
         // body. A start line there does not make up for the one that part 1 lacks.
         a[1] = replaced(a[1], "\n\n", "\n\n" + start);
         return "**ERROR** BinHex part 1 has no start line.";
     },
     {}},
    {"a header CRC that does not match",
     [](auto& a) {
         BinhexFile f = fix_file();
         f.spoil_header_crc = true;
         // The CRC lies inside the packed characters, so the post is encoded anew and replaces all
         // three articles. The message gives the CRC worked out from the header first and the
         // stored one second, which differs in the lowest bit. No file is expected, since the
         // header is checked before one is opened.
         a = articles_of(f);
         return "**ERROR** BinHex header CRC is " + hex4(header_crc(fix_file())) + ", expected " +
                hex4(header_crc(fix_file()) ^ 1) + ".";
     },
     {}},
    {"a data fork CRC that does not match",
     [](auto& a) {
         BinhexFile f = fix_file();
         f.spoil_data_crc = true;
         a = articles_of(f);
         const uint16_t crc = binhex_test_crc(f.data);
         // The number worked out comes first, then the stored one with its lowest bit turned: 1a2b
         // would be followed by "expected 1a2a".
         return "**ERROR** BinHex data fork CRC is " + hex4(crc) + ", expected " + hex4(crc ^ 1) + ".";
     },
     kData},
    {"a resource fork CRC that does not match",
     [](auto& a) {
         BinhexFile f = fix_file();
         f.spoil_resource_crc = true;
         a = articles_of(f);
         const uint16_t crc = binhex_test_crc(f.resource);
         return "**ERROR** BinHex resource fork CRC is " + hex4(crc) + ", expected " + hex4(crc ^ 1) + ".";
     },
     kBoth},
    {"a closing colon inside the data fork",
     [](auto& a) {
         // Finds the end of the second data line of part 2 and puts the colon before its line end.
         // Part 2 begins within the data fork, so the resource fork's file has not been made yet.
         const size_t line = a[1].find('\n', a[1].find('\n', a[1].find("\n\n") + 2) + 1);
         a[1].insert(line, ":");
         return kNotEnded;
     },
     kData},
    {"a closing colon in the resource fork's CRC",
     [](auto& a) {
         const std::string chars = binhex_chars(binhex_run_length(binhex_stream(fix_file())));
         std::string text;
         // Each character carries six bits, the last one perhaps only two or four that count.
         // Three characters fewer take 14 to 18 bits from the stream, so the 16-bit CRC at its end
         // cannot be complete when the colon comes.
         for (const std::string& line : binhex_lines(chars.substr(0, chars.size() - 3))) text += line + "\n";
         a = articles_from(text);
         return kNotEnded;
     },
     kBoth},
    {"no closing colon by the end of the last part",
     [](auto& a) {
         // The last colon of the article is the closing one; those in the headers come before it.
         // The bytes of both forks are complete here, so it is the missing colon alone that fails
         // the target.
         a[2].erase(a[2].rfind(':'), 1);
         return kNotEnded;
     },
     kBoth},
    {"a data line of another length, strict checking",
     [](auto& a) { return "**ERROR** Error at line #" + std::to_string(shorten_line(a, 2)); }, kData},
    {"a missing part",
     [](auto& a) {
         // The emptied article is not written to disk by the test. Part 1 is still decoded before
         // the gap is met, which is why fix.bin has been opened.
         a[1].clear();
         return kWrongParts + "\n  Parts found: 1, 3 of 3; missing 2.";
     },
     kData},
    {"a repeated part without /s",
     [](auto& a) {
         // The copy goes in behind part 2, so the files are a1 to a4: a2 and a3 hold the same part
         // and a4 holds part 3. All numbers are found, and the repeat alone is the failure.
         a.insert(a.begin() + 2, a[1]);
         return kWrongParts + "\n  Parts found: 1-3 of 3; repeated 2.";
     },
     kBoth},
    {"fewer parts than announced: the part numbers come first",
     [](auto& a) {
         // Without part 3 the closing colon is missing as well, but the message about the part
         // numbers must win. The resource fork begins in part 2, so both files have been opened by
         // then.
         a[2].clear();
         return kWrongParts + "\n  Parts found: 1, 2 of 3; missing 3.";
     },
     kBoth},
};

class BinhexFailure : public ::testing::TestWithParam<FailureCase> {};

// Each failure fails its target at once with its message; the files it
// opened are removed (kept with /k); /d deletes nothing; every article is
// copied once, byte for byte.
TEST_P(BinhexFailure, FailsTheTargetRemovesItsFilesAndCopiesItsArticlesOnce) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "/k" : "without /k");
        ScratchDir dir;
        ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
        std::vector<std::string> articles = articles_of(fix_file());
        // The articles are built and spoiled anew for each pass, because `spoil` changes them in
        // place. The line end added here makes sure that the message stops where expected and has
        // nothing more behind it.
        const std::string message = GetParam().spoil(articles) + "\n";
        std::vector<std::string> names;
        for (size_t k = 0; k < articles.size(); ++k) {
            // A left-out part keeps its number free: without part 2 the files are a1.txt and
            // a3.txt.
            if (articles[k].empty()) continue;
            names.push_back("a" + std::to_string(k + 1) + ".txt");
            write_file(dir.file(names.back()), articles[k]);
        }
        std::vector<std::string> args = {"*.txt", "errs", "/h", "/d"};
        if (keep) args.emplace_back("/k");
        ProgramRun run = run_batch(dir.path, args);
        EXPECT_EQ(run.exit_code, 2);
        // On the screen the message starts a line of its own and is followed by the list of the
        // target's articles. For the report only the message is checked.
        EXPECT_NE(run.screen.find("\n" + message + "  File \"a"), std::string::npos) << run.screen;
        EXPECT_NE(read_file(dir.file("ZEMA.REP")).find("\n" + message), std::string::npos);
        EXPECT_TRUE(run.screen.ends_with(kClear + "1 error(s) occured.  Files with errors are in \"errs/\".\n"))
            << run.screen;
        // All articles must still be there although /d was given. The comparison is with the whole
        // folder, so a stray file fails it as well as a lost one.
        std::vector<std::string> expected = names;
        if (keep) expected.insert(expected.end(), GetParam().opened.begin(), GetParam().opened.end());
        expected.insert(expected.end(), {"ZEMA.REP", "errs"});
        // Sorted as names_in() sorts, by byte value: "ZEMA.REP" comes before "a1.txt".
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(dir.path), expected) << "only the files opened stay, and only with /k";
        std::vector<std::string> copies = names;
        std::sort(copies.begin(), copies.end());
        EXPECT_EQ(names_in(dir.file("errs")), copies);
        // The folder alone cannot show that an article was copied twice, since the second copy may
        // replace the first. The number of messages can.
        EXPECT_EQ(count_of(run.screen, "-> Copied to"), names.size());
        for (const std::string& name : names)
            EXPECT_TRUE(read_file(dir.file("errs/" + name)) == read_file(dir.file(name))) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BinhexFailure, ::testing::ValuesIn(kFailures), [](const auto& info) {
    std::string n;
    // googletest takes only letters, digits and underscores in a test's name, so the rest become
    // '_', and the text from a colon on is dropped: "fewer parts than announced: ..." gives
    // fewer_parts_than_announced. The cast keeps a negative char away from isalnum(), which is not
    // defined for it.
    for (const char* p = info.param.what; *p != '\0' && *p != ':'; ++p)
        n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// The resource fork's file is opened as the data fork's is: an existing one
// brings the question, and No fails the target, which removes the data
// fork's file but leaves the existing one alone.
TEST(BinhexOutput, RefusedResourceForkFileFailsTheTarget) {
    ScratchDir dir;
    const std::vector<std::string> a = articles_of(fix_file());
    for (size_t k = 0; k < a.size(); ++k) write_file(dir.file("a" + std::to_string(k + 1) + ".txt"), a[k]);
    write_file(dir.file("fix.bin.rsrc"), "keep");
    // /n gives the answer "N" that the screen shows behind the question. No folder for faulty
    // articles is named, so the last line ends after the number of errors.
    ProgramRun run = run_batch(dir.path, {"*.txt", "/h", "/c", "/n"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(
        run.screen.find("  Writing \"fix.bin\"\nFile \"fix.bin.rsrc\" exists.  Replace (Yes/No/Change Name)? N\n"),
        std::string::npos)
        << run.screen;
    EXPECT_TRUE(run.screen.ends_with(kClear + "1 error(s) occured.\n")) << run.screen;
    EXPECT_FALSE(file_exists_at(dir.file("fix.bin")));
    EXPECT_EQ(read_file(dir.file("fix.bin.rsrc")), "keep");
}

// -- Whole runs ----------------------------------------------------------------

std::string analyzing(const std::vector<std::string>& names) {
    std::string screen;
    for (const std::string& name : names) screen += kClear + "Please wait.  Analyzing \"" + name + "\"...";
    return screen;
}

// Pads with zeros to eight lower-case digits, as the report prints a CRC-32.
std::string hex8(uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

// One name, three engines: a uuencoded SAME.BIN in two parts, a yEnc
// SAME.BIN, and a BinHex SAME.BIN in two parts whose resource fork's file is
// opened in the second; then a BinHex post whose subject has no part number.
TEST(BinhexWholeRun, CleanMixedRunScreenAndReport) {
    ScratchDir dir;
    const std::string uu = test_bytes(1200, 21), y = test_bytes(300, 22);
    const std::vector<std::string> lines = uu_lines("same-uu.bin", uu);
    write_file(dir.file("a1.txt"), article("SAME.BIN (1/2)", slice(lines, 0, 14)));
    write_file(dir.file("a2.txt"), article("SAME.BIN (2/2)", slice(lines, 14, lines.size())));
    // The subject and part numbers are set by the helper above for uuencoded posts, while here the
    // article is nothing but yEnc lines; its name comes from the =ybegin line. The three formats
    // write to same-uu.bin, SAME.BIN and same-hqx.bin, so no result covers another.
    write_file(dir.file("b.txt"),
               "=ybegin line=128 size=300 name=SAME.BIN\r\n" + yenc_encode_lines(y) + "=yend size=300\r\n");
    BinhexFile same;
    same.name = "same-hqx.bin";
    same.data = test_bytes(600, 23);
    same.resource = test_bytes(100, 24);
    const std::vector<std::string> bodies = split_at_lines(binhex_text(same), 2);
    // The report shows this subject as SAME.BIN, with the numbers 1 and 2 of 2 that a1.txt and
    // a2.txt have too. If targets were told apart by name alone, these would be repeated parts.
    write_file(dir.file("c1.txt"), with_headers("same.bin (1/2)", bodies[0]));
    write_file(dir.file("c2.txt"), with_headers("same.bin (2/2)", bodies[1]));
    BinhexFile tiny;
    tiny.name = "tiny";
    tiny.type = "ttro";
    tiny.creator = "ttxt";
    // The carriage return is the Mac's line end and must come out as it is: the file is compared
    // byte for byte and the report counts 7 bytes.
    tiny.data = "Hello.\r";
    write_file(dir.file("d.txt"), with_headers("tiny.hqx", binhex_text(tiny)));

    ProgramRun run = run_batch(dir.path, {"*.txt", "/y", "/h"});
    ASSERT_EQ(run.exit_code, 0);
    // The whole screen is compared, so the order counts: all articles are analyzed first, then the
    // targets are decoded one after the other. The warning about d.txt ends with a line end and so
    // stays readable, while progress messages are wiped.
    EXPECT_EQ(run.screen,
              banner_lines() + analyzing({"a1.txt", "a2.txt", "b.txt", "c1.txt", "c2.txt", "d.txt"}) + kClear +
                  "Cannot find the part number from \"d.txt\".  Assuming one-part file.\n" + kClear +
                  "Decoding \"a1.txt\" part 1 of 2.  Writing \"same-uu.bin\"" + kClear +
                  "Decoding \"a2.txt\" part 2 of 2.  Writing \"same-uu.bin\"" + kClear +
                  "Decoding \"b.txt\" part 1 of 1.  Writing \"SAME.BIN\"" + kClear +
                  "Decoding \"c1.txt\" part 1 of 2.  Writing \"same-hqx.bin\"" + kClear +
                  "Decoding \"c2.txt\" part 2 of 2.  Writing \"same-hqx.bin\"  Writing \"same-hqx.bin.rsrc\"" + kClear +
                  "Decoding \"d.txt\" part 1 of 1.  Writing \"tiny\"" + kClear +
                  "ZEMA finished 6 files successfully.\n");
    // Both End lines of same-hqx.bin come in part 2, after the resource fork's file was begun, and
    // its byte count covers both forks: 600 + 100 = 700.
    EXPECT_EQ(mask_time(read_file(dir.file("ZEMA.REP"))),
              "ZEMA Report File:  ZEMA started at Www Mmm DD hh:mm:ss YYYY\n"
              "\nFile \"a1.txt\":  SAME.BIN part 1 of 2."
              "\nFile \"a2.txt\":  SAME.BIN part 2 of 2."
              "\nFile \"b.txt\":  SAME.BIN part 1 of 1 (yEnc)."
              "\nFile \"c1.txt\":  SAME.BIN part 1 of 2 (BinHex)."
              "\nFile \"c2.txt\":  SAME.BIN part 2 of 2 (BinHex)."
              "\nFile \"d.txt\":  TINY.HQX part 1 of 1 assumed (BinHex)."
              "\nDecoding \"a1.txt\" part 1 of 2."
              "\n  Begin of file \"same-uu.bin\"."
              "\nDecoding \"a2.txt\" part 2 of 2."
              "\n  End   of file \"same-uu.bin\"."
              "\nDecoding \"b.txt\" part 1 of 1."
              "\n  Begin of file \"SAME.BIN\"."
              "\n  End   of file \"SAME.BIN\"."
              "\n  Checked 300 bytes, CRC-32 " +
                  hex8(yenc_crc32(0, y.data(), y.size())) +
                  "."
                  "\nDecoding \"c1.txt\" part 1 of 2."
                  "\n  Begin of file \"same-hqx.bin\"."
                  "\n  BinHex type \"TEXT\", creator \"MACA\"."
                  "\nDecoding \"c2.txt\" part 2 of 2."
                  "\n  Begin of file \"same-hqx.bin.rsrc\"."
                  "\n  End   of file \"same-hqx.bin\"."
                  "\n  End   of file \"same-hqx.bin.rsrc\"."
                  "\n  Checked 700 bytes, CRC-16 " +
                  hex4(binhex_test_crc(same.data)) + " " + hex4(binhex_test_crc(same.resource)) +
                  "."
                  "\nDecoding \"d.txt\" part 1 of 1."
                  "\n  Begin of file \"tiny\"."
                  "\n  BinHex type \"ttro\", creator \"ttxt\"."
                  "\n  End   of file \"tiny\"."
                  "\n  Checked 7 bytes, CRC-16 " +
                  hex4(binhex_test_crc(tiny.data)) +
                  " 0000."
                  "\nZEMA finished 6 files successfully.");
    EXPECT_EQ(read_file(dir.file("same-uu.bin")), uu);
    EXPECT_EQ(read_file(dir.file("SAME.BIN")), y);
    EXPECT_EQ(read_file(dir.file("same-hqx.bin")), same.data);
    EXPECT_EQ(read_file(dir.file("same-hqx.bin.rsrc")), same.resource);
    EXPECT_EQ(read_file(dir.file("tiny")), tiny.data);
}

// The folder with everything it holds, each file's bytes, the report's
// start time masked.
std::map<std::string, std::string> tree(const std::string& path) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names_in(path)) {
        struct stat st {};
        ::stat((path + "/" + name).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            // What a subfolder holds is listed under its path, such as "errors/broken1.txt", so
            // the copies of faulty articles are compared too. An empty subfolder leaves no entry.
            for (const auto& [inner, bytes] : tree(path + "/" + name)) files[name + "/" + inner] = bytes;
        } else {
            // Two runs may start in different seconds, so the report's time has to be masked
            // before reports can be compared.
            files[name] = name == "ZEMA.REP" ? mask_time(read_file(path + "/" + name)) : read_file(path + "/" + name);
        }
    }
    return files;
}

// With /h a folder without BinHex gives the run it gives without, at every
// checking level: the sample articles (a file whose middle part is missing
// among them) and uuencoded parts with signatures and separator lines.
TEST(BinhexWholeRun, UuencodedFolderRunsAsWithoutTheSwitch) {
    std::map<std::string, std::string> articles;
    for (const char* name : {"broken1.txt", "broken3.txt", "sample1.txt", "sample2.txt", "sample3.txt", "tides1.txt",
                             "tides2.txt", "weekend.txt"})
        articles[name] = read_file(std::string(ZEMA_SOURCE_DIR) + "/examples/" + name);
    const std::vector<std::string> lines = uu_lines("sig.bin", test_bytes(4000, 25));
    std::vector<std::string> first = slice(lines, 0, 50);
    first.insert(first.begin(), {"-----", "*****", "Here it is:"});
    // Dashes are in the BinHex table, and 40 of them make a line that /r1 and /r2 accept as BinHex
    // data. Here they come after uuencoded lines, so the article must still be filed as uuencoded.
    first.insert(first.end(), {"", "-- ", "Sent with care", std::string(40, '-')});
    articles["s1.txt"] = article("sig.bin (1/2)", first);
    articles["s2.txt"] = article("sig.bin (2/2)", slice(lines, 50, lines.size()));
    for (const char* level : {"/b", "/r1", "/r2"}) {
        SCOPED_TRACE(level);
        ScratchDir without, with;
        for (const ScratchDir* d : {&without, &with}) {
            // The folder gets the copies of the faulty articles, which tree() then compares as
            // well.
            ASSERT_EQ(::mkdir(d->file("errors").c_str(), 0777), 0);
            for (const auto& [name, bytes] : articles) write_file(d->file(name), bytes);
        }
        const ProgramRun a = run_batch(without.path, {"*.txt", "errors", level});
        const ProgramRun b = run_batch(with.path, {"*.txt", "errors", level, "/h"});
        EXPECT_EQ(a.exit_code, b.exit_code);
        EXPECT_EQ(a.screen, b.screen);
        EXPECT_EQ(tree(without.path), tree(with.path));
        // Two runs that both did nothing would also be equal. The one error, from the file without
        // its middle part, shows that the articles were really worked on and that a failing target
        // is part of the comparison.
        EXPECT_NE(a.screen.find("1 error(s) occured."), std::string::npos) << a.screen;
    }
}

// -- Filing ----------------------------------------------------------------------

struct FilingCase {
    std::string body;         // under the subject "mac.sit (2/5)"
    std::string report_line;  // after "File \"cNN.txt\":  "
};

// One article per case: which are BinHex parts, at each checking level.
TEST(BinhexFiling, ByAStartLineOrABinhexLineBeforeAnyBeginLine) {
    // The letters used are in the BinHex table, so length alone decides for these lines. Strict
    // checking wants 64 characters, and an opening colon counts as one: ":" and t63 make a full
    // line, t63 by itself does not.
    const std::string t64(64, 'A'), t63(63, 'B'), t40(40, 'C'), t31(31, 'D');
    const std::string bh = "MAC.SIT part 2 of 5 (BinHex).", uu = "MAC.SIT part 2 of 5.";
    // A line that ends in a closing colon counts at any length, even the colon alone. Blanks
    // behind the data, a lone CR and a NUL each end a line's data. 'g' is not in the BinHex table,
    // so t63 with a 'g' has the right length but fails. A begin line or a full uuencoded line ('M'
    // and 60 characters) that comes first settles the article as uuencoded, even with the BinHex
    // start line after it.
    const std::vector<FilingCase> strict = {
        {"(This file must be converted with BinHex 4.0)\n", bh},
        {"Some text first\n(This file must be converted; you knew that already.)\n", bh},
        {t64 + "\n", bh},
        {":" + t63 + "\n", bh},
        {t63 + "\n", uu},
        {t64 + "A\n", uu},
        {"ab!:\n", bh},
        {":\n", bh},
        {t64 + " \t\r\n", bh},
        {t63 + "g\n", uu},
        {"text\r" + t64 + "\r", bh},
        {t64 + "\0junk\n"s, bh},
        {t40 + "\n", uu},
        {"begin 644 x.bin\n" + t64 + "\n", uu},
        {"M" + std::string(60, '!') + "\n" + t64 + "\n", uu},
        // Without /y a =ybegin line is text like any other.
        {"=ybegin size=1 name=x\n" + t64 + "\n", bh},
        {"begin 644 x.bin\n(This file must be converted with BinHex 4.0)\n", uu},
    };
    // Relaxed checking takes shorter lines, and these cases mark the limit: a colon and 31
    // characters make 32 and count, 31 alone do not.
    const std::vector<FilingCase> relaxed = {
        {t40 + "\n", bh},
        {":" + t31 + "\n", bh},
        {t31 + "\n", uu},
    };
    for (const auto& [level, cases] : {std::pair{"/b", strict}, std::pair{"/r1", relaxed}, std::pair{"/r2", relaxed}}) {
        SCOPED_TRACE(level);
        ScratchDir dir;
        // Starting at 10 keeps the numbers at two digits (c10 to c26 for the strict cases). All
        // have the same subject, so how an article is filed depends on its body alone.
        for (size_t i = 0; i < cases.size(); ++i)
            write_file(dir.file("c" + std::to_string(10 + i) + ".txt"), with_headers("mac.sit (2/5)", cases[i].body));
        write_file(dir.file("n.txt"), with_headers("mac.sit", t64 + "\n"));
        ProgramRun run = run_batch(dir.path, {"*.txt", "/h", "/c", level});
        // Each numbered article is part 2 of 5 and the other parts do not exist, so the run must
        // end with errors. Only the filing is looked at here.
        EXPECT_EQ(run.exit_code, 2);
        const std::string report = read_file(dir.file("ZEMA.REP"));
        for (size_t i = 0; i < cases.size(); ++i) {
            // The line ends on both sides force a match of the whole line, so an article filed
            // with anything added behind its part number is noticed.
            const std::string line = "\nFile \"c" + std::to_string(10 + i) + ".txt\":  " + cases[i].report_line + "\n";
            EXPECT_NE(report.find(line), std::string::npos) << line << report;
        }
        EXPECT_NE(report.find("\nFile \"n.txt\":  MAC.SIT part 1 of 1 assumed (BinHex).\n"), std::string::npos);
        EXPECT_NE(run.screen.find("Cannot find the part number from \"n.txt\".  Assuming one-part file.\n"),
                  std::string::npos);
    }
}

// -- Text around the data ----------------------------------------------------------

struct LayoutCase {
    const char* what;
    // A function, so that the articles are built when the test runs; a failed check inside
    // replaced() then belongs to that test.
    std::function<std::vector<std::string>()> articles;  // of fix.bin
    std::vector<std::string> args;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

// fix.bin's text cut into three bodies, each changed by `change`, with headers.
std::vector<std::string> changed(const std::function<void(std::vector<std::string>&)>& change,
                                 const std::string& eol = "\n") {
    std::vector<std::string> bodies = split_at_lines(binhex_text(fix_file()), 3);
    change(bodies);
    std::vector<std::string> articles;
    // The number of parts is taken after `change` has run, so a change may add or remove bodies
    // and the subjects still fit.
    for (size_t k = 1; k <= bodies.size(); ++k) {
        std::string body = bodies[k - 1];
        // The step over the whole of `eol` is needed: after the LF at 10 became CR LF, the new LF
        // is at 11, and a search from there would find it again without end.
        if (eol != "\n")
            for (size_t at = 0; (at = body.find('\n', at)) != std::string::npos; at += eol.size())
                body.replace(at, 1, eol);
        articles.push_back(
            with_headers("fix.hqx (" + std::to_string(k) + "/" + std::to_string(bodies.size()) + ")", body, eol));
    }
    return articles;
}

// The text of fix.bin with its data characters in lines of `width` (the
// first counting its ':').
std::string text_in_lines(size_t width) {
    std::string text;
    // Goes through the encoder's steps one by one, the raw stream, its run-length form, the
    // characters and the lines, because the width is set only in the last.
    for (const std::string& line : binhex_lines(binhex_chars(binhex_run_length(binhex_stream(fix_file()))), width))
        text += line + "\n";
    return text;
}

const LayoutCase kLayouts[] = {
    {"CR LF line ends and blanks behind the data lines",
     [] {
         return changed(
             [](auto& b) {
                 // The blanks go in front of the line end, which moves it two places on, so the
                 // next search starts three further. The LF becomes CR LF only after this, so the
                 // blanks stand before the CR.
                 for (std::string& body : b)
                     for (size_t at = 0; (at = body.find('\n', at)) != std::string::npos; at += 3)
                         body.insert(at, " \t");
             },
             "\r\n");
     },
     {"/b"}},
    {"text between the parts: a signature, a greeting, a separator of table characters",
     [] {
         return changed([](auto& b) {
             // Lines such as "--" and "**********" consist of BinHex table characters only. They
             // must be passed over for their length and place, or they would add bytes to the
             // forks and break the CRCs.
             b[0] += "\n-- \nA poster\n";
             b[1] = "Here comes part 2.\n\n" + b[1] + "--\n";
             b[2] = "**********\n\nThe last part:\n" + b[2] + "\n-- \n";
         });
     },
     {"/b"}},
    {"the closing colon alone after a short last line",
     [] {
         return changed([](auto& b) {
             // The last colon in the body is the closing one. It moves to a line of its own, and
             // the short line before it must not be taken for the end of the data or for an error.
             const size_t end = b[2].rfind(':');
             b[2].replace(end, 1, "\n:");
         });
     },
     {"/b"}},
    {"a last part that holds only the closing colon",
     [] {
         // Characters after the resource fork's CRC count for nothing: they
         // fill the last line, so that the closing colon stands alone.
         std::string chars = binhex_chars(binhex_run_length(binhex_stream(fix_file())));
         // With the opening colon the characters then fill whole lines of 64. For 6200 characters,
         // 6200 / 64 = 96, so the new size is 97 * 64 - 1 = 6207, and 6207 + 1 is 97 full lines.
         // The size never shrinks, as the remainder is at most 63.
         chars.resize((chars.size() / 64 + 1) * 64 - 1, '!');
         std::string text = "(This file must be converted with BinHex 4.0)\n:" + chars.substr(0, 63) + "\n";
         for (size_t at = 63; at < chars.size(); at += 64) text += chars.substr(at, 64) + "\n";
         std::vector<std::string> a = articles_from(text, 3);
         // The first "/3)" is the one in the subject, so the three articles now announce four
         // parts. The fourth, with the colon, is added by hand.
         for (std::string& t : a) t = replaced(t, "/3)", "/4)");
         a.push_back(with_headers("fix.hqx (4/4)", ":\n"));
         return a;
     },
     {"/b"}},
    {"part 1 holds only the start line",
     [] {
         return changed([](auto& b) {
             // The first "\n\n" of the body is the empty line behind the start line. The data must
             // be joined to part 2 before part 1 is cut off here, or it would be lost.
             const size_t data = b[0].find("\n\n") + 2;
             b[1] = b[0].substr(data) + b[1];
             b[0].resize(data);
         });
     },
     {"/b"}},
    {"lines of 76 under /r1",
     [] { return changed([](auto& b) { b = split_at_lines(text_in_lines(76), 3); }); },
     {"/r1"}},
    {"lines of 40 under /r2, in one part",
     [] { return std::vector<std::string>{with_headers("fix.hqx", text_in_lines(40))}; },
     {"/r2"}},
    {"a line of another length under /r1",
     [] {
         std::vector<std::string> a = articles_of(fix_file());
         // The same change fails under strict checking. With /r1 the lines of 63 and 65 characters
         // must be accepted and the bytes come out whole.
         shorten_line(a, 2);
         return a;
     },
     {"/r1"}},
};

class BinhexLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BinhexLayout, Decodes) {
    ScratchDir dir;
    const std::vector<std::string> articles = GetParam().articles();
    for (size_t k = 0; k < articles.size(); ++k)
        write_file(dir.file("a" + std::to_string(k + 1) + ".txt"), articles[k]);
    std::vector<std::string> args = {"*.txt", "/h", "/c"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ProgramRun run = run_batch(dir.path, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(
        run.screen.ends_with(kClear + "ZEMA finished " + std::to_string(articles.size()) + " files successfully.\n"))
        << run.screen;
    EXPECT_TRUE(read_file(dir.file("fix.bin")) == fix_file().data);
    EXPECT_TRUE(read_file(dir.file("fix.bin.rsrc")) == fix_file().resource);
    // The bytes 0x01 and 0xe9 of the creator are outside 32 to 126 and appear as '?'.
    EXPECT_NE(read_file(dir.file("ZEMA.REP")).find("\n  BinHex type \"APPL\", creator \"F?x?\".\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BinhexLayout, ::testing::ValuesIn(kLayouts), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.what; *p != '\0' && *p != ':'; ++p)
        n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// -- Names ---------------------------------------------------------------------------

// The resource fork's file follows the data fork's name as made safe; a NUL,
// which only a BinHex header's name can hold, is shown as '?' and made '_'.
TEST(BinhexOutput, TheResourceForkFollowsTheNameMadeSafe) {
    ScratchDir dir;
    // Each entry holds the name in the BinHex header, the name as the warning shows it and the
    // name of the file made. The third needs its `s` suffix: a plain literal would end at the NUL
    // and lose ".bin".
    const std::vector<std::tuple<std::string, std::string, std::string>> names = {
        {"up/x", "up/x", "x"},
        {"bell\a\x1b[2J.bin", "bell??[2J.bin", "bell__[2J.bin"},
        {"nul\0.bin"s, "nul?.bin", "nul_.bin"},
    };
    for (size_t i = 0; i < names.size(); ++i) {
        BinhexFile f = fix_file();
        f.name = std::get<0>(names[i]);
        const std::vector<std::string> bodies = split_at_lines(binhex_text(f), 2);
        for (size_t k = 0; k < 2; ++k)
            write_file(dir.file("p" + std::to_string(i) + std::to_string(k) + ".txt"),
                       with_headers("n" + std::to_string(i) + ".hqx (" + std::to_string(k + 1) + "/2)", bodies[k]));
    }
    ProgramRun run = run_batch(dir.path, {"*.txt", "/h", "/c"});
    EXPECT_EQ(run.exit_code, 0);
    // The folder part of "up/x" is cut off, so its files must be x and x.rsrc. The raw name is not
    // used in the checks; the warning must show it with control characters as '?'.
    for (const auto& [as_read, shown, used] : names) {
        EXPECT_NE(run.screen.find("**WARNING** Invalid filename \"" + shown + "\" changed to \"" + used + "\".\n"),
                  std::string::npos)
            << run.screen;
        EXPECT_TRUE(read_file(dir.file(used)) == fix_file().data) << used;
        EXPECT_TRUE(read_file(dir.file(used + ".rsrc")) == fix_file().resource) << used;
    }
}

// A mailbox that Python's mailbox module wrote: discussion (separator lines
// of table characters, "From " lines in bodies) passed over, the BinHex
// parts found among it and decoded; /d leaves the mailbox alone.
TEST(BinhexMailbox, PythonMailboxWithBinhexParts) {
    for (const char* ends : {"lf", "crlf"}) {
        SCOPED_TRACE(ends);
        ScratchDir dir;
        const std::vector<std::string> bodies = split_at_lines(binhex_text(fix_file()), 3);
        for (size_t k = 0; k < 3; ++k) write_file(dir.file("part" + std::to_string(k + 1)), bodies[k]);
        // The script gets the folder with part1 to part3 and the kind of line ends, and leaves
        // news.mbox there. ZEMA_SOURCE_DIR is a string literal, joined with its neighbours when
        // compiled.
        const std::string command =
            "/usr/bin/python3 '" ZEMA_SOURCE_DIR "/tests/tools/binhex_mbox.py' '" + dir.path + "' " + ends;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // Read before the run, so that the last check can show that /d changed nothing in the
        // mailbox.
        const std::string box = read_file(dir.file("news.mbox"));
        ProgramRun run = run_batch(dir.path, {"news.mbox", "/m", "/h", "/d"});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.screen.ends_with("ZEMA finished 6 files successfully.\n")) << run.screen;
        EXPECT_TRUE(read_file(dir.file("fix.bin")) == fix_file().data);
        EXPECT_TRUE(read_file(dir.file("fix.bin.rsrc")) == fix_file().resource);
        // The six lines are searched for as one piece, so each message must be filed in its place.
        // The box holds part 3 before part 2, so the parts have to be put in order by number.
        EXPECT_NE(read_file(dir.file("ZEMA.REP"))
                      .find("\nFile \"news.mbox:1\":  no encoded data."
                            "\nFile \"news.mbox:2\":  FIX.HQX part 1 of 3 (BinHex)."
                            "\nFile \"news.mbox:3\":  no encoded data."
                            "\nFile \"news.mbox:4\":  FIX.HQX part 3 of 3 (BinHex)."
                            "\nFile \"news.mbox:5\":  FIX.HQX part 2 of 3 (BinHex)."
                            "\nFile \"news.mbox:6\":  no encoded data.\n"),
                  std::string::npos)
            << read_file(dir.file("ZEMA.REP"));
        EXPECT_EQ(read_file(dir.file("news.mbox")), box);
    }
}

}  // namespace
