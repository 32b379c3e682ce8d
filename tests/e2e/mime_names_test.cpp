// The whole program with /a over what real encoders wrote (mpack, Python's
// email package, macutils' binhex), then changed where a mailer or a poster
// goes wrong. Guards against an unreadable Content-MD5 passed over in
// silence or taken for a failure; a name that keeps RFC 2231's charset when
// its pieces come out of order, loses an incomplete character at its end, or
// ends at a NUL it decodes to; a BinHex first part of only its start line
// passed over in a mailbox; and a failed message/partial set that leaves a
// file its Content-MD5 did not prove, or loses one it did. A missing peer tool
// skips a test on a developer's machine and fails it under CI.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "mime/md5.h"
#include "support/articles.h"
#include "support/program.h"

namespace {

const std::string kClear = "\r" + std::string(78, ' ') + "\r";
const std::string kWrongParts = "**ERROR** Too many or too few parts than expected.";
const std::string kTools = ZEMA_SOURCE_DIR "/tests/tools";

std::optional<std::string> missing_tool(const std::string& probe, const std::string& package) {
    if (std::system((probe + " >/dev/null 2>&1").c_str()) == 0) return std::nullopt;
    return probe + " failed; install it with  sudo apt-get install " + package;
}

#define REQUIRE_PEER(probe, package)                          \
    do {                                                      \
        if (auto why = missing_tool(probe, package)) {        \
            if (std::getenv("CI") != nullptr) FAIL() << *why; \
            GTEST_SKIP() << *why;                             \
        }                                                     \
    } while (0)

#define REQUIRE_MPACK() REQUIRE_PEER("/usr/bin/mpack -s x -o /dev/null /dev/null", "mpack")
#define REQUIRE_PYTHON() REQUIRE_PEER("/usr/bin/python3 -c 'import email.message'", "python3")

void run_shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// `text` without its line that begins with `start`.
std::string without_line(std::string text, const std::string& start) {
    const size_t at = text.find("\n" + start);
    EXPECT_NE(at, std::string::npos) << start;
    if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
    return text;
}

// The articles mpack makes of dir/src/NAME: one message, or with `split` its message/partial parts.
std::vector<std::string> mpack_articles(const ScratchDir& dir, const std::string& name, const std::string& bytes,
                                        size_t split = 0) {
    ::mkdir(dir.file("src").c_str(), 0777);
    write_file(dir.file("src/" + name), bytes);
    std::string command = "cd '" + dir.file("src") + "' && /usr/bin/mpack -s files ";
    if (split != 0) command += "-m " + std::to_string(split) + " ";
    run_shell(command + "-o out.msg '" + name + "'");
    if (split == 0) return {read_file(dir.file("src/out.msg"))};
    std::vector<std::string> parts;
    for (int k = 1;; ++k) {
        const std::string part = dir.file("src/out.msg." + std::string(k < 10 ? "0" : "") + std::to_string(k));
        if (!file_exists_at(part)) break;
        parts.push_back(read_file(part));
    }
    return parts;
}

// The Content-MD5 that mpack wrote in `article`.
std::string mpack_md5(const std::string& article) {
    const size_t at = article.find("Content-MD5: ") + 13;
    return article.substr(at, article.find('\n', at) - at);
}

void write_articles(const ScratchDir& dir, const std::vector<std::string>& articles) {
    for (size_t k = 0; k < articles.size(); ++k)
        write_file(dir.file("a" + std::to_string(k + 1) + ".txt"), articles[k]);
}

// -- An unreadable Content-MD5 ------------------------------------------------------

// Not 16 bytes once decoded: the file is written and kept unchecked, and the
// run says so where "Checked" would stand, naming the file as it was written.
TEST(MimeUnreadableMd5, WarnedWhereTheCheckWouldStandAndTheFileKept) {
    REQUIRE_MPACK();
    const std::string bytes = test_bytes(5000, 41);
    const std::vector<std::pair<const char*, std::string>> values = {
        {"malformed", "not*base64!"},
        {"short", "QUJD"},
        {"long", "F0Hu6pFD4P2YFt0wr/oEQ0FCQ0Q="},  // 20 bytes
        {"hex", "1741eeea9143e0fd9816dd30affa0443"},
    };
    for (const auto& [what, value] : values) {
        for (bool partial : {false, true}) {
            SCOPED_TRACE(std::string(what) + (partial ? " in a message/partial set" : ""));
            ScratchDir dir;
            std::vector<std::string> articles = mpack_articles(dir, "data.bin", bytes, partial ? 2500 : 0);
            ASSERT_EQ(articles.size(), partial ? 3u : 1u);
            // The headers' name leaves the folder: the output's name as used is "data.bin".
            articles[0] = replaced(articles[0], mpack_md5(articles[0]), value);
            articles[0] = replaced(articles[0], "filename=\"data.bin\"", "filename=\"in/data.bin\"");
            write_articles(dir, articles);
            ProgramRun run = run_batch(dir.path, {"*.txt", "/a"});
            const std::string warning =
                "**WARNING** Content-MD5 of \"data.bin\" cannot be read; the file is not checked.\n";
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_NE(run.screen.find("\n" + warning), std::string::npos) << run.screen;
            EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished " + std::to_string(articles.size()) +
                                             " files successfully.\n"))
                << run.screen;
            EXPECT_TRUE(read_file(dir.file("data.bin")) == bytes);
            const std::string report = read_file(dir.file("ZEMA.REP"));
            EXPECT_NE(report.find("\n  End   of file \"data.bin\".\n" + warning), std::string::npos) << report;
            EXPECT_EQ(report.find("Checked"), std::string::npos) << report;
        }
    }
}

