// The whole program with /y over folders of yEnc posts. Guards against a post
// filed by its subject instead of its =ybegin line, a yEnc and a uuencoded
// target merged, a decoded file that differs from what real encoders posted
// (npm's yencode, Debian's python3-yenc: every size and line length, CR LF,
// LF and lone CR, with and without headers), a failure missed or named
// wrongly, an article lost instead of copied byte for byte, a part cut short
// whose data lines /k does not keep, and any change to a run without /y.
// What every format shares (names made safe, /d and /k, a full disk) is in
// every_format_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/articles.h"
#include "support/program.h"
#include "yenc/crc32.h"
#include "yenc/decode_model.h"
#include "yenc/encoder.h"
#include "yenc/posts.h"

namespace {

using namespace std::string_literals;

// Carriage return, 78 blanks, carriage return: it overwrites the current status line and puts the
// cursor back at its start. The expected screens below must hold it at exactly the places where
// the program wipes a line, since whole screens are compared as one string.
const std::string kClear = "\r" + std::string(78, ' ') + "\r";
// Expected both for a part that is absent and for one that is there twice, and also from the run
// without /y, so it is not a message of the yEnc path alone.
const std::string kWrongParts = "**ERROR** Too many or too few parts than expected.";

// The second line end after the Message-ID makes the blank line that divides headers from body.
// `eol` applies to the headers alone; the post keeps the line ends it was built with. The
// Message-ID comes from the length of the post, so the text is the same in each run.
std::string with_headers(const std::string& subject, const std::string& post, const std::string& eol = "\r\n") {
    return "From: poster@example.org" + eol + "Newsgroups: alt.binaries.test" + eol + "Subject: " + subject + eol +
           "Message-ID: <" + std::to_string(post.size()) + "@example.org>" + eol + eol + post;
}

// Changes the first match only, so `from` must be long enough to hit the intended field. Text that
// is not found is recorded as a test failure and the input comes back unchanged; without that
// check a fixture that no longer matches would go on unspoilt and give a puzzling failure later.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// -- Real encoders -----------------------------------------------------------

const std::string kNodeModules = ZEMA_SOURCE_DIR "/build/npm/node_modules";
// The macro must expand to a string literal, as it is joined to the rest of the path by literal
// concatenation.
const std::string kTools = ZEMA_SOURCE_DIR "/tests/tools";

// Why the encoder cannot be run, or nothing when it can.
std::optional<std::string> missing(const std::string& probe, const std::string& how) {
    // The shell's status decides: zero means that the interpreter ran and loaded the module.
    // Output is thrown away because a failed probe is an expected outcome, turned into the text
    // below.
    if (std::system((probe + " >/dev/null 2>&1").c_str()) == 0) return std::nullopt;
    return "the encoder is not installed (" + probe + " failed); " + how;
}

// The data files: every small size that matters, a few larger ones up to
// several megabytes, and one whose bytes mostly need escapes (they encode to
// NUL, LF, CR, '=', TAB, blank and '.'), so that escapes fall at line starts
// and ends at every line length.
std::map<std::string, std::string> data_files() {
    // The key becomes the stem of the file names on disk and a field in a blank-separated list, so
    // it must hold no blanks.
    std::map<std::string, std::string> files;
    // 127, 128 and 129 lie around one full line of 128, and 255 and 256 around two. 3333333 is
    // large enough to reach the cap on the part size in decode_real_posts.
    for (size_t size : {0, 1, 127, 128, 129, 255, 256, 70001, 1000003, 3333333}) {
        // Seeded with the size, so each file has its own bytes and they are the same in every run;
        // the sequence of this generator is fixed by the C++ standard.
        std::mt19937_64 rng(size);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        files["r" + std::to_string(size)] = bytes;
    }
    // yEnc adds 42 modulo 256 to each byte, so 19 is stored as 61, which is '=' and has to be
    // escaped.
    const unsigned char needs_escape[] = {214, 224, 227, 19, 223, 246, 4};
    std::mt19937 rng(1);
    std::string bytes(40000, '\0');
    // About one byte in three is random and the others come from the table, so runs of escapes are
    // broken at irregular places and their position in the encoded line keeps shifting.
    for (char& c : bytes) c = static_cast<char>(rng() % 3 == 0 ? rng() : needs_escape[rng() % 7]);
    files["escapes"] = bytes;
    return files;
}

// The posts one after another, each from its =ybegin line to its =yend line.
std::vector<std::string> split_posts(const std::string& posts) {
    std::vector<std::string> out;
    for (size_t at = 0; at < posts.size();) {
        // The leading newline ties the match to a line start. It also keeps the search from
        // finding the =ybegin line at `at` itself, because the newline before that one lies at
        // `at` - 1.
        size_t next = posts.find("\n=ybegin ", at);
        // One past the newline, which therefore stays with the post it ends. With no further
        // =ybegin line the rest of the text is the last post.
        next = next == std::string::npos ? posts.size() : next + 1;
        out.push_back(posts.substr(at, next - at));
        at = next;
    }
    return out;
}

// Saved as a newsreader may have saved them: with headers and CR LF, without
// headers, with LF, or with lone CRs (a CR LF in a post is always a line end).
std::string saved(const std::string& post, const std::string& name, size_t k, size_t n, size_t style) {
    const std::string subject = "\"" + name + "\" yEnc (" + std::to_string(k) + "/" + std::to_string(n) + ")";
    // Style 0 is headers with CR LF, 1 the bare post, 2 headers with LF and 3 headers with lone
    // CRs. The conversion comes after the headers are added, so headers and post end up with the
    // same line ends.
    std::string text = style % 4 == 1 ? post : with_headers(subject, post);
    if (style % 4 >= 2) {
        const std::string eol = style % 4 == 2 ? "\n" : "\r";
        // The search goes on behind the replacement. With "\r" as the new line end, a rescan could
        // otherwise pair the CR just written with an LF that followed and shorten the text a
        // second time.
        for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += eol.size())
            text.replace(at, 2, eol);
    }
    return text;
}

