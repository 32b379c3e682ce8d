// Guards how the first subject line is found and read (199-character pieces,
// exact "Subject:" tag, nothing read after it), the choice of the target word
// and the part number search, and the NONAME names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "console/messages.h"
#include "platform/stream.h"
#include "subject/subject_line.h"
#include "subject/tokenizer.h"

namespace {

struct Analysis {
    uint16_t result;
    std::string name;
    uint16_t part;
    uint16_t total;
};

// Writes the article to a temp file and opens it as g_in.
void open_article(const std::string& article) {
    static int serial = 0;
    std::string path =
        testing::TempDir() + "subject_line_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".txt";
    std::remove(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(article.data(), 1, article.size(), f), article.size());
    std::fclose(f);
    g_in = stream_open(path, "rt");
    ASSERT_TRUE(g_in);
    std::remove(path.c_str());
}

Analysis analyse(const std::string& article) {
    open_article(article);
    Analysis a{9, "unset", 9999, 9999};
    a.result = analyse_subject(*g_in, a.name, a.total, a.part);
    return a;
}

TEST(AnalyseSubject, WorkedBehaviourTable) {
    g_noname_counter = 1;  // the count a run starts with, whatever ran before in this process
    struct {
        const char* subject;
        const char* name;
        uint16_t part;
        uint16_t total;
        uint16_t result;
    } rows[] = {
        {"REPOST: foo.zip (2/5)", "FOO.ZIP", 2, 5, 0},
        {"foo.zip part 3 of 7", "FOO.ZIP", 3, 7, 0},
        {"Re: foo.zip [1/3]", "FOO.ZIP", 1, 3, 0},
        {"post: foo.zip 1/2", "FOO.ZIP", 1, 2, 0},
        {"part 02 of 10 - prog.exe", "PROG.EXE", 2, 10, 0},
        {"5/6 foo.zip", "FOO.ZIP", 5, 6, 0},
        {"prog.exe 1 2 of 5", "PROG.EXE", 2, 5, 0},
        {"foo.zip 1 of the set 2/3", "FOO.ZIP", 2, 3, 0},
        {"foo.zip 2/3/4", "FOO.ZIP", 2, 3, 0},
        {"foo.zip 007/010", "FOO.ZIP", 7, 10, 0},
        {"foo.zip 1.5 of 3", "FOO.ZIP", 5, 3, 0},
        {"123.zip 3/5", "123.ZIP", 3, 5, 0},
        {"foo-bar_1.zip 1/2", "FOO-BAR_1.ZIP", 1, 2, 0},
        {"Version 1.0 of foo.zip (1/2)", "1.0", 1, 2, 0},
        {"e.g. foo.zip 1/2", "E.G.", 1, 2, 0},
        {"foo. bar.zip 1/2", "BAR.ZIP", 1, 2, 0},
        {"hello world 2 of 3", "HELLO", 2, 3, 0},
        {"[foo] bar (1/2)", "[", 1, 2, 0},
        {"hello world", "HELLO", 0, 0, 1},
        {"foo.zip Part1/5", "FOO.ZIP", 0, 0, 1},
        {"foo.zip 1 of", "FOO.ZIP", 0, 0, 1},
    };
    for (auto r : rows) {
        SCOPED_TRACE(r.subject);
        Analysis a = analyse(std::string("From: someone\nSubject: ") + r.subject + "\n\nbody\n");
        EXPECT_EQ(a.result, r.result);
        EXPECT_EQ(a.name, r.name);
        if (r.result == 0) {
            EXPECT_EQ(a.part, r.part);
            EXPECT_EQ(a.total, r.total);
        }
    }
    EXPECT_EQ(g_noname_counter, 1);
}

// A multi-file post numbers the file in the set before its name and the part
// of the file after it: the first pair after the name counts, and only
// without one the first pair of the line.
TEST(AnalyseSubject, PairAfterTheNameCountsFirst) {
    struct {
        std::string subject;
        const char* name;
        uint16_t part;
        uint16_t total;
    } rows[] = {
        {"[01/02] - \"a.part01.rar\" (1/3)", "A.PART01.RAR", 1, 3},
        {"[01/02] - \"a.part01.rar\" (3/3)", "A.PART01.RAR", 3, 3},
        {"[01/10] - \"a.part01.rar\" yEnc (3/50)", "A.PART01.RAR", 3, 50},
        {"[02/10] - \"b.part02.rar\" (1/7)", "B.PART02.RAR", 1, 7},
        {"[02/10] - b.part02.rar (1/7)", "B.PART02.RAR", 1, 7},
        {"My set [3 of 4] - \"disc.iso\" yEnc (12/99) 52428800 bytes", "DISC.ISO", 12, 99},
        {"(1/2) foo.zip [2/3] (4/5)", "FOO.ZIP", 2, 3},
        {"Part 2 of 5: foo.zip", "FOO.ZIP", 2, 5},
        {"2 of 5 foo.zip part 3", "FOO.ZIP", 2, 5},
        // The fallback word is the name: the pair after it counts.
        {"1/2 hello (3/4)", "1", 3, 4},
        // A search after the name that meets an over-long run starts again at the line's start.
        {"(1/2) foo.zip x" + std::string(102, '9') + " 3/4", "FOO.ZIP", 1, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.subject);
        Analysis a = analyse("Subject: " + r.subject + "\n");
        EXPECT_EQ(a.result, 0);
        EXPECT_EQ(a.name, r.name);
        EXPECT_EQ(a.part, r.part);
        EXPECT_EQ(a.total, r.total);
    }
}

TEST(AnalyseSubject, OnlyTheFirstExactSubjectLineCounts) {
    struct {
        const char* article;
        const char* name;
        uint16_t result;
    } cases[] = {
        {"Subject: hello\nSubject: foo.zip 1/2\n", "HELLO", 1},
        {"subject: bad.zip 1/9\n Subject: bad.zip 2/9\nSubject: good.zip 3/9\n", "GOOD.ZIP", 0},
        {"X-Subject: bad.zip 1/2\nSubject:good.zip 1/2\n", "GOOD.ZIP", 0},
        {"Subject: tab\there.zip\n", "HERE.ZIP", 1},
        {"Subject:\tfoo.zip 1/2\n", "FOO.ZIP", 0},
        {"Subject: foo.zip 1/2\r\n", "FOO.ZIP", 0},
        {"Subject: foo.zip 1/2", "FOO.ZIP", 0},
        {"Subject: mixed.Case-x@y!z 1/2\n", "MIXED.CASE-X@Y!Z", 0},
        {"Subject: \xe9t\xe9 1/2\n", "\xe9", 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.article);
        Analysis a = analyse(c.article);
        EXPECT_EQ(a.name, c.name);
        EXPECT_EQ(a.result, c.result);
    }
}

// A NUL in the subject line ends the subject text; the line is still one read.
TEST(AnalyseSubject, NulEndsTheSubjectText) {
    using namespace std::string_literals;
    Analysis a = analyse("Subject: foo.zip\0 1/2\n"s);
    EXPECT_EQ(a.name, "FOO.ZIP");
    EXPECT_EQ(a.result, 1);
    a = analyse("Subject: foo\0.zip 1/2\n"s);
    EXPECT_EQ(a.name, "FOO");
    EXPECT_EQ(a.result, 1);
    a = analyse("Subject: a.b 1/2\0 3/4\n"s);
    EXPECT_EQ(a.name, "A.B");
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.part, 1);
    EXPECT_EQ(a.total, 2);
    // After the NUL the read goes on to its newline: the next line is not a subject line.
    a = analyse("Subject: x\0\nSubject: foo.zip 1/2\n"s);
    EXPECT_EQ(a.name, "X");
    EXPECT_EQ(a.result, 1);
    a = analyse("Subject: \0 foo.zip 1/2\n"s);
    EXPECT_EQ(a.name.substr(0, 7), "NONAME.");
}