// -- Names ------------------------------------------------------------------------------

struct NameCase {
    const char* what;
    std::string disposition;  // the value of the attachment's Content-Disposition
    std::string output;       // the file it writes
    std::string changed;      // the warning of a changed name, or empty
};

// Each name as an attachment of its own and inside a message/partial set,
// whose headers are read in the decode pass.
TEST(MimeNamesAsDecoded, PiecesInOrderLastBytesKeptAndANulMadeSafe) {
    REQUIRE_MPACK();
    const std::vector<NameCase> cases = {
        {"RFC 2231 pieces out of order", "attachment; filename*1*=.bin; filename*0*=utf-8''na%C3%AFve",
         "na\xc3\xafve.bin", ""},
        {"RFC 2231 pieces out of order among other parameters",
         "attachment; filename*2=c.bin; size=5000; filename*0*=iso-8859-1''%E9; filename*1=b",
         "\xc3\xa9"
         "bc.bin",
         ""},
        {"an incomplete UTF-8 sequence at the end", "inline; filename=\"end\xdf\"", "end\xdf", ""},
        // Kept, and then judged byte by byte: 0x82 alone is a C1 control.
        {"an incomplete UTF-8 sequence at the end of an RFC 2231 name", "inline; filename*=utf-8''end%E2%82",
         "end\xe2_", "**WARNING** Invalid filename \"end\xe2?\" changed to \"end\xe2_\".\n"},
        {"a NUL from RFC 2231", "attachment; filename*=utf-8''a%00b.bin", "a_b.bin",
         "**WARNING** Invalid filename \"a?b.bin\" changed to \"a_b.bin\".\n"},
        {"a NUL from an encoded word", "attachment; filename=\"=?utf-8?q?c=00d.bin?=\"", "c_d.bin",
         "**WARNING** Invalid filename \"c?d.bin\" changed to \"c_d.bin\".\n"},
    };
    const std::string bytes = test_bytes(5000, 42);
    for (const NameCase& c : cases) {
        for (bool partial : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (partial ? " in a message/partial set" : ""));
            ScratchDir dir;
            std::vector<std::string> articles = mpack_articles(dir, "x.bin", bytes, partial ? 2500 : 0);
            articles[0] = replaced(articles[0], "Content-Type: application/octet-stream; name=\"x.bin\"",
                                   "Content-Type: application/octet-stream");
            articles[0] = replaced(articles[0], "inline; filename=\"x.bin\"", c.disposition);
            write_articles(dir, articles);
            ProgramRun run = run_batch(dir.path, {"*.txt", "/a"});
            EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished " + std::to_string(articles.size()) +
                                             " files successfully.\n"))
                << run.screen;
            EXPECT_TRUE(read_file(dir.file(c.output)) == bytes) << "the decoded file";
            const std::string report = read_file(dir.file("ZEMA.REP"));
            EXPECT_NE(report.find(c.changed + "  Begin of file \"" + c.output + "\".\n"), std::string::npos) << report;
            if (!c.changed.empty()) {
                EXPECT_NE(run.screen.find("\n" + c.changed), std::string::npos) << run.screen;
            }
            EXPECT_EQ(report.find("utf-8''"), std::string::npos) << report;
        }
    }
}