// Posts every data file with `encode` (a shell command taking the folder) at
// each of `lines`, single and in parts, saves the posts as articles beside a
// uuencoded target, and decodes the folder with /y: every file must come out
// as it went in, with its size and CRC checked in the report.
void decode_real_posts(const std::string& encode, const std::vector<size_t>& lines) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("posts").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(dir.file("errors").c_str(), 0777), 0);
    std::map<std::string, std::string> expected;  // output name: bytes
    std::string cases;
    for (const auto& [stem, bytes] : data_files()) {
        const size_t part_size = bytes.size() < 2 ? 0 : std::min<size_t>((bytes.size() + 2) / 3, 700000);
        for (size_t line : lines) {
            // A file too short for two parts is posted whole only.
            for (size_t size : part_size == 0 ? std::vector<size_t>{0} : std::vector<size_t>{0, part_size}) {
                const std::string data = stem + "." + std::to_string(line) + (size == 0 ? ".s" : ".p");
                write_file(dir.file("posts/" + data), bytes);
                cases += data + " " + std::to_string(line) + " " + std::to_string(size) + " " + data + ".out\n";
                expected["test " + data] = bytes;
            }
        }
    }
    write_file(dir.file("posts/cases.txt"), cases);
    const std::string log = dir.file("encode.log");
    ASSERT_EQ(std::system((encode + " '" + dir.file("posts") + "' >'" + log + "' 2>&1").c_str()), 0) << read_file(log);

    size_t articles = 0;
    for (const auto& [name, bytes] : expected) {
        const std::string data = name.substr(5);
        const std::vector<std::string> posts = split_posts(read_file(dir.file("posts/" + data + ".out")));
        for (size_t k = 1; k <= posts.size(); ++k) {
            const std::string file = data + "." + std::to_string(k) + ".txt";
            write_file(dir.file(file), saved(posts[k - 1], name, k, posts.size(), articles++));
        }
    }
    const std::string uu_data = test_bytes(5000, 3);
    const std::vector<std::string> uu = uu_lines("uu.bin", uu_data);
    write_file(dir.file("uu1.txt"), article("uu.bin (1/2)", slice(uu, 0, 60)));
    write_file(dir.file("uu2.txt"), article("uu.bin (2/2)", slice(uu, 60, uu.size())));
    articles += 2;

    ProgramRun run = run_batch(dir.path, {"*.txt", "errors", "/y"}, 120);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished " + std::to_string(articles) + " files successfully.\n"))
        << run.screen;
    const std::string report = read_file(dir.file("ZEMA.REP"));
    for (const auto& [name, bytes] : expected) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(dir.file(name)) == bytes) << "the decoded file differs";
        EXPECT_NE(report.find("\n  End   of file \"" + name + "\".\n  Checked " + std::to_string(bytes.size()) +
                              " bytes, CRC-32 " + yenc_crc_text(yenc_crc_of(bytes)) + ".\n"),
                  std::string::npos);
    }
    EXPECT_EQ(read_file(dir.file("uu.bin")), uu_data);
}