TEST(AnalyseSubject, StopsReadingAfterTheSubjectLine) {
    open_article("Path: x\nSubject: foo.zip 1/2\nnext line\n");
    std::string name;
    uint16_t total = 0, part = 0;
    EXPECT_EQ(analyse_subject(*g_in, name, total, part), 0);
    std::string_view line;
    bool newline = false;
    ASSERT_TRUE(stream_read_line(*g_in, 200, line, newline));
    EXPECT_EQ(line, "next line");
    EXPECT_TRUE(newline);
}

TEST(AnalyseSubject, LongLinesAreReadIn199CharacterPieces) {
    // "1/2" ends at character 199: found. One character later the 2 falls
    // into the next piece, which is a line of its own.
    Analysis a = analyse("Subject: foo.zip" + std::string(180, ' ') + "1/2\n");
    EXPECT_EQ(a.name, "FOO.ZIP");
    EXPECT_EQ(a.result, 0);
    a = analyse("Subject: foo.zip" + std::string(181, ' ') + "1/2\n");
    EXPECT_EQ(a.name, "FOO.ZIP");
    EXPECT_EQ(a.result, 1);

    // A piece of a long line that begins with the tag is a subject line.
    std::string filler(199, 'x');
    a = analyse(filler + "Subject: bar.zip 3/4\n");
    EXPECT_EQ(a.name, "BAR.ZIP");
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.part, 3);
    EXPECT_EQ(a.total, 4);
}

