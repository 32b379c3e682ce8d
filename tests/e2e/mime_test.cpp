// The whole program with /a over MIME messages. Guards against a decoded file
// that differs from what real encoders sent (Debian's mpack, whole and split
// into message/partial parts; Python's email package with LF and CR LF, several
// attachments, RFC 2231 names, a quoted-printable text), parts put together
// in the order of their article names instead of their numbers, a failure
// missed or named wrongly, a partial output left behind (or removed with /k),
// an article copied more than once or deleted while one of its files failed,
// and any change to a run over uuencoded and yEnc articles. What every format
// shares (names made safe, /d and /k, a full disk) is in every_format_test.cpp.
// A missing peer tool skips a test on a developer's machine and fails it under CI.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mime/encoder.h"
#include "support/articles.h"
#include "support/program.h"
#include "yenc/encoder.h"

namespace {

// A carriage return, 78 blanks and another carriage return: the status line wiped. Tests that end
// with kClear plus the closing message therefore check that nothing of the status line is left on
// screen before it, and that nothing follows it.
const std::string kClear = "\r" + std::string(78, ' ') + "\r";
const std::string kWrongParts = "**ERROR** Too many or too few parts than expected.";
// ZEMA_SOURCE_DIR has to be a string literal given by the build, as it is joined here to the one
// after it at compile time.
const std::string kTools = ZEMA_SOURCE_DIR "/tests/tools";

// Why a peer tool cannot be run, or nothing when it can.
std::optional<std::string> missing(const std::string& probe, const std::string& how) {
    // The probe runs through the shell with its output thrown away. Only exit status 0 counts as
    // installed, so a program that is there but cannot load what it needs is missing too.
    if (std::system((probe + " >/dev/null 2>&1").c_str()) == 0) return std::nullopt;
    return "the tool is not installed (" + probe + " failed); " + how;
}

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, so from a
// helper function they would not end the test itself. The do/while makes it one statement. The
// test must return void, and the macro belongs before any work that needs the tool.
#define REQUIRE_TOOL(probe, how)                              \
    do {                                                      \
        if (auto why = missing(probe, how)) {                 \
            if (std::getenv("CI") != nullptr) FAIL() << *why; \
            GTEST_SKIP() << *why;                             \
        }                                                     \
    } while (0)

// Names that say nothing of the order of what they hold.
std::string scrambled_name(std::mt19937& rng) { return "n" + std::to_string(rng() % 90000000 + 10000000) + ".txt"; }

// Counts matches that do not overlap, since the search goes on after the whole of the last match:
// "aa" is found once in "aaa". `what` must not be empty, or the position would never move on.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// -- Real encoders -------------------------------------------------------------------

TEST(MimeRealEncoders, MpackWholeMessagesAndPartialParts) {
    // The probe encodes /dev/null into /dev/null, so it tries mpack out without leaving a file.
    REQUIRE_TOOL("/usr/bin/mpack -s x -o /dev/null /dev/null", "install it with  sudo apt-get install mpack");
    ScratchDir dir;
    // The files to encode and mpack's own output stay in src, so that a decoded file of the same
    // name in the scratch directory can only come from the run under test.
    ASSERT_EQ(::mkdir(dir.file("src").c_str(), 0777), 0);
    // The fixed seed gives the same article names, and with them the same order of articles, in
    // each run of the test, so a failure can be repeated.
    std::mt19937 rng(11);
    std::map<std::string, std::string> expected;
    size_t articles = 0;
    // The sizes cover the edges of Base64: no data, one byte, exactly one full line (57 bytes make
    // 76 characters), and lengths that leave 0, 1 and 2 bytes over after groups of three, such as
    // 57, 1000 and 70001.
    for (size_t size : {0, 1, 57, 1000, 70001, 1000003}) {
        const std::string bytes = test_bytes(size, static_cast<unsigned>(size));
        for (size_t split : {size_t{0}, size_t{20000}, size_t{300000}}) {
            // A split is tried only on a file of at least twice its size, so that several parts
            // really come out: 70001 bytes are split at 20000 but not at 300000, and 1000003 bytes
            // at both. Split 0 stands for a whole message and is tried with all sizes.
            if (split != 0 && size < 2 * split) continue;
            const std::string name = "f" + std::to_string(size) + "." + std::to_string(split) + ".bin";
            write_file(dir.file("src/" + name), bytes);
            expected[name] = bytes;
            const std::string out = dir.file("src/" + name + ".msg");
            std::string command = "cd '" + dir.file("src") + "' && /usr/bin/mpack -s 'files' ";
            if (split != 0) command += "-m " + std::to_string(split) + " ";
            ASSERT_EQ(std::system((command + "-o '" + out + "' '" + name + "'").c_str()), 0);
            // A whole message is read from `out` itself (k is 0, and the loop ends after it). The
            // parts of a split one are read from out.01, out.02 and so on until a number is
            // missing, so the test need not know how many mpack made.
            for (int k = split == 0 ? 0 : 1;; ++k) {
                char suffix[16];
                std::snprintf(suffix, sizeof suffix, ".%02d", k);
                const std::string part = k == 0 ? out : out + suffix;
                if (!file_exists_at(part)) break;
                // Each part goes in under a name that tells nothing of its number or its set, so
                // only the headers in the article can put the parts together.
                write_file(dir.file(scrambled_name(rng)), read_file(part));
                ++articles;
                if (k == 0) break;
            }
        }
    }
    ProgramRun run = run_batch(dir.path, {"*.txt", "/a"}, 120);
    EXPECT_EQ(run.exit_code, 0);
    // The closing message counts articles, not decoded files, so each part of a split message adds
    // one.
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished " + std::to_string(articles) + " files successfully.\n"))
        << run.screen;
    const std::string report = read_file(dir.file("ZEMA.REP"));
    for (const auto& [name, bytes] : expected) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(dir.file(name)) == bytes) << "the decoded file differs";
        // The size and the MD5 in the report are compared with values worked out from the source
        // bytes, not from the decoded file, so a wrong file cannot confirm itself.
        EXPECT_NE(report.find("\n  End   of file \"" + name + "\".\n  Checked " + std::to_string(bytes.size()) +
                              " bytes, MD5 " + md5_of(bytes) + "."),
                  std::string::npos);
    }
    // 70001 bytes become about 94,600 characters of Base64 lines, which at 20000 a message take
    // five parts. The line proves that mpack did split and that the articles were filed as parts
    // of a set.
    EXPECT_NE(report.find(" part 1 of 5 (MIME partial).\n"), std::string::npos) << report;
}

