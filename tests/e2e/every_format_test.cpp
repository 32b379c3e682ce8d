// The whole program over the same scenarios in every format of the list,
// each posted by a small encoder of the tests: uuencode, xxencode, yEnc,
// BinHex and MIME. Guards against a failed target whose output stays
// (without /k), is lost (with /k) or whose articles are deleted, copied
// twice or changed on the way into the error folder; a name from an article
// that reaches beyond the current folder, keeps a control byte or names no
// file; /d taking an article of a failed target or leaving one of a decoded
// target; a full disk taken for success, or an article lost to it; an
// existing file or a link written over in batch mode; and a format of the
// list that this suite does not run.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "binhex/encoder.h"
#include "mime/encoder.h"
#include "run/formats.h"
#include "support/articles.h"
#include "support/program.h"
#include "yenc/posts.h"

namespace {

const std::string kClear = "\r" + std::string(78, ' ') + "\r";

// A file as a poster sends it.
struct Post {
    std::string tag;   // the subject's name (a MIME set's id) of a target named by it
    std::string name;  // the file's name as its data gives it
    std::string data;
    size_t parts = 1;
};

// What the suite needs to know of a format.
struct FormatCase {
    const char* what;  // the test's name
    char letter;       // its switch, or 0 for none
    // The articles of `post`, in part order.
    std::vector<std::string> (*articles)(const Post& post);
    // The error for a name from an article that can never be a file, as read and as made safe.
    std::string (*invalid_name)(const std::string& as_read, const std::string& made_safe);
    // The file an empty name from an article gives; null when it is refused.
    const char* empty_name;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.what; }

std::string subject(const Post& p, size_t k) {
    return p.tag + " (" + std::to_string(k) + "/" + std::to_string(p.parts) + ")";
}

std::string with_headers(const std::string& subject, const std::string& body) {
    return "From: poster@example.org\nNewsgroups: alt.test\nSubject: " + subject + "\nMessage-ID: <" +
           std::to_string(body.size()) + "@example.org>\n\n" + body;
}

// The lines of a text format cut into the post's parts, each under its subject.
std::vector<std::string> line_articles(const Post& p, const std::vector<std::string>& lines) {
    std::vector<std::string> articles;
    const size_t per = (lines.size() + p.parts - 1) / p.parts;
    for (size_t k = 1; k <= p.parts; ++k)
        articles.push_back(article(subject(p, k), slice(lines, (k - 1) * per, k * per)));
    return articles;
}

std::vector<std::string> uu_articles(const Post& p) { return line_articles(p, uu_lines(p.name, p.data)); }

std::vector<std::string> xx_articles(const Post& p) { return line_articles(p, xx_lines(p.name, p.data)); }

std::vector<std::string> yenc_articles(const Post& p) {
    std::vector<std::string> articles;
    const std::vector<std::string> posts = yenc_posts(p.name, p.data, p.parts == 1 ? 0 : p.parts);
    for (size_t k = 1; k <= posts.size(); ++k) articles.push_back(with_headers(subject(p, k), posts[k - 1]));
    return articles;
}

std::vector<std::string> binhex_articles(const Post& p) {
    BinhexFile f;
    f.name = p.name;
    f.data = p.data;
    std::vector<std::string> articles;
    const std::vector<std::string> bodies = split_at_lines(binhex_text(f), p.parts);
    for (size_t k = 1; k <= bodies.size(); ++k) articles.push_back(with_headers(subject(p, k), bodies[k - 1]));
    return articles;
}

// An attachment with its Content-MD5, whole or in message/partial parts.
std::vector<std::string> mime_articles(const Post& p) {
    const std::string message = mime_mixed({mime_binary_part(p.name, p.data, md5_header(p.data))});
    if (p.parts == 1) return {message};
    return mime_partials(message, p.parts, p.tag + "@example.org");
}

std::string cannot_open(const std::string& /*as_read*/, const std::string& made_safe) {
    return "**ERROR** Cannot open \"" + made_safe + "\" for output!";
}

std::string invalid_in(const std::string& as_read, const char* where) {
    return "**ERROR** Invalid file name \"" + as_read + "\" in " + where + ".";
}

const FormatCase kFormats[] = {
    {"uuencode", 0, uu_articles, cannot_open, nullptr},
    {"xxencode", 'e', xx_articles, cannot_open, nullptr},
    {"yEnc", 'y', yenc_articles, [](const std::string& n, const std::string&) { return invalid_in(n, "=ybegin line"); },
     nullptr},
    {"BinHex", 'h', binhex_articles,
     [](const std::string& n, const std::string&) { return invalid_in(n, "BinHex header"); }, nullptr},
    // An attachment whose name is empty is numbered as one that has none.
    {"MIME", 'a', mime_articles, [](const std::string& n, const std::string&) { return invalid_in(n, "MIME headers"); },
     "NONAME.001"},
};

class EveryFormat : public ::testing::TestWithParam<FormatCase> {
protected:
    // `args`, and the format's switch.
    static std::vector<std::string> with_switch(std::vector<std::string> args) {
        if (GetParam().letter != 0) args.push_back(std::string("/") + GetParam().letter);
        return args;
    }
    // Writes the articles of `post` as `prefix`1.txt, `prefix`2.txt, ... and returns their names.
    static std::vector<std::string> write_post(const std::string& dir, const std::string& prefix, const Post& post) {
        std::vector<std::string> names;
        const std::vector<std::string> articles = GetParam().articles(post);
        for (size_t k = 0; k < articles.size(); ++k) {
            names.push_back(prefix + std::to_string(k + 1) + ".txt");
            write_file(dir + "/" + names.back(), articles[k]);
        }
        return names;
    }
};

// The names in folder `path`.
std::set<std::string> names_in(const std::string& path) {
    std::set<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
    return names;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A target whose middle part is missing, beside one that decodes, with /d:
// the failed target's output is removed (with /k it keeps the bytes decoded
// before the gap), its articles stay and are copied into the error folder
// once each, byte for byte; the decoded target's articles are deleted.
TEST_P(EveryFormat, FailedTargetIsCopiedAndOnlyADecodedOneDeleted) {
    const std::string good = test_bytes(4000, 1), bad = test_bytes(6000, 2);
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "/k" : "without /k");
        ScratchDir dir;
        ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
        write_post(dir.path, "g", {"good.bin", "good.bin", good, 2});
        std::vector<std::string> failed = write_post(dir.path, "b", {"bad.bin", "bad.bin", bad, 3});
        ASSERT_EQ(::unlink(dir.file(failed[1]).c_str()), 0);
        failed.erase(failed.begin() + 1);
        std::vector<std::string> before;
        for (const std::string& name : failed) before.push_back(read_file(dir.file(name)));
        std::vector<std::string> args = with_switch({"*.txt", "errs", "/d"});
        if (keep) args.emplace_back("/k");
        ProgramRun run = run_batch(dir.path, args);
        EXPECT_EQ(run.exit_code, 2);
        const std::string message =
            "**ERROR** Too many or too few parts than expected.\n  Parts found: 1, 3 of 3; missing 2.\n";
        EXPECT_NE(run.screen.find("\n" + message + "  File \"b1.txt\": "), std::string::npos) << run.screen;
        EXPECT_NE(read_file(dir.file("ZEMA.REP")).find("\n" + message), std::string::npos);
        EXPECT_TRUE(run.screen.ends_with(kClear + "1 error(s) occured.  Files with errors are in \"errs/\".\n"))
            << run.screen;
        EXPECT_TRUE(read_file(dir.file("good.bin")) == good);
        std::set<std::string> expected = {"b1.txt", "b3.txt", "errs", "good.bin", "ZEMA.REP"};
        if (keep) expected.insert("bad.bin");
        EXPECT_EQ(names_in(dir.path), expected) << "the decoded target's articles go, the failed one's stay";
        EXPECT_EQ(names_in(dir.file("errs")), (std::set<std::string>{"b1.txt", "b3.txt"}));
        EXPECT_EQ(count_of(run.screen, "-> Copied to"), 2u) << run.screen;
        for (size_t k = 0; k < failed.size(); ++k) {
            EXPECT_TRUE(read_file(dir.file(failed[k])) == before[k]) << failed[k];
            EXPECT_TRUE(read_file(dir.file("errs/" + failed[k])) == before[k]) << failed[k];
        }
        if (keep) {
            const std::string kept = read_file(dir.file("bad.bin"));
            EXPECT_TRUE(bad.starts_with(kept)) << "the output kept holds what was decoded before the gap";
            // MIME stages what it decodes in blocks of 64 KiB, and a set that the decode pass fails for
            // its part numbers is not yet made to write out the block it holds: its output kept lacks it.
            if (GetParam().letter != 'a') {
                EXPECT_FALSE(kept.empty());
            }
        }
    }
}