// A name with a NUL is filed and shown with '?' for it, as a message shows a control byte.
// The locale the environment names plays no part in a name: bytes that are no
// UTF-8 keep as they are under "C", under none, and under a UTF-8 one.
TEST(MimeNamesAsDecoded, KeepTheirBytesWhateverTheLocale) {
    struct Env {
        const char* what;
        std::vector<std::pair<const char*, const char*>> set;  // the rest of LC_ALL, LC_CTYPE, LANG unset
    } envs[] = {
        {"no locale", {}},
        {"LANG=C", {{"LANG", "C"}}},
        {"LC_ALL=C.UTF-8", {{"LC_ALL", "C.UTF-8"}}},
        {"LC_CTYPE=en_US.ISO-8859-1", {{"LC_CTYPE", "en_US.ISO-8859-1"}}},
    };
    const char* const names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* n : names) {
        const char* was = std::getenv(n);
        saved.emplace_back(n, was != nullptr ? std::optional<std::string>(was) : std::nullopt);
    }
    for (const Env& e : envs) {
        SCOPED_TRACE(e.what);
        for (const char* n : names) ::unsetenv(n);
        for (const auto& [n, v] : e.set) ::setenv(n, v, 1);
        ScratchDir dir;
        const std::string head = "Subject: x\nMIME-Version: 1.0\nContent-Type: application/octet-stream\n";
        write_file(dir.file("a.txt"), head +
                                          "Content-Disposition: attachment; filename*=utf-8''na%EFve.bin\n"
                                          "Content-Transfer-Encoding: base64\n\nQUJD\n");
        write_file(dir.file("b.txt"), head +
                                          "Content-Disposition: attachment; filename=\"raw\xe9.bin\"\n"
                                          "Content-Transfer-Encoding: base64\n\nREVG\n");
        ProgramRun run = run_batch(dir.path, {"*.txt", "/a", "/n"});
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(read_file(dir.file("na\xefve.bin")), "ABC");
        EXPECT_EQ(read_file(dir.file("raw\xe9.bin")), "DEF");
    }
    for (const auto& [n, v] : saved) {
        if (v)
            ::setenv(n, v->c_str(), 1);
        else
            ::unsetenv(n);
    }
}

TEST(MimeNamesAsDecoded, ANulNameIsFiledWithAQuestionMark) {
    ScratchDir dir;
    write_file(dir.file("a.txt"),
               "Subject: x\nMIME-Version: 1.0\nContent-Type: application/octet-stream\n"
               "Content-Disposition: attachment; filename*=utf-8''a%00b.bin\nContent-Transfer-Encoding: base64\n\n"
               "QUJD\n");
    ProgramRun run = run_batch(dir.path, {"*.txt", "/a"});
    EXPECT_EQ(read_file(dir.file("a_b.bin")), "ABC");
    EXPECT_NE(read_file(dir.file("ZEMA.REP")).find("\nFile \"a.txt\":  a?b.bin part 1 of 1 (MIME).\n"),
              std::string::npos);
}

// -- BinHex in a mailbox ------------------------------------------------------------------