TEST(YencRealPosts, NpmYencodeThroughTheWholeProgram) {
    // The assignment before the command sets NODE_PATH for that command alone and lets require()
    // find the module outside the script's own folder. The same prefix serves the probe and the
    // real call, so the probe tests what is used.
    const std::string node = "NODE_PATH='" + kNodeModules + "' /usr/bin/node";
    if (auto why = missing(node + " -e \"require('yencode')\"", "install it with  sudo sh scripts/yenc_peers.sh")) {
        // With CI set in the environment a missing encoder fails the test, so a broken setup
        // cannot pass as a skipped one. Elsewhere the test is skipped and tells how to install the
        // encoder.
        if (std::getenv("CI") != nullptr) FAIL() << *why;
        GTEST_SKIP() << *why;
    }
    // Eleven data files, nine of them also in parts, make 20 cases per line length and so 60
    // decoded files here.
    decode_real_posts(node + " '" + kTools + "/yenc_encode.js'", {128, 256, 997});
}

TEST(YencRealPosts, DebianPython3YencThroughTheWholeProgram) {
    if (auto why = missing("/usr/bin/python3 -c 'import yenc'", "install it with  sudo apt-get install python3-yenc")) {
        if (std::getenv("CI") != nullptr) FAIL() << *why;
        GTEST_SKIP() << *why;
    }
    // One line length, hence 20 decoded files.
    decode_real_posts("/usr/bin/python3 '" + kTools + "/yenc_encode.py'", {128});
}

// -- Small fixtures ------------------------------------------------------------

// fix.bin in three parts of 1,000 bytes; its bytes include 240, which is
// stored as a raw byte 26, so every copy below also shows that byte kept.
const std::string kFix = test_bytes(3000, 5);

// Builds a new set at each call, so a test may spoil its own. The parts cover bytes 1 to 1000,
// 1001 to 2000 and 2001 to 3000, and the fields and messages in the failure cases are written out
// for exactly these ranges.
std::vector<std::string> fix_articles() {
    std::vector<std::string> articles;
    const std::vector<std::string> posts = yenc_posts("fix.bin", kFix, 3);
    for (size_t k = 1; k <= 3; ++k)
        articles.push_back(with_headers("\"fix.bin\" yEnc (" + std::to_string(k) + "/3)", posts[k - 1]));
    return articles;
}

// The message the CRC check of part 2 gives once `post` (part 2, spoilt) is decoded.
std::string part2_crc_message(const std::string& post) {
    const size_t data = post.find("\r\n", post.find("=ypart ")) + 2;
    const std::string bytes = yenc_model_decode(std::string_view(post).substr(data)).out;
    return "**ERROR** yEnc part 2 CRC-32 is " + yenc_crc_text(yenc_crc_of(bytes)) + ", expected " +
           yenc_crc_text(yenc_crc_of(kFix.substr(1000, 1000))) + ".";
}

struct FailureCase {
    // Shown by PrintTo and turned into the test's name up to the first ':', so that stretch must
    // differ from case to case.
    const char* what;
    // Spoils the three articles of fix.bin (an empty one is left out) and
    // gives the message that must follow.
    std::function<std::string(std::vector<std::string>&)> spoil;
};

// GoogleTest finds this through the type of its argument. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