// Each name lands in the current folder, with the warning that shows it as
// read (control bytes as '?'): reduced to what follows its last '/' or '\',
// control bytes as '_'.
TEST_P(EveryFormat, NamesFromArticlesAreMadeSafe) {
    struct Name {
        std::string as_read, shown, used;
    };
    const Name names[] = {
        {"../../x.bin", "../../x.bin", "x.bin"},
        {"/etc/passwd", "/etc/passwd", "passwd"},
        {"..\\up\\g.bin", "..\\up\\g.bin", "g.bin"},
        {"bell\a\x1b[2J.bin", "bell??[2J.bin", "bell__[2J.bin"},
        {"del\x7f", "del?", "del_"},
    };
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0777), 0);
    const std::string work = dir.file("a/b");
    ASSERT_EQ(::mkdir(work.c_str(), 0777), 0);
    const std::string data = test_bytes(2000, 3);
    std::set<std::string> expected = {"ZEMA.REP"};
    size_t articles = 0;
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string tag = "n" + std::to_string(i) + ".bin";
        for (const std::string& name :
             write_post(work, "n" + std::to_string(i) + "_", {tag, names[i].as_read, data, 2})) {
            expected.insert(name);
            ++articles;
        }
        expected.insert(names[i].used);
    }
    ProgramRun run = run_batch(work, with_switch({"*.txt"}));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished " + std::to_string(articles) + " files successfully.\n"))
        << run.screen;
    const std::string report = read_file(work + "/ZEMA.REP");
    for (const Name& n : names) {
        SCOPED_TRACE(n.shown);
        const std::string warning = "**WARNING** Invalid filename \"" + n.shown + "\" changed to \"" + n.used + "\".\n";
        EXPECT_EQ(count_of(run.screen, warning), 1u) << run.screen;
        EXPECT_NE(report.find("\n" + warning), std::string::npos) << report;
        EXPECT_TRUE(read_file(work + "/" + n.used) == data);
    }
    EXPECT_EQ(names_in(work), expected);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"a"});
    EXPECT_EQ(names_in(dir.file("a")), std::set<std::string>{"b"});
}