TEST(MimeRealEncoders, PythonEmailPackageWithLfAndCrLf) {
    REQUIRE_TOOL("/usr/bin/python3 -c 'import email.message'", "install it with  sudo apt-get install python3");
    ScratchDir dir;
    // The script writes the messages as made/msg.1, made/msg.2 and on, and the files they carry
    // into made/expected, which the checks below take as the truth.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + kTools + "/mime_email.py' '" + dir.file("made") + "'").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    std::mt19937 rng(5);
    for (int k = 1; file_exists_at(dir.file("made/msg." + std::to_string(k))); ++k)
        write_file(dir.file(scrambled_name(rng)), read_file(dir.file("made/msg." + std::to_string(k))));
    ProgramRun run = run_batch(dir.path, {"*.txt", "errs", "/a"}, 120);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 8 files successfully.\n")) << run.screen;
    size_t files = 0;
    const std::string report = read_file(dir.file("ZEMA.REP"));
    // The loop goes over what should have come out, not over what did, so a file that was not
    // decoded fails the comparison instead of going unnoticed.
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("made/expected"))) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(dir.file(name)) == read_file(entry.path().string())) << "the decoded file differs";
        // Exactly one line for each attachment: none means it was not filed, two that it was filed
        // twice.
        EXPECT_EQ(count_of(report, "  " + name + " part 1 of 1 (MIME).\n"), 1u);
        ++files;
    }
    // Without this count an empty made/expected would let the loop above pass with nothing
    // compared.
    EXPECT_EQ(files, 18u);
}

// A mailbox that Python's mailbox module wrote, with /m: each message's attachments.
TEST(MimeRealEncoders, PythonMailboxWithMAndA) {
    REQUIRE_TOOL("/usr/bin/python3 -c 'import mailbox'", "install it with  sudo apt-get install python3");
    ScratchDir dir;
    // With the extra argument mbox the same script writes its messages into one mailbox file,
    // made/box.mbox, again with made/expected beside it.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + kTools + "/mime_email.py' '" + dir.file("made") + "' mbox").c_str()),
              0);
    write_file(dir.file("box.mbox"), read_file(dir.file("made/box.mbox")));
    ProgramRun run = run_batch(dir.path, {"box.mbox", "/a", "/m"}, 120);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 8 files successfully.\n")) << run.screen;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("made/expected"))) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(read_file(dir.file(name)) == read_file(entry.path().string())) << name;
    }
    // A message in a mailbox is named by the file and its place in it, counted from 1. The line
    // also shows that an attachment is filed under the message that holds it.
    EXPECT_NE(read_file(dir.file("ZEMA.REP")).find("\nFile \"box.mbox:3\":  lf.2.empty.bin part 1 of 1 (MIME).\n"),
              std::string::npos);
}

// -- Hand-made fixtures --------------------------------------------------------------

std::string without(std::string text, const std::string& what) {
    // Takes out the first `what` only. One that is not there is reported, because the text would
    // come back unchanged and the case would then test a sound article.
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.erase(at, what.size());
    return text;
}

// Changes the first `from` only, and reports a missing one for the same reason as without().
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The two hold different bytes, so the digest of one serves as a wrong Content-MD5 for the other,
// and a file that got the other's contents is noticed.
const std::string kData = test_bytes(3000, 21);
const std::string kOther = test_bytes(700, 22);