const FailureCase kFailures[] = {
    {"a missing part",
     [](auto& a) {
         a[1].clear();
         return kWrongParts + "\n  Parts found: 1, 3 of 3; missing 2.";
     }},
    {"a missing first part",
     [](auto& a) {
         // Found by the byte range and not by the count of parts as in the case above: nothing has
         // been written yet, so byte 1 is due, and part 2 offers 1001.
         a[0].clear();
         return std::string("**ERROR** yEnc part 2 begins at byte 1001, expected 1.");
     }},
    {"a part that does not follow on, though its number does",
     [](auto& a) {
         // Part 3 is renumbered on both its =ybegin and =yend lines, so its number, size and CRC
         // agree with one another and just the range is wrong. Its subject still says (3/3), which
         // must not matter either.
         a[1] = replaced(replaced(a[2], "part=3 total", "part=2 total"), "part=3 pcrc32", "part=2 pcrc32");
         return std::string("**ERROR** yEnc part 2 begins at byte 2001, expected 1001.");
     }},
    {"a flipped data byte",
     [](auto& a) {
         // A letter with its case changed is still a plain data byte.
         const size_t at = a[1].find_first_of("abcdefghijklmnopqrstuvwxyz", a[1].find("=ypart ") + 40);
         // Flips one bit, for instance 'a' (0x61) to 'A' (0x41). The part still decodes to 1000
         // bytes, so the size checks pass and the CRC has to catch it. The search started 40
         // characters into the =ypart line, which is 28 long with its line end, so its own letters
         // are not touched.
         a[1][at] = static_cast<char>(a[1][at] ^ 0x20);
         return part2_crc_message(a[1]);
     }},
    {"a cut article",
     [](auto& a) {
         // The cut is made right before the =yend line, so all the data is there and what is
         // missing is the line that proves it.
         a[1].resize(a[1].find("=yend"));
         return std::string("**ERROR** yEnc part 2 has no =yend line.");
     }},
    {"a wrong part size",
     [](auto& a) {
         a[1] = replaced(a[1], "=yend size=1000", "=yend size=999");
         return std::string("**ERROR** yEnc part 2 has 1000 bytes, expected 999.");
     }},
    {"a byte range that disagrees with the part",
     [](auto& a) {
         // The range includes both ends: 1001 to 2001 is 1001 bytes. The message is of the same
         // form as for a wrong =yend size, though here the =yend line is right.
         a[1] = replaced(a[1], "end=2000", "end=2001");
         return std::string("**ERROR** yEnc part 2 has 1000 bytes, expected 1001.");
     }},
    {"no =ypart line",
     [](auto& a) {
         a[1] = replaced(a[1], "=ypart begin=1001 end=2000\r\n", "");
         return std::string("**ERROR** yEnc part 2 has no =ypart line.");
     }},
    {"a wrong file size",
     [](auto& a) {
         // Changed in part 1 alone. Parts 2 and 3 still say 3000, so the message shows that the
         // size on the first part's line is the one the finished file is held against.
         a[0] = replaced(a[0], "size=3000", "size=3001");
         return std::string("**ERROR** yEnc file \"fix.bin\" has 3000 bytes, expected 3001.");
     }},
    {"a whole-file CRC that does not match",
     [](auto& a) {
         a[2] = replaced(a[2], "crc32=" + yenc_crc_text(yenc_crc_of(kFix)), "crc32=1234abcd");
         return "**ERROR** yEnc file \"fix.bin\" CRC-32 is " + yenc_crc_text(yenc_crc_of(kFix)) +
                ", expected 1234abcd.";
     }},
    {"a single post whose CRC does not match",
     [](auto& a) {
         const std::string crc = yenc_crc_text(yenc_crc_of(kFix)), wrong = yenc_crc_text(yenc_crc_of(kFix) ^ 1);
         a = {with_headers("fix.bin", replaced(yenc_posts("fix.bin", kFix, 0)[0], "crc32=" + crc, "crc32=" + wrong))};
         return "**ERROR** yEnc part 1 CRC-32 is " + crc + ", expected " + wrong + ".";
     }},
    {"a repeated part without /s",
     [](auto& a) {
         a.insert(a.begin() + 2, a[1]);
         return kWrongParts + "\n  Parts found: 1-3 of 3; repeated 2.";
     }},
    {"no name on the =ybegin lines: filed and decoded as a uuencoded target",
     [](auto& a) {
         // Without name= the articles are not taken as yEnc, so the error is the one the uudecoder
         // gives.
         for (std::string& t : a) t = replaced(t, " name=fix.bin", "");
         return std::string("**ERROR** Decoding did not end properly.");
     }},
};

class YencFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(YencFailure, FailsTheTargetAndCopiesItsArticlesByteForByte) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    std::vector<std::string> articles = fix_articles();
    ASSERT_NE(articles[0].find('\x1a'), std::string::npos);
    const std::string message = GetParam().spoil(articles) + "\n";
    std::vector<std::string> names;
    for (size_t k = 0; k < articles.size(); ++k) {
        if (articles[k].empty()) continue;
        names.push_back("a" + std::to_string(k + 1) + ".txt");
        write_file(dir.file(names.back()), articles[k]);
    }
    ProgramRun run = run_batch(dir.path, {"*.txt", "errs", "/y"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.screen.find("\n" + message + "  File \"a"), std::string::npos) << run.screen;
    EXPECT_NE(read_file(dir.file("ZEMA.REP")).find("\n" + message), std::string::npos);
    EXPECT_TRUE(run.screen.ends_with(kClear + "1 error(s) occured.  Files with errors are in \"errs/\".\n"))
        << run.screen;
    EXPECT_FALSE(file_exists_at(dir.file("fix.bin"))) << "the partial output is removed";
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_TRUE(read_file(dir.file("errs/" + names[k])) == read_file(dir.file(names[k]))) << names[k];
    }
}