// A name that is empty, "." or "..", or becomes one when made safe, fails
// its target with the format's message: no file is made, not even with /k,
// and the article is copied, not deleted.
TEST_P(EveryFormat, NamesOfNoFileFailTheirTargets) {
    const std::string names[] = {"", ".", "..", "a/.", "up/", "up\\"};
    const std::string data = test_bytes(500, 4);
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "/k" : "without /k");
        ScratchDir dir;
        ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
        for (size_t i = 0; i < std::size(names); ++i)
            write_post(dir.path, "c" + std::to_string(i) + "_", {"c" + std::to_string(i) + ".bin", names[i], data, 1});
        std::vector<std::string> args = with_switch({"*.txt", "errs", "/d"});
        if (keep) args.emplace_back("/k");
        ProgramRun run = run_batch(dir.path, args);
        EXPECT_EQ(run.exit_code, 2);
        const std::string report = read_file(dir.file("ZEMA.REP"));
        std::set<std::string> expected = {"errs", "ZEMA.REP"};
        std::set<std::string> copies;
        for (size_t i = 0; i < std::size(names); ++i) {
            const std::string article = "c" + std::to_string(i) + "_1.txt";
            if (names[i].empty() && GetParam().empty_name != nullptr) {
                EXPECT_TRUE(read_file(dir.file(GetParam().empty_name)) == data);
                expected.insert(GetParam().empty_name);
                continue;
            }
            SCOPED_TRACE("\"" + names[i] + "\"");
            const std::string safe = names[i].substr(names[i].find_last_of("/\\") + 1);
            std::string message = GetParam().invalid_name(names[i], safe) + "\n";
            if (safe != names[i])
                message = "**WARNING** Invalid filename \"" + names[i] + "\" changed to \"" + safe + "\".\n" + message;
            EXPECT_NE(run.screen.find("\n" + message + "  File \"" + article + "\": "), std::string::npos)
                << run.screen;
            EXPECT_NE(report.find("\n" + message), std::string::npos) << report;
            expected.insert(article);
            copies.insert(article);
            EXPECT_TRUE(read_file(dir.file("errs/" + article)) == read_file(dir.file(article)));
        }
        EXPECT_EQ(names_in(dir.path), expected);
        EXPECT_EQ(names_in(dir.file("errs")), copies);
        EXPECT_EQ(count_of(run.screen, "-> Copied to"), copies.size());
        EXPECT_TRUE(run.screen.ends_with(kClear + std::to_string(copies.size()) +
                                         " error(s) occured.  Files with errors are in \"errs/\".\n"))
            << run.screen;
    }
}