// One row of the table below. The articles are written as a1.txt, a2.txt and on, so their order
// here is also the order of their names. Each row must make exactly one target fail, since the
// test expects a count of one error.
struct FailureCase {
    const char* what;
    std::vector<std::string> articles;  // a1.txt, a2.txt, ...
    std::vector<std::string> switches;
    std::string message;  // what must follow the status line
    std::string output;   // the partial output removed (kept with /k); empty: none is left
};

// GoogleTest finds this by its signature and prints the short title for a failing row instead of
// the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

// The message of data.bin; its data lines begin at line 12 (76 characters each).
std::string whole_message() { return mime_mixed({mime_binary_part("data.bin", kData, md5_header(kData))}); }

// Builds the broken messages from one sound message, changing a single thing in each, so that the
// error expected can have no other cause.
std::vector<FailureCase> failure_cases() {
    const std::string whole = whole_message();
    const std::vector<std::string> three = mime_partials(whole, 3, "id-1@example.org");
    // A '*' in data line 14; cut inside that line, the line ends in the second article, at its line 6.
    std::string bad = whole;
    // The search starts at the Content-MD5 header because the first empty line of the message ends
    // its own headers, not those of the part. Two past the empty line found is the first Base64
    // character.
    const size_t data = whole.find("\n\n", whole.find("Content-MD5")) + 2;
    bad[data + 2 * 77 + 40] = '*';
    // Each turn adds three lines that open one more multipart inside the last. With L1 from the
    // message's headers, L2 to L33 make 33 multiparts nested in each other, one more than the 32
    // the error allows.
    std::string chain;
    for (int level = 2; level <= 33; ++level)
        chain += "--L" + std::to_string(level - 1) + "\nContent-Type: multipart/mixed; boundary=\"L" +
                 std::to_string(level) + "\"\n\n";
    chain += "--L33\nContent-Type: application/octet-stream; name=deep.bin\n\nx\n";
    const std::string nested = mime_headers("multipart/mixed; boundary=\"L1\"") + chain;
    // The entity too deep fails the article's attachments, the one before it too.
    const std::string nested_after = mime_headers("multipart/mixed; boundary=\"L1\"") +
                                     "--L1\nContent-Type: application/octet-stream; name=a.bin\n"
                                     "Content-Transfer-Encoding: base64\n\nQUJD\n" +
                                     chain;
    return {
        {"a missing part",
         {three[0], three[2]},
         {},
         kWrongParts + "\n  Parts found: 1, 3 of 3; missing 2.",
         "data.bin"},
        {"a repeated part",
         {three[0], three[1], three[1], three[2]},
         {},
         kWrongParts + "\n  Parts found: 1-3 of 3; repeated 2.",
         "data.bin"},
        {"a repeated part, /s answered No",
         {three[0], three[1], "X-Repost: yes\n" + three[1], three[2]},
         {"/s"},
         "File \"a2.txt\": \"id-1@example.org\" part 2 already processed.  Ignore (Yes/No)? N\n" + kWrongParts,
         "data.bin"},
        {"no part gives a total",
         [&] {
             // With false only the last part states the total, so taking it from p[2] leaves a set
             // whose total nobody gives. The error then shows it as 0, even though parts 1 to 3
             // are all there.
             std::vector<std::string> p = mime_partials(whole, 3, "id-2", false);
             p[2] = without(p[2], "; total=3");
             return p;
         }(),
         {},
         kWrongParts + "\n  Parts found: 1-3 of 0.",
         ""},
        {"a part number out of range",
         {three[0], replaced(three[1], "number=2", "number=65536"), three[2]},
         {},
         kWrongParts + "\n  Parts found: 0, 1, 3 of 3; missing 2.",
         ""},
        {"a wrong Content-MD5",
         {mime_mixed({mime_binary_part("data.bin", kData, md5_header(kOther))})},
         {},
         "**ERROR** MIME file \"data.bin\" MD5 is " + md5_of(kData) + ", expected " + md5_of(kOther) + ".",
         "data.bin"},
        {"a byte outside the alphabet", {bad}, {}, "**ERROR** Error at line #14", "data.bin"},
        {"a byte outside the alphabet at /r1 skipped, so the MD5 fails",
         {bad},
         {"/r1"},
         "**ERROR** MIME file \"data.bin\" MD5 is ",
         "data.bin"},
        {"a byte outside the alphabet in a line cut between two parts",
         mime_partials_at(bad, {data + 2 * 77 + 10}, "id-3"),
         {},
         "**ERROR** Error at line #6",
         "data.bin"},
        {"Base64 whose count is not a multiple of 4",
         {mime_mixed(
             {mime_part("Content-Type: application/octet-stream; name=data.bin\nContent-Transfer-Encoding: base64\n",
                        "QUJD\nQUJ")})},
         {},
         "**ERROR** Error at line #12",
         "data.bin"},
        {"a missing closing boundary",
         {mime_mixed({mime_binary_part("data.bin", kData)}, false)},
         {},
         "**ERROR** Decoding did not end properly.",
         "data.bin"},
        {"nesting too deep", {nested}, {}, "**ERROR** MIME nesting deeper than 32 levels at line #100.", ""},
        {"nesting too deep after an attachment",
         {nested_after},
         {},
         "**ERROR** MIME nesting deeper than 32 levels at line #105.\n  File \"a1.txt\": \"a.bin\" part 1 of 1",
         ""},
        {"an unknown encoding",
         {mime_mixed({mime_part(
             "Content-Type: application/octet-stream; name=x.gz\nContent-Transfer-Encoding: X-Gzip64\n", "abc")})},
         {},
         "**ERROR** Unknown MIME encoding \"X-Gzip64\".",
         ""},
        {"a message/partial message without an attachment",
         mime_partials(mime_headers("text/plain") + "only words\nand more words\n", 2, "id-4"),
         {},
         "**ERROR** MIME message \"id-4\" holds no attachment.",
         ""},
    };
}