// GoogleTest accepts letters, digits and underscores in these names, so other characters become
// '_': "a missing part" turns into "a_missing_part".
INSTANTIATE_TEST_SUITE_P(Faults, YencFailure, ::testing::ValuesIn(kFailures), [](const auto& info) {
    std::string n;
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have.
    for (const char* p = info.param.what; *p != '\0' && *p != ':'; ++p)
        n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// -- Whole runs ----------------------------------------------------------------

// A folder that mixes both kinds: a uuencoded SAME.BIN in two parts, a yEnc
// SAME.BIN saved without headers and with LF line ends, holiday.rar in three
// parts and test.bin in one, under the subjects posters give them.
struct MixedFolder {
    // Each file has its own size and seed, so data written under the wrong name cannot compare
    // equal. These members stand before `files` and are ready when the constructor body encodes
    // them.
    std::string uu = test_bytes(1200, 11), same = test_bytes(300, 12), holiday = test_bytes(2500, 13),
                test = test_bytes(700, 14);
    std::map<std::string, std::string> files;
    MixedFolder() {
        // The begin line says same-uu.bin while the subject says SAME.BIN. The articles are thus
        // filed under the same name as the yEnc target but write another file, so a merge of the
        // two would show without one output overwriting the other.
        const std::vector<std::string> lines = uu_lines("same-uu.bin", uu);
        files["a1.txt"] = article("SAME.BIN (1/2)", slice(lines, 0, 14));
        files["a2.txt"] = article("SAME.BIN (2/2)", slice(lines, 14, lines.size()));
        // There are no headers here, so name, part and total can come from the =ybegin line alone.
        files["b.txt"] = yenc_posts("SAME.BIN", same, 0, "\n")[0];
        const std::vector<std::string> parts = yenc_posts("holiday.rar", holiday, 3);
        // The "[01/10]" in front is the same for all three articles. Read as a part number it
        // would make each of them part 1 of 10, which is what the run without /y must report.
        for (size_t k = 1; k <= 3; ++k)
            files["h" + std::to_string(k) + ".txt"] =
                with_headers("[01/10] - \"holiday.rar\" yEnc (" + std::to_string(k) + "/3)", parts[k - 1]);
        // "[05/12]" plays the same trick: taken from the subject, this complete file would be part
        // 5 of 12.
        files["t.txt"] =
            with_headers("(alt.binaries.test) \"test.bin\" [05/12] yEnc (1/1)", yenc_posts("test.bin", test, 0)[0]);
    }
    void write(const ScratchDir& dir) const {
        for (const auto& [name, content] : files) write_file(dir.file(name), content);
    }
};

// Each status text starts by wiping the one before and has no line end of its own, so whatever
// follows must bring its own kClear.
std::string analyzing(const std::vector<std::string>& names) {
    std::string screen;
    for (const std::string& name : names) screen += kClear + "Please wait.  Analyzing \"" + name + "\"...";
    return screen;
}

TEST(YencWholeRun, CleanMixedRunScreenAndReport) {
    ScratchDir dir;
    const MixedFolder m;
    m.write(dir);
    ProgramRun run = run_batch(dir.path, {"*.txt", "/y"});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.screen, banner_lines() +
                              analyzing({"a1.txt", "a2.txt", "b.txt", "h1.txt", "h2.txt", "h3.txt", "t.txt"}) + kClear +
                              "Decoding \"a1.txt\" part 1 of 2.  Writing \"same-uu.bin\"" + kClear +
                              "Decoding \"a2.txt\" part 2 of 2.  Writing \"same-uu.bin\"" + kClear +
                              "Decoding \"b.txt\" part 1 of 1.  Writing \"SAME.BIN\"" + kClear +
                              "Decoding \"h1.txt\" part 1 of 3.  Writing \"holiday.rar\"" + kClear +
                              "Decoding \"h2.txt\" part 2 of 3.  Writing \"holiday.rar\"" + kClear +
                              "Decoding \"h3.txt\" part 3 of 3.  Writing \"holiday.rar\"" + kClear +
                              "Decoding \"t.txt\" part 1 of 1.  Writing \"test.bin\"" + kClear +
                              "ZEMA finished 7 files successfully.\n");
    EXPECT_EQ(mask_time(read_file(dir.file("ZEMA.REP"))),
              "ZEMA Report File:  ZEMA started at Www Mmm DD hh:mm:ss YYYY\n"
              "\nFile \"a1.txt\":  SAME.BIN part 1 of 2."
              "\nFile \"a2.txt\":  SAME.BIN part 2 of 2."
              "\nFile \"b.txt\":  SAME.BIN part 1 of 1 (yEnc)."
              "\nFile \"h1.txt\":  holiday.rar part 1 of 3 (yEnc)."
              "\nFile \"h2.txt\":  holiday.rar part 2 of 3 (yEnc)."
              "\nFile \"h3.txt\":  holiday.rar part 3 of 3 (yEnc)."
              "\nFile \"t.txt\":  test.bin part 1 of 1 (yEnc)."
              "\nDecoding \"a1.txt\" part 1 of 2."
              "\n  Begin of file \"same-uu.bin\"."
              "\nDecoding \"a2.txt\" part 2 of 2."
              "\n  End   of file \"same-uu.bin\"."
              "\nDecoding \"b.txt\" part 1 of 1."
              "\n  Begin of file \"SAME.BIN\"."
              "\n  End   of file \"SAME.BIN\"."
              "\n  Checked 300 bytes, CRC-32 " +
                  yenc_crc_text(yenc_crc_of(m.same)) +
                  "."
                  "\nDecoding \"h1.txt\" part 1 of 3."
                  "\n  Begin of file \"holiday.rar\"."
                  "\nDecoding \"h2.txt\" part 2 of 3."
                  "\nDecoding \"h3.txt\" part 3 of 3."
                  "\n  End   of file \"holiday.rar\"."
                  "\n  Checked 2500 bytes, CRC-32 " +
                  yenc_crc_text(yenc_crc_of(m.holiday)) +
                  "."
                  "\nDecoding \"t.txt\" part 1 of 1."
                  "\n  Begin of file \"test.bin\"."
                  "\n  End   of file \"test.bin\"."
                  "\n  Checked 700 bytes, CRC-32 " +
                  yenc_crc_text(yenc_crc_of(m.test)) +
                  "."
                  "\nZEMA finished 7 files successfully.");
    EXPECT_EQ(read_file(dir.file("same-uu.bin")), m.uu);
    EXPECT_EQ(read_file(dir.file("SAME.BIN")), m.same);
    EXPECT_EQ(read_file(dir.file("holiday.rar")), m.holiday);
    EXPECT_EQ(read_file(dir.file("test.bin")), m.test);
}

TEST(YencWholeRun, FailedRunScreenAndReport) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    std::vector<std::string> a = fix_articles();
    a[2] = replaced(a[2], "=yend size=1000", "=yend size=1001");
    for (size_t k = 0; k < 3; ++k) write_file(dir.file("a" + std::to_string(k + 1) + ".txt"), a[k]);
    ProgramRun run = run_batch(dir.path, {"*.txt", "errs", "/y"});
    ASSERT_EQ(run.exit_code, 2);
    const std::string copies =
        "  File \"a1.txt\": \"fix.bin\" part 1 of 3  -> Copied to \"errs/a1.txt\"\n"
        "  File \"a2.txt\": \"fix.bin\" part 2 of 3  -> Copied to \"errs/a2.txt\"\n"
        "  File \"a3.txt\": \"fix.bin\" part 3 of 3  -> Copied to \"errs/a3.txt\"\n";
    EXPECT_EQ(run.screen, banner_lines() + analyzing({"a1.txt", "a2.txt", "a3.txt"}) + kClear +
                              "Decoding \"a1.txt\" part 1 of 3.  Writing \"fix.bin\"" + kClear +
                              "Decoding \"a2.txt\" part 2 of 3.  Writing \"fix.bin\"" + kClear +
                              "Decoding \"a3.txt\" part 3 of 3.  Writing \"fix.bin\"\n"
                              "**ERROR** yEnc part 3 has 1000 bytes, expected 1001.\n" +
                              copies + kClear + "1 error(s) occured.  Files with errors are in \"errs/\".\n");
    std::string report_copies = "\n" + copies;
    report_copies.pop_back();
    EXPECT_EQ(mask_time(read_file(dir.file("ZEMA.REP"))),
              "ZEMA Report File:  ZEMA started at Www Mmm DD hh:mm:ss YYYY\n"
              "\nFile \"a1.txt\":  fix.bin part 1 of 3 (yEnc)."
              "\nFile \"a2.txt\":  fix.bin part 2 of 3 (yEnc)."
              "\nFile \"a3.txt\":  fix.bin part 3 of 3 (yEnc)."
              "\nDecoding \"a1.txt\" part 1 of 3."
              "\n  Begin of file \"fix.bin\"."
              "\nDecoding \"a2.txt\" part 2 of 3."
              "\nDecoding \"a3.txt\" part 3 of 3."
              "\n**ERROR** yEnc part 3 has 1000 bytes, expected 1001." +
                  report_copies + "\n1 error(s) occured.  Files with errors are in \"errs/\".");
}