// macutils' post cut after its start line: the first part holds that line
// alone, and decodes in a mailbox as it does from files.
TEST(BinhexInAMailbox, AFirstPartOfOnlyTheStartLine) {
    REQUIRE_PEER("command -v binhex", "macutils");
    REQUIRE_PYTHON();
    ScratchDir dir;
    ::mkdir(dir.file("src").c_str(), 0777);
    const std::string bytes = test_bytes(20000, 43);
    write_file(dir.file("src/fix.bin"), bytes);
    run_shell("cd '" + dir.file("src") + "' && binhex -d fix.bin >fix.hqx");
    const std::string text = read_file(dir.file("src/fix.hqx"));
    const size_t data = text.find("\n:");
    ASSERT_NE(data, std::string::npos) << text;
    ASSERT_TRUE(text.starts_with("(This file must be converted"));
    const size_t half = text.find('\n', data + text.size() / 2);
    const std::vector<std::string> bodies = {text.substr(0, data + 1), text.substr(data + 1, half - data),
                                             text.substr(half + 1)};
    ASSERT_EQ(bodies[0].find(':'), std::string::npos) << "the first part holds the start line alone";
    std::string names;
    for (size_t k = 0; k < bodies.size(); ++k) {
        const std::string name = "post" + std::to_string(k + 1);
        write_file(dir.file("src/" + name),
                   "From: poster@example.org\nSubject: fix.hqx (" + std::to_string(k + 1) + "/3)\n\n" + bodies[k]);
        names += " '" + dir.file("src/" + name) + "'";
    }
    run_shell("/usr/bin/python3 '" + kTools + "/mailbox_of.py' '" + dir.file("news.mbox") + "'" + names);
    for (bool mailbox : {false, true}) {
        SCOPED_TRACE(mailbox ? "in a mailbox" : "as files");
        ScratchDir run_dir;
        std::vector<std::string> args = {"news.mbox", "/m", "/h"};
        if (mailbox) {
            write_file(run_dir.file("news.mbox"), read_file(dir.file("news.mbox")));
        } else {
            for (int k = 1; k <= 3; ++k)
                write_file(run_dir.file("post" + std::to_string(k) + ".txt"),
                           read_file(dir.file("src/post" + std::to_string(k))));
            args = {"*.txt", "/h"};
        }
        ProgramRun run = run_batch(run_dir.path, args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 3 files successfully.\n")) << run.screen;
        EXPECT_TRUE(read_file(run_dir.file("fix.bin")) == bytes);
        if (mailbox) {
            EXPECT_NE(
                read_file(run_dir.file("ZEMA.REP")).find("\nFile \"news.mbox:1\":  FIX.HQX part 1 of 3 (BinHex).\n"),
                std::string::npos)
                << read_file(run_dir.file("ZEMA.REP"));
        }
    }
}

// -- Failed message/partial sets --------------------------------------------------------

struct SetCase {
    const char* what;
    std::vector<std::string> articles;
    std::string message;               // the error, on a line of its own
    std::vector<std::string> stay;     // the files left without /k
    std::vector<std::string> removed;  // the files left only with /k
};

// The first error ends the set: of the files it wrote, those whose
// Content-MD5 proved them before the error stay, every other goes unless /k.
void expect_set_outcome(const SetCase& c, const std::vector<std::pair<std::string, std::string>>& files) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (keep ? " with /k" : ""));
        ScratchDir dir;
        ::mkdir(dir.file("errs").c_str(), 0777);
        write_articles(dir, c.articles);
        std::vector<std::string> args = {"*.txt", "errs", "/a"};
        if (keep) args.emplace_back("/k");
        ProgramRun run = run_batch(dir.path, args);
        EXPECT_NE(run.screen.find("\n" + c.message), std::string::npos) << run.screen;
        EXPECT_TRUE(run.screen.ends_with(kClear + "1 error(s) occured.  Files with errors are in \"errs/\".\n"))
            << run.screen;
        for (const auto& [name, bytes] : files) {
            const bool stays = std::find(c.stay.begin(), c.stay.end(), name) != c.stay.end();
            const bool kept = std::find(c.removed.begin(), c.removed.end(), name) != c.removed.end();
            if (stays) {
                EXPECT_TRUE(read_file(dir.file(name)) == bytes) << name << " stays whole";
            } else {
                EXPECT_EQ(file_exists_at(dir.file(name)), keep && kept) << name;
            }
        }
        for (size_t k = 1; k <= c.articles.size(); ++k)
            EXPECT_TRUE(file_exists_at(dir.file("errs/a" + std::to_string(k) + ".txt")));
    }
}