// Pairs each row with a flag that says whether the run gets /k.
class MimeFailure : public ::testing::TestWithParam<std::tuple<FailureCase, bool>> {};

TEST_P(MimeFailure, FailsTheTargetAndCopiesItsArticlesOnce) {
    const auto& [c, keep] = GetParam();
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    ASSERT_FALSE(c.articles.empty());
    for (size_t k = 0; k < c.articles.size(); ++k)
        write_file(dir.file("a" + std::to_string(k + 1) + ".txt"), c.articles[k]);
    std::vector<std::string> args{"*.txt", "errs", "/a"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    if (keep) args.emplace_back("/k");
    ProgramRun run = run_batch(dir.path, args);
    // Exit code 2 means that the run went to its end with failed targets. A run broken off by a
    // failed write gives 1 (AFullDiskEndsTheRun).
    EXPECT_EQ(run.exit_code, 2);
    // The line feed in front makes the message begin a line. Its end is left open, as some rows
    // give only the start of what is printed.
    EXPECT_NE(run.screen.find("\n" + c.message), std::string::npos) << run.screen;
    const std::string report = read_file(dir.file("ZEMA.REP"));
    // Only the last line of the message is looked for in the report, so the question of the /s row
    // is asked of the screen alone. For a message of one line rfind gives npos, and npos + 1 wraps
    // to 0, which takes it whole.
    EXPECT_NE(report.find("\n" + c.message.substr(c.message.rfind('\n') + 1)), std::string::npos) << report;
    EXPECT_TRUE(run.screen.ends_with(kClear + "1 error(s) occured.  Files with errors are in \"errs/\".\n"))
        << run.screen;
    if (!c.output.empty()) {
        // The file must be there exactly when /k was given, so one check covers both the removal
        // and the keeping.
        EXPECT_EQ(file_exists_at(dir.file(c.output)), keep) << "the partial output";
    }
    // All articles of the failed target must be copied, also those that are sound by themselves,
    // byte for byte and with one line each on the screen.
    for (size_t k = 1; k <= c.articles.size(); ++k) {
        const std::string name = "a" + std::to_string(k) + ".txt";
        EXPECT_TRUE(read_file(dir.file("errs/" + name)) == read_file(dir.file(name))) << name;
        EXPECT_EQ(count_of(run.screen, "-> Copied to \"errs/" + name + "\""), 1u) << name;
    }
}

// Combine runs each row twice, without and with /k.
INSTANTIATE_TEST_SUITE_P(Faults, MimeFailure,
                         ::testing::Combine(::testing::ValuesIn(failure_cases()), ::testing::Bool()),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so other characters become '_'. Two titles must still differ
                             // after that, as names must be unique; "_k" keeps the two runs of a
                             // row apart.
                             std::string n;
                             // The cast matters because isalnum is undefined for a negative char.
                             for (const char* p = std::get<0>(info.param).what; *p != '\0'; ++p)
                                 n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n + (std::get<1>(info.param) ? "_k" : "");
                         });

}  // namespace