// Without /y a yEnc post is an article like any other: filed by its subject
// and failed by the uudecoder, exactly as before /y existed.
TEST(YencWholeRun, WithoutTheSwitchNothingChanges) {
    ScratchDir dir;
    const MixedFolder m;
    m.write(dir);
    ProgramRun run = run_batch(dir.path, {"*.txt", "/c"});
    ASSERT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.screen, banner_lines() + analyzing({"a1.txt", "a2.txt", "b.txt"}) + kClear +
                              "Cannot find the part number from \"b.txt\".  Assuming one-part file.\n" +
                              analyzing({"h1.txt", "h2.txt", "h3.txt", "t.txt"}) + kClear +
                              "Decoding \"t.txt\" part 5 of 12.\n**ERROR** Decoding did not end properly.\n" + kClear +
                              "Decoding \"h1.txt\" part 1 of 3." + kClear + "Decoding \"h2.txt\" part 2 of 3." +
                              kClear + "Decoding \"h3.txt\" part 3 of 3.\n**ERROR** Decoding did not end properly.\n" +
                              kClear + "Decoding \"b.txt\" part 1 of 1.\n**ERROR** Decoding did not end properly.\n" +
                              kClear + "Decoding \"a1.txt\" part 1 of 2.  Writing \"same-uu.bin\"" + kClear +
                              "Decoding \"a2.txt\" part 2 of 2.  Writing \"same-uu.bin\"" + kClear +
                              "3 error(s) occured.\n");
    const std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_EQ(report.find("(yEnc)"), std::string::npos) << report;
    EXPECT_NE(report.find("\nFile \"h2.txt\":  HOLIDAY.RAR part 2 of 3.\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nFile \"t.txt\":  ALT.BINARIES.TEST part 5 of 12.\n"), std::string::npos) << report;
    EXPECT_EQ(read_file(dir.file("same-uu.bin")), m.uu);
    EXPECT_FALSE(file_exists_at(dir.file("holiday.rar")));
}