// mpack's set of one file, its third part numbered 2: filed before the real
// part 2, it ends the file with its own bytes before the repeat fails the set.
TEST(MimeFailedSets, ARepeatedNumberLeavesNoUnprovedFile) {
    REQUIRE_MPACK();
    const std::string bytes = test_bytes(9000, 44);
    ScratchDir src;
    const std::vector<std::string> parts = mpack_articles(src, "set.bin", bytes, 4000);
    ASSERT_EQ(parts.size(), 3u);
    const std::string renumbered = replaced(parts[2], "number=3", "number=2");
    const std::string md5_error = "**ERROR** MIME file \"set.bin\" MD5 is ";
    expect_set_outcome({"without Content-MD5",
                        {without_line(parts[0], "Content-MD5: "), parts[1], renumbered},
                        kWrongParts,
                        {},
                        {"set.bin"}},
                       {{"set.bin", bytes}});
    expect_set_outcome({"with Content-MD5", {parts[0], parts[1], renumbered}, md5_error, {}, {"set.bin"}},
                       {{"set.bin", bytes}});
}

// Python's set of four files, the first and third with a Content-MD5, the
// fourth reaching into the last part.
TEST(MimeFailedSets, TheFilesTheirMd5ProvedStay) {
    REQUIRE_PYTHON();
    ScratchDir src;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"first.bin", test_bytes(2000, 45)},
        {"second.bin", test_bytes(2000, 46)},
        {"third.bin", test_bytes(2000, 47)},
        {"fourth.bin", test_bytes(30000, 48)},
    };
    for (const auto& [name, bytes] : files) write_file(src.file(name), bytes);
    run_shell("/usr/bin/python3 '" + kTools + "/partial_set.py' '" + src.path +
              "' set@example.org 4 first.bin+md5 second.bin third.bin+md5 fourth.bin");
    std::vector<std::string> parts;
    for (int k = 1; k <= 4; ++k) parts.push_back(read_file(src.file("part." + std::to_string(k))));
    ASSERT_NE(parts[0].find("filename=\"fourth.bin\""), std::string::npos) << "fourth.bin begins in part 1";
    // A byte outside the Base64 alphabet in part 3, inside fourth.bin.
    std::string spoilt = parts[2];
    spoilt[spoilt.find('\n', spoilt.size() / 2) + 5] = '*';
    const std::vector<std::string> unproved = {"second.bin", "fourth.bin"};
    expect_set_outcome(
        {"the last part missing", {parts[0], parts[1], parts[2]}, kWrongParts, {"first.bin", "third.bin"}, unproved},
        files);
    expect_set_outcome({"a repeated part",
                        {parts[0], parts[1], parts[1], parts[2], parts[3]},
                        kWrongParts,
                        {"first.bin", "third.bin"},
                        unproved},
                       files);
    expect_set_outcome({"an error in the data",
                        {parts[0], parts[1], spoilt, parts[3]},
                        "**ERROR** Error at line #",
                        {"first.bin", "third.bin"},
                        unproved},
                       files);
    // Without its Content-MD5 lines (both in part 1) the set leaves no file.
    parts[0] = without_line(without_line(parts[0], "Content-MD5: "), "Content-MD5: ");
    expect_set_outcome({"no Content-MD5 at all",
                        {parts[0], parts[1], parts[2]},
                        kWrongParts,
                        {},
                        {"first.bin", "second.bin", "third.bin", "fourth.bin"}},
                       files);
}

}  // namespace