namespace {

// -- Whole runs ------------------------------------------------------------------------

TEST(MimeParts, InNumberOrderWhateverTheNamesAndTheTotalOnTheLastPartOnly) {
    ScratchDir dir;
    const std::string message = mime_mixed(
        {mime_part("Content-Type: text/plain\n", "Hello"), mime_binary_part("data.bin", kData, md5_header(kData)),
         mime_part("Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n",
                   base64_lines(kOther))});
    // The cuts give four parts, the second of a single character (from 100 to 101). A part that
    // small must still be put in its place without loss.
    const std::vector<std::string> parts = mime_partials_at(message, {100, 101, 2000}, "set@example.org", false);
    // Named against their order: z holds part 1, y part 2, ...
    for (size_t k = 0; k < parts.size(); ++k)
        write_file(dir.file(std::string(1, static_cast<char>('z' - k)) + ".txt"), parts[k]);
    ProgramRun run = run_batch(dir.path, {"*.txt", "/a"});
    // Four articles went in and two files come out: the count is of articles.
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 4 files successfully.\n")) << run.screen;
    EXPECT_EQ(read_file(dir.file("data.bin")), kData);
    EXPECT_EQ(read_file(dir.file("NONAME.001")), kOther);  // named when its output opens
    const std::string report = read_file(dir.file("ZEMA.REP"));
    // The articles are filed before the total is known, so part 3 is listed as "of 0". Only part 4
    // states it, and by the time of decoding it holds for the whole set, hence "part 3 of 4"
    // below.
    EXPECT_NE(report.find("\nFile \"x.txt\":  set@example.org part 3 of 0 (MIME partial).\n"), std::string::npos);
    EXPECT_NE(report.find("\nFile \"w.txt\":  set@example.org part 4 of 4 (MIME partial).\n"), std::string::npos);
    EXPECT_NE(report.find("\nDecoding \"x.txt\" part 3 of 4.\n"), std::string::npos) << report;
    // One run of text fixes the order: data.bin is ended and checked before the nameless file
    // after it begins.
    EXPECT_NE(report.find("\n  End   of file \"data.bin\".\n  Checked 3000 bytes, MD5 " + md5_of(kData) +
                          ".\n  Begin of file \"NONAME.001\".\n  End   of file \"NONAME.001\".\n"),
              std::string::npos)
        << report;
}

// Bodies in every encoding, and the text leaves that the uuencode and yEnc engines decode.
TEST(MimeBodies, EachEncodingWritesWhatItCarries) {
    ScratchDir dir;
    // The text has CR LF line ends, blanks at a line's end, an empty line and no line end at its
    // close, each of which a careless conversion would change.
    const std::string text = "line one\r\nline two  \r\n\r\nlast";
    const std::string lf_text = "line one\nline two  \n\nlast";
    const std::string crlf_md5 = md5_header(text);  // canonical form: CR LF
    std::string uu_text;
    for (const std::string& l : uu_lines("uu.bin", kOther)) uu_text += l + "\n";
    std::string uu_text2;
    for (const std::string& l : uu_lines("uu2.bin", kData)) uu_text2 += l + "\n";
    const std::string yenc =
        "=ybegin line=128 size=700 name=y.bin\n" + yenc_encode_lines(kOther, 128, "\n") + "=yend size=700\n";
    // Each part has another way to carry its bytes, and all but the last two have the name of
    // their output in the headers. Those two hold uuencoded text, one declared as x-uuencode and
    // one found in plain text after some words.
    write_file(
        dir.file("a.txt"),
        mime_mixed(
            {mime_part("Content-Type: text/plain; name=t.txt\n" + crlf_md5, text),
             mime_part("Content-Type: application/octet-stream; name=o.bin\nContent-Transfer-Encoding: 8bit\n", text),
             mime_part("Content-Type: text/plain; name=q.txt\nContent-Transfer-Encoding: quoted-printable\n",
                       "caf=C3=A9 soft=\n break  \ntwo=3D2\n"),
             mime_part("Content-Type: application/octet-stream; name=q.bin\nContent-Transfer-Encoding: "
                       "quoted-printable\n",
                       "a\nb"),
             mime_part("Content-Type: application/octet-stream; name=x.bin\nContent-Transfer-Encoding: x-uuencode\n",
                       uu_text),
             mime_part("Content-Type: text/plain\n", "Some words first.\n" + uu_text2)}));
    write_file(dir.file("b.txt"), mime_mixed({mime_part("Content-Type: text/plain\n", "The post:\n" + yenc)}));
    ProgramRun run = run_batch(dir.path, {"*.txt", "/a", "/y"});
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 2 files successfully.\n")) << run.screen;
    // Text is written with LF line ends though it came with CR LF; the same bytes sent as
    // application/octet-stream, checked next, must keep theirs.
    EXPECT_EQ(read_file(dir.file("t.txt")), lf_text);
    EXPECT_EQ(read_file(dir.file("o.bin")), text);
    // "=" at a line's end joins it to the next, the two blanks after "break" are dropped as they
    // stand before a line end, and "=3D" gives "=".
    EXPECT_EQ(read_file(dir.file("q.txt")), "caf\xc3\xa9 soft break\ntwo=2\n");
    // In quoted-printable data that is not text, a line break stands for CR LF, so the LF of the
    // message comes out as two bytes.
    EXPECT_EQ(read_file(dir.file("q.bin")), "a\r\nb");
    // The begin line names the output: uu.bin is written although the part's header says x.bin.
    EXPECT_EQ(read_file(dir.file("uu.bin")), kOther);
    EXPECT_EQ(read_file(dir.file("uu2.bin")), kData);
    EXPECT_EQ(read_file(dir.file("y.bin")), kOther);
    const std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_NE(report.find("\nFile \"a.txt\":  uu2.bin part 1 of 1 (MIME).\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nFile \"b.txt\":  y.bin part 1 of 1 (MIME).\n"), std::string::npos) << report;
    // The size counts the 25 bytes written with LF, while the MD5 is taken over the 28 bytes of
    // the CR LF form. That is the form the Content-MD5 header was made from, so a digest of the
    // written file would not match it.
    EXPECT_NE(report.find("  Checked " + std::to_string(lf_text.size()) + " bytes, MD5 " + md5_of(text) + "."),
              std::string::npos)
        << report;
}

// An attachment without a name takes the next NONAME number, as a begin line without one does.
TEST(MimeNames, NamelessAttachmentsAreNumberedLikeBeginLineNames) {
    ScratchDir dir;
    write_file(dir.file("a.txt"), mime_mixed({mime_binary_part("data.bin", kData),
                                              mime_part("Content-Type: application/octet-stream\n", "raw")}));
    // No subject: an article that is not MIME takes the next NONAME number, a MIME article none.
    write_file(
        dir.file("b.txt"), "From: x\n\n" + [] {
            std::string s;
            for (const std::string& l : uu_lines("u.bin", "uu")) s += l + "\n";
            return s;
        }());
    ProgramRun run = run_batch(dir.path, {"*.txt", "/a"});
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 2 files successfully.\n")) << run.screen;
    EXPECT_EQ(read_file(dir.file("data.bin")), kData);
    EXPECT_EQ(read_file(dir.file("NONAME.001")), "raw");
    // NONAME.001 went to the nameless attachment and NONAME.002 to b.txt: one series of numbers
    // serves both kinds, so their names cannot clash.
    const std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_NE(report.find("\nFile \"b.txt\":  NONAME.002 part 1 of 1 assumed.\n"), std::string::npos) << report;
    EXPECT_EQ(run.screen.find("Cannot find the part number from \"a.txt\""), std::string::npos);
}

// Every mail folder holds many image001.png: two messages' files are two targets, never parts of one.
TEST(MimeNames, EqualNamesAreTargetsOfTheirOwn) {
    ScratchDir dir;
    write_file(dir.file("a.txt"), mime_mixed({mime_binary_part("image001.png", kData)}));
    write_file(dir.file("b.txt"), mime_mixed({mime_binary_part("image001.png", kOther)}));
    ProgramRun run = run_batch(dir.path, {"*.txt", "/a", "/c"});
    EXPECT_EQ(read_file(dir.file("image001.png")), kData);  // the one filed first comes first
    // "part 1 of 1" shows that b.txt was not joined to the target of a.txt. Its file meets the one
    // already written, the question is answered No, and kData stays in place.
    EXPECT_NE(run.screen.find("Decoding \"b.txt\" part 1 of 1.\nFile \"image001.png\" exists.  Replace "
                              "(Yes/No/Change Name)? N\n"),
              std::string::npos)
        << run.screen;
    // The declined output counts as an error. No directory for errors was given, so the closing
    // line names none.
    EXPECT_TRUE(run.screen.ends_with(kClear + "1 error(s) occured.\n")) << run.screen;
}

TEST(MimeOutcomes, AnArticleWithSeveralFailedFilesIsCopiedOnce) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    // Each bad file carries the digest of the other's data. The good one stands between them, so
    // the test also shows that decoding goes on after a failure in the same article.
    write_file(dir.file("a.txt"),
               mime_mixed({mime_binary_part("bad1.bin", kData, md5_header(kOther)), mime_binary_part("good.bin", kData),
                           mime_binary_part("bad2.bin", kOther, md5_header(kData))}));
    ProgramRun run = run_batch(dir.path, {"*.txt", "errs", "/a", "/d"});
    EXPECT_NE(run.screen.find("  File \"a.txt\": \"bad1.bin\" part 1 of 1  -> Copied to \"errs/a.txt\"\n"),
              std::string::npos)
        << run.screen;
    // The second failure finds the article copied by this same run and says so, instead of copying
    // it again or asking whether to replace it.
    EXPECT_NE(run.screen.find("  File \"a.txt\": \"bad2.bin\" part 1 of 1  -> Already in \"errs/a.txt\"\n"),
              std::string::npos)
        << run.screen;
    // Errors are counted by failed file, not by article: one article gives two.
    EXPECT_TRUE(run.screen.ends_with(kClear + "2 error(s) occured.  Files with errors are in \"errs/\".\n"));
    EXPECT_EQ(read_file(dir.file("good.bin")), kData);
    EXPECT_TRUE(file_exists_at(dir.file("a.txt"))) << "/d keeps an article one of whose files failed";
    // Declined: a later failed file of the article says nothing more.
    ScratchDir declined;
    ASSERT_EQ(::mkdir(declined.file("errs").c_str(), 0777), 0);
    // The article can be read here only because /d left it in place, which the check above has
    // just tested.
    write_file(declined.file("a.txt"), read_file(dir.file("a.txt")));
    write_file(declined.file("errs/a.txt"), "already there");
    run = run_batch(declined.path, {"*.txt", "errs", "/a"});
    // The question comes up for bad1.bin and is answered No. That answer must hold for the
    // article's later failures too.
    EXPECT_EQ(count_of(run.screen, "File \"errs/a.txt\" exists.  Replace (Yes/No)? N\n"), 1u) << run.screen;
    EXPECT_EQ(run.screen.find("\"bad2.bin\" part 1 of 1"), std::string::npos) << run.screen;
}