// -- Filing ----------------------------------------------------------------------

struct FilingCase {
    std::string article;
    std::string report_line;  // after "File \"cNN.txt\":  "
};

// One article per case, in a folder of their own: which are yEnc, and under
// which name, part and total each is filed.
TEST(YencFiling, ByTheBeginLineOnlyWhenItNamesTheFileAndItsSize) {
    const std::string post = "=ybegin line=128 size=3 name=f.bin\r\n" + yenc_encode_lines("abc") + "=yend size=3\r\n";
    const std::string uu = "begin 644 u.bin\n#86)C\n`\nend\n";
    const std::string subject = "[01/10] - \"holiday.rar\" yEnc (2/3)";
    const std::vector<FilingCase> cases = {
        {with_headers("[01/10] - \"holiday.rar\" yEnc (1/3)",
                      "=ybegin part=1 total=3 line=128 size=9 name=holiday.rar\r\n"),
         "holiday.rar part 1 of 3 (yEnc)."},
        {with_headers("(alt.binaries.test) \"test.bin\" [05/12] yEnc (1/1)", post), "f.bin part 1 of 1 (yEnc)."},
        // Without total= the part's total is the subject's (its pair after the name), 1 where it has none.
        {with_headers(subject, "=ybegin part=2 size=9 name=holiday.rar\r\n"), "holiday.rar part 2 of 3 (yEnc)."},
        {with_headers("holiday.rar", "=ybegin part=2 size=9 name=holiday.rar\r\n"), "holiday.rar part 2 of 1 (yEnc)."},
        {with_headers(subject, "=ybegin total=3 size=9 name=holiday.rar\r\n"), "holiday.rar part 1 of 3 (yEnc)."},
        // The name as written: blanks inside and in front kept, none behind; a NUL ends it.
        {with_headers(subject, "=ybegin size=9 name=  My File.BIN \t\r\n"), "  My File.BIN part 1 of 1 (yEnc)."},
        {with_headers(subject, "=ybegin size=9 name=a\0b.bin\r\n"s), "a part 1 of 1 (yEnc)."},
        {with_headers(subject, "=ybegin size=9 name=\r\n"), " part 1 of 1 (yEnc)."},
        // Found below text, after lone CRs, but not behind a begin line or a full data line.
        {"some text\r=ybegin size=9 name=cr.bin\r", "cr.bin part 1 of 1 (yEnc)."},
        {with_headers(subject, uu + post), "HOLIDAY.RAR part 2 of 3."},
        {with_headers(subject, "M" + std::string(60, '!') + "\n" + post), "HOLIDAY.RAR part 2 of 3."},
        {with_headers(subject, "M" + std::string(59, '!') + "\n" + post), "f.bin part 1 of 1 (yEnc)."},
        // Without size= or name=, or with a malformed one, the article is filed as before.
        {with_headers(subject, "=ybegin part=2 total=3 name=holiday.rar\r\n"), "HOLIDAY.RAR part 2 of 3."},
        {with_headers(subject, "=ybegin part=2 total=3 size=9x name=holiday.rar\r\n"), "HOLIDAY.RAR part 2 of 3."},
        {with_headers(subject, "=ybegin part=2 total=3 size=9\r\n"), "HOLIDAY.RAR part 2 of 3."},
        {with_headers(subject, "=ybegin\tsize=9 name=x\r\n"), "HOLIDAY.RAR part 2 of 3."},
    };
    ScratchDir dir;
    for (size_t i = 0; i < cases.size(); ++i)
        write_file(dir.file("c" + std::to_string(10 + i) + ".txt"), cases[i].article);
    // Without headers the subject analysis still names a NONAME target: c18
    // and d1 take the first two, so the uuencoded d2 gets the third.
    write_file(dir.file("d1.txt"), post);
    write_file(dir.file("d2.txt"), uu);
    ProgramRun run = run_batch(dir.path, {"*.txt", "/y", "/c"});
    EXPECT_EQ(run.exit_code, 2);
    const std::string report = read_file(dir.file("ZEMA.REP"));
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string line = "\nFile \"c" + std::to_string(10 + i) + ".txt\":  " + cases[i].report_line + "\n";
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    }
    EXPECT_NE(report.find("\nFile \"d1.txt\":  f.bin part 1 of 1 (yEnc).\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nFile \"d2.txt\":  NONAME.003 part 1 of 1 assumed.\n"), std::string::npos) << report;
    EXPECT_NE(run.screen.find("Cannot find the part number from \"d2.txt\"."), std::string::npos);
    EXPECT_EQ(run.screen.find("Cannot find the part number from \"d1.txt\"."), std::string::npos);
    EXPECT_EQ(run.screen.find("Cannot find the part number from \"c13.txt\"."), std::string::npos);
}