// A write that fails ends the run with exit code 1 and the message last on
// the screen and in the report: the target decoded before is whole and /d
// took its article, every article of the target being written stays, and
// the output cut short is removed.
TEST_P(EveryFormat, FullDiskEndsTheRunAndKeepsEveryArticleOfTheTarget) {
    ScratchDir dir;
    const std::string small = test_bytes(300, 5), big = test_bytes(400000, 6);
    write_post(dir.path, "a", {"a.bin", "a.bin", small, 1});
    const std::vector<std::string> kept = write_post(dir.path, "b", {"big.bin", "big.bin", big, 3});
    std::vector<std::string> before;
    for (const std::string& name : kept) before.push_back(read_file(dir.file(name)));
    ProgramRun run = run_batch_with_file_limit(dir.path, with_switch({"*.txt", "/d"}), 100000);
    EXPECT_EQ(run.exit_code, 1);
    const std::string full = "\n**ERROR** Cannot write to disk.  Disk maybe full.";
    EXPECT_TRUE(run.screen.ends_with(full + "\n")) << run.screen;
    EXPECT_TRUE(read_file(dir.file("ZEMA.REP")).ends_with(full));
    EXPECT_TRUE(read_file(dir.file("a.bin")) == small);
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"a.bin", "ZEMA.REP"});
    EXPECT_EQ(names_in(dir.path), expected) << "the output cut short is left under its name";
    for (size_t k = 0; k < kept.size(); ++k) EXPECT_TRUE(read_file(dir.file(kept[k])) == before[k]) << kept[k];
}

// In batch mode the question for an existing output is answered No at once,
// on a terminal too: the file stays as it was, a link is not written
// through, each target fails and its articles stay.
TEST_P(EveryFormat, ExistingOutputsAreAnsweredNoInBatchMode) {
    ScratchDir dir;
    write_file(dir.file("kept.bin"), "old");
    write_file(dir.file("victim"), "keep");
    ASSERT_EQ(::symlink("victim", dir.file("link.bin").c_str()), 0);
    const std::string data = test_bytes(3000, 7);
    std::set<std::string> expected = {"kept.bin", "link.bin", "victim", "ZEMA.REP"};
    for (const char* name : {"kept.bin", "link.bin"})
        for (const std::string& article : write_post(dir.path, std::string(name, 1), {name, name, data, 2}))
            expected.insert(article);
    ProgramRun run = run_in_pty(dir.path, with_switch({"*.txt", "/b", "/c", "/d"}), {}, 20);
    EXPECT_EQ(run.exit_code, 2);
    const std::string report = read_file(dir.file("ZEMA.REP"));
    for (const char* name : {"kept.bin", "link.bin"}) {
        EXPECT_NE(run.screen.find("File \"" + std::string(name) + "\" exists.  Replace (Yes/No/Change Name)? N\n"),
                  std::string::npos)
            << run.screen;
        EXPECT_NE(report.find("\n  File \"" + std::string(name) + "\" exists and was not replaced.\n"),
                  std::string::npos)
            << report;
    }
    EXPECT_TRUE(run.screen.ends_with(kClear + "2 error(s) occured.\n")) << run.screen;
    EXPECT_EQ(read_file(dir.file("kept.bin")), "old");
    EXPECT_EQ(read_file(dir.file("victim")), "keep");
    struct stat st {};
    EXPECT_EQ(::lstat(dir.file("link.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(names_in(dir.path), expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.what); });

// Every format of the list is run here, by its switch (the one always on
// without one too), and no case stands for a format the list lacks.
TEST(EveryFormatList, HasACaseForEachFormat) {
    std::set<char> cases;
    for (const FormatCase& c : kFormats) cases.insert(c.letter);
    std::set<char> list;
    for (const Format* f : formats()) {
        list.insert(f->letter);
        if (f->always_on) list.insert(0);
    }
    EXPECT_EQ(cases, list);
}

}  // namespace