TEST(MimeOutcomes, DeleteRemovesAnArticleAfterItsLastFileOnlyWhenAllSucceeded) {
    ScratchDir dir;
    // One article with two files, and below one file in two articles: an article may go only when
    // the last file that needs it is done, and a set's articles only when the whole set is.
    write_file(dir.file("a.txt"),
               mime_mixed({mime_binary_part("one.bin", kData), mime_binary_part("two.bin", kOther)}));
    const std::vector<std::string> parts = mime_partials(whole_message(), 2, "p@example.org");
    write_file(dir.file("p1.txt"), parts[0]);
    write_file(dir.file("p2.txt"), parts[1]);
    ProgramRun run = run_batch(dir.path, {"*.txt", "/a", "/d"});
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 3 files successfully.\n")) << run.screen;
    EXPECT_EQ(read_file(dir.file("one.bin")), kData);
    EXPECT_EQ(read_file(dir.file("two.bin")), kOther);
    EXPECT_EQ(read_file(dir.file("data.bin")), kData);
    for (const char* name : {"a.txt", "p1.txt", "p2.txt"}) EXPECT_FALSE(file_exists_at(dir.file(name))) << name;
}

// With /a a folder of uuencoded and yEnc articles is decoded exactly as without it.
TEST(MimeOutcomes, UuencodedAndYencArticlesAsWithoutTheSwitch) {
    std::map<std::string, std::string> files;
    // The subject says SAME.BIN and the begin line same.bin. The output is read back under the
    // name of the begin line.
    const std::vector<std::string> lines = uu_lines("same.bin", kData);
    files["a1.txt"] = article("SAME.BIN (1/2)", slice(lines, 0, 30));
    files["a2.txt"] = article("SAME.BIN (2/2)", slice(lines, 30, lines.size()));
    files["b.txt"] = "=ybegin line=128 size=700 name=y.bin\r\n" + yenc_encode_lines(kOther) + "=yend size=700\r\n";
    files["c.txt"] = article("nothing here", {"just text"});
    // A uuencoded file in two articles that a newsreader wrapped in MIME: no text holds a whole file.
    const std::vector<std::string> wrapped = uu_lines("wrapped.bin", kOther);
    // Article w1 gets the first eight lines of the encoded file and w2 the rest. The MIME headers
    // around them must not keep the two from being joined by their subjects.
    for (size_t k = 0; k < 2; ++k) {
        std::string text;
        for (const std::string& l : slice(wrapped, k == 0 ? 0 : 8, k == 0 ? 8 : wrapped.size())) text += l + "\n";
        files["w" + std::to_string(k + 1) + ".txt"] =
            "Subject: wrapped.bin (" + std::to_string(k + 1) +
            "/2)\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/plain\n\n" +
            text + "--B--\n";
    }
    std::string outcome[2];
    for (int with_a = 0; with_a < 2; ++with_a) {
        // A fresh directory for each run, so the second does not meet the files of the first and
        // ask whether to replace them.
        ScratchDir dir;
        for (const auto& [name, content] : files) write_file(dir.file(name), content);
        std::vector<std::string> args{"*.txt", "/y", "/c"};
        if (with_a != 0) args.emplace_back("/a");
        ProgramRun run = run_batch(dir.path, args);
        std::string report = read_file(dir.file("ZEMA.REP"));
        // The first line differs between any two runs, so it is cut off before the outcomes are
        // compared.
        report.erase(0, report.find('\n'));  // the start time
        // Screen, report and the decoded files go into one string, so a single comparison covers
        // them all.
        outcome[with_a] = run.screen + report + read_file(dir.file("same.bin")) + read_file(dir.file("y.bin")) +
                          read_file(dir.file("wrapped.bin"));
    }
    EXPECT_EQ(outcome[1], outcome[0]);
    // Two runs that failed in the same way would also be equal, so these checks make sure that the
    // files were decoded. y.bin and wrapped.bin hold the same bytes and stand next to each other
    // in the string, hence kOther twice in a row.
    EXPECT_NE(outcome[0].find(kData), std::string::npos);
    EXPECT_NE(outcome[0].find(kOther + kOther), std::string::npos) << "y.bin and wrapped.bin";
}

}  // namespace