// -- Safety, outcomes, faults ---------------------------------------------------

// With /k a part cut before its =yend line leaves every data line it holds in the output.
TEST(YencOutcome, KeepKeepsEveryDataLineOfACutPart) {
    ScratchDir dir;
    std::vector<std::string> a = fix_articles();
    a[1].resize(a[1].find("=yend"));
    for (size_t k = 0; k < 3; ++k) write_file(dir.file("a" + std::to_string(k + 1) + ".txt"), a[k]);
    ProgramRun run = run_batch(dir.path, {"*.txt", "/y", "/d", "/k", "/c", "/n"});
    EXPECT_NE(run.screen.find("**ERROR** yEnc part 2 has no =yend line.\n"), std::string::npos) << run.screen;
    EXPECT_EQ(read_file(dir.file("fix.bin")), kFix.substr(0, 2000)) << "every data line of part 2 is kept";
    for (size_t k = 1; k <= 3; ++k) EXPECT_TRUE(file_exists_at(dir.file("a" + std::to_string(k) + ".txt")));
}

// The name typed at Change Name is the one every later message uses.
TEST(YencTerminal, ChangedNameIsUsedForTheWholeTarget) {
    ScratchDir dir;
    const std::vector<std::string> a = fix_articles();
    for (size_t k = 0; k < 3; ++k) write_file(dir.file("a" + std::to_string(k + 1) + ".txt"), a[k]);
    write_file(dir.file("fix.bin"), "old");
    const std::string question = "File \"fix.bin\" exists.  Replace (Yes/No/Change Name)? ";
    ProgramRun run =
        run_in_pty(dir.path, {"*.txt", "/y"}, {{question, "c"}, {"Please type in the new name: ", "new.bin\r"}}, 20);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.screen.find(kClear + "Decoding \"a3.txt\" part 3 of 3.  Writing \"new.bin\"" + kClear +
                              "ZEMA finished 3 files successfully.\n"),
              std::string::npos)
        << run.screen;
    EXPECT_NE(read_file(dir.file("ZEMA.REP"))
                  .find("\n  End   of file \"new.bin\".\n  Checked 3000 bytes, CRC-32 " +
                        yenc_crc_text(yenc_crc_of(kFix)) + ".\n"),
              std::string::npos);
    EXPECT_EQ(read_file(dir.file("new.bin")), kFix);
    EXPECT_EQ(read_file(dir.file("fix.bin")), "old");
    EXPECT_TRUE(run.mode_restored);
}

// An article that lost its =ybegin line between the passes (changed while
// a question waited) fails its target, and the copy is the article as it
// now stands.
TEST(YencTerminal, ArticleThatLostItsBeginLineMeanwhileFailsItsTarget) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    write_file(dir.file("a.txt"), article("a.bin (1/1)", uu_lines("a.bin", "abc")));
    write_file(dir.file("a.bin"), "old");
    const std::string post = yenc_posts("b.bin", kFix, 0)[0];
    write_file(dir.file("b.txt"), post);
    const std::string changed = replaced(post, "=ybegin ", "=ybegun ");
    const std::string question = "File \"a.bin\" exists.  Replace (Yes/No/Change Name)? ";
    ProgramRun run = run_in_pty(dir.path, {"*.txt", "errs", "/y", "/n"},
                                {{question, "n", 0, [&] { write_file(dir.file("b.txt"), changed); }}}, 20);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.screen.find(kClear + "Decoding \"b.txt\" part 1 of 1.\n**ERROR** yEnc part 1 has no =ybegin line.\n"
                                       "  File \"b.txt\": \"b.bin\" part 1 of 1  -> Copied to \"errs/b.txt\"\n"),
              std::string::npos)
        << run.screen;
    EXPECT_EQ(read_file(dir.file("errs/b.txt")), changed);
    EXPECT_FALSE(file_exists_at(dir.file("b.bin")));
}

}  // namespace