TEST(AnalyseSubject, SubjectsWithoutAWord) {
    g_noname_counter = 1;  // the count a run starts with, whatever ran before in this process
    struct {
        const char* article;
        const char* name;
    } cases[] = {
        {"Subject:   \n", "\n"},
        {"Subject: POST - REPOST\n", "\n"},
        {"Subject: repost REPOSTED.\n", "REPOSTED."},
        {"Subject: -- foo\n", "--"},
        {"Subject: :-\n", "\n"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.article);
        Analysis a = analyse(c.article);
        EXPECT_EQ(a.name, c.name);
        EXPECT_EQ(a.result, 1);
    }
    EXPECT_EQ(g_noname_counter, 1);
}

TEST(AnalyseSubject, NonameNamesCountUp) {
    g_noname_counter = 1;  // the count a run starts with, whatever ran before in this process
    const std::pair<std::string, const char*> cases[] = {
        {"From: x\n\nno subject here\n", "NONAME.001"},
        {"", "NONAME.002"},
        {"Subject:   ", "NONAME.003"},                                       // the last line, with no newline
        {"Subject: " + std::string(102, 'a') + ".zip 1/2\n", "NONAME.004"},  // over-long first word
        {"Subject: POST -", "NONAME.005"},
    };
    for (const auto& [article, expected] : cases) {
        SCOPED_TRACE(article);
        Analysis a = analyse(article);
        EXPECT_EQ(a.name, expected);
        EXPECT_EQ(a.result, 1);
    }
    g_noname_counter = 65535;
    EXPECT_EQ(analyse("").name, "NONAME.65535");
    EXPECT_EQ(analyse("").name, "NONAME.000");
}

TEST(AnalyseSubject, OverLongRunsInTheNumberSearch) {
    // An over-long word re-read after a candidate is stepped into: the search
    // goes on inside it and finds the 7 before "/3".
    Analysis a = analyse("Subject: foo.zip 1ab" + std::string(100, '7') + "/3\n");
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.part, 7);
    EXPECT_EQ(a.total, 3);
    // Anywhere else an over-long run ends the search.
    for (const std::string& subject :
         {"foo.zip " + std::string(102, '9') + " 2/3", "foo.zip 1" + std::string(102, 'x') + " 2/3",
          "foo.zip 1/" + std::string(102, '9') + " 2/3"}) {
        SCOPED_TRACE(subject);
        EXPECT_EQ(analyse("Subject: " + subject + "\n").result, 1);
    }
}

TEST(FindTargetWord, CursorAndSkippedTokens) {
    struct {
        const char* text;
        uint16_t result;
        const char* word;
        const char* rest;  // text at the cursor afterwards
    } cases[] = {
        {" REPOST: foo.zip (2/5)\n", 0, "foo.zip", " (2/5)\n"},
        {" Repost - post : a b.c d\n", 0, "b.c", " d\n"},
        {" hello world\n", 0, "hello", " world\n"},
        {" - (x)\n", 0, "(", "x)\n"},
        {" POST -", 1, "", ""},
        {"   ", 1, "", "   "},
        {"", 1, "", ""},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        char out[220] = "";
        EXPECT_EQ(find_target_word(cursor, out), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(out, c.word);
        }
        EXPECT_STREQ(cursor, c.rest);
    }
}

}  // namespace