namespace {

// The parts that make demo shows: mpack's message/partial parts of map.png.
TEST(MimeExamples, TheDemoPartsComeOutAsTheFileTheyCarry) {
    ScratchDir dir;
    for (int k = 1; k <= 3; ++k) {
        const std::string name = "album" + std::to_string(k) + ".msg";
        write_file(dir.file(name), read_file(ZEMA_SOURCE_DIR "/examples/" + name));
    }
    ProgramRun run = run_batch(dir.path, {"*.msg", "/a"});
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 3 files successfully.\n")) << run.screen;
    EXPECT_TRUE(read_file(dir.file("map.png")) == read_file(ZEMA_SOURCE_DIR "/tests/data/examples/map.png"));
}

}  // namespace

namespace {

// At /r1 a byte outside the alphabet is skipped (RFC 2045, section 6.8), and a missing padding accepted.
TEST(MimeBodies, RelaxedBase64SkipsStrayBytes) {
    ScratchDir dir;
    std::string text = base64_lines(kData);
    // The stray bytes are put in and nothing is overwritten, so once they are skipped the data
    // must come out exactly. Without /r1 a '*' is an error (see failure_cases).
    text.insert(300, "*");
    // A byte above 127 is negative where char is signed, so it tests the lookup of a character in
    // another way than '*' does.
    text.insert(900, "\x80");
    text.erase(text.find_last_not_of("=\n") + 1);  // the padding gone
    write_file(dir.file("a.txt"), mime_mixed({mime_part("Content-Type: application/octet-stream; name=data.bin\n"
                                                        "Content-Transfer-Encoding: base64\n",
                                                        text)}));
    ProgramRun run = run_batch(dir.path, {"*.txt", "/a", "/r1"});
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 1 files successfully.\n")) << run.screen;
    EXPECT_EQ(read_file(dir.file("data.bin")), kData);
}

// With /m a MIME message that carries no attachment (every HTML mail) is judged as
// before, by its lines: no encoded data, not a failed one-part target.
TEST(MimeOutcomes, AMailboxMessageWithoutAttachmentsHasNoEncodedData) {
    ScratchDir dir;
    const std::string alternative =
        "From: a\nSubject: hello\nContent-Type: multipart/alternative; boundary=\"A\"\n\n"
        "--A\nContent-Type: text/plain\n\nhello\n--A\nContent-Type: text/html\n\n<p>hello</p>\n"
        "--A--\n";
    // A line that starts with "From " opens a message, and the extra line feed before the second
    // one makes the empty line that ends the first.
    write_file(dir.file("box.mbox"), "From a@example.org Mon Jan  1 00:00:00 2024\n" + alternative +
                                         "\nFrom b@example.org Mon Jan  1 00:00:01 2024\n" +
                                         mime_mixed({mime_binary_part("data.bin", kData)}) + "\n");
    ProgramRun run = run_batch(dir.path, {"box.mbox", "/a", "/m"});
    // Both messages count as finished: the one without an attachment is no error, though nothing
    // was decoded from it.
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 2 files successfully.\n")) << run.screen;
    const std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_NE(report.find("\nFile \"box.mbox:1\":  no encoded data.\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nFile \"box.mbox:2\":  data.bin part 1 of 1 (MIME).\n"), std::string::npos) << report;
    EXPECT_EQ(read_file(dir.file("data.bin")), kData);
}

}  // namespace

namespace {

// A write that fails ends the run, whether the MD5 worker is reading the block or not.
TEST(MimeOutcomes, AFullDiskEndsTheRun) {
    ScratchDir dir;
    const std::string big = test_bytes(1000000, 31);
    // The digest in the header gives the run an MD5 to check while it writes the file.
    write_file(dir.file("a.txt"), mime_mixed({mime_binary_part("big.bin", big, md5_header(big))}));
    // The limit of 200000 is far below the 1000000 bytes of big.bin, so the write fails partway
    // and stands in for a full disk.
    ProgramRun run = run_batch_with_file_limit(dir.path, {"*.txt", "/a", "/n"}, 200000);
    EXPECT_EQ(run.exit_code, 1);
    // The error is the last thing on the screen: no count of errors or finished files follows, as
    // the run stops there.
    EXPECT_TRUE(run.screen.ends_with("\n**ERROR** Cannot write to disk.  Disk maybe full.\n")) << run.screen;
}

}  // namespace

namespace {

// message/partial parts as messages of a mailbox: each ends before the empty line before the next "From " line.
TEST(MimeExamples, ThePartsInAMailbox) {
    ScratchDir dir;
    std::string box;
    // The parts stand in the order 2, 3, 1, so the place of a message in the mailbox never equals
    // its part number.
    for (int k : {2, 3, 1}) {
        box += "From sender@example.org Mon Jan  1 00:00:0" + std::to_string(k) + " 2024\n";
        box += read_file(ZEMA_SOURCE_DIR "/examples/album" + std::to_string(k) + ".msg") + "\n";
    }
    write_file(dir.file("box.mbox"), box);
    ProgramRun run = run_batch(dir.path, {"box.mbox", "/a", "/m"});
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 3 files successfully.\n")) << run.screen;
    EXPECT_TRUE(read_file(dir.file("map.png")) == read_file(ZEMA_SOURCE_DIR "/tests/data/examples/map.png"));
    // Part 1 is the third message of the mailbox, so the name must say 3 where the part says 1.
    EXPECT_NE(read_file(dir.file("ZEMA.REP")).find("\nDecoding \"box.mbox:3\" part 1 of 3.\n"), std::string::npos);
}

}  // namespace
