// Replies and reposts in a folder saved from a newsgroup. With /s, of the
// articles filed under one part, a reply without encoded data and a repost
// whose text from its first encoded line on is the same as one filed before
// it are passed over, whichever order the search finds them in; they fail
// nothing, are not copied and stay with /d. A repost that differs still
// brings the question. Without /s nothing changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/articles.h"
#include "support/program.h"

namespace {

const std::string kData = test_bytes(2000, 41);                        // 44 full lines and a short one
const std::vector<std::string> kLines = uu_lines("photo.zip", kData);  // 49 lines
const std::string kWrongParts = "**ERROR** Too many or too few parts than expected.";
const std::string kReportHead = "ZEMA Report File:  ZEMA started at Www Mmm DD hh:mm:ss YYYY\n";

// The lines of part k of 5: ten lines each, the rest in the last.
std::vector<std::string> part_lines(int k) {
    return slice(kLines, static_cast<size_t>(10 * (k - 1)), k == 5 ? kLines.size() : static_cast<size_t>(10 * k));
}

std::string post(int k) { return article("photo.zip (" + std::to_string(k) + "/5)", part_lines(k)); }

std::string text_of(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The same part posted again by someone else, with other headers and other
// text above the data.
std::string repost(int k) {
    return "From: other@example.net\nSubject: REPOST: photo.zip (" + std::to_string(k) +
           "/5)\nMessage-ID: <2@example.net>\n\nReposted by request.\n" + text_of(part_lines(k));
}

const std::string kReply =
    "From: reader@example.com\nSubject: Re: photo.zip (2/5) is broken for me\n"
    "Message-ID: <3@example.com>\n\nThe second part does not decode here.\n"
    "Could someone post it again?\n";

// Writes the five parts as p1.txt ... p5.txt, leaving out `missing` (0: none).
void write_parts(const ScratchDir& dir, int missing = 0) {
    for (int k = 1; k <= 5; ++k)
        if (k != missing) write_file(dir.file("p" + std::to_string(k) + ".txt"), post(k));
}

// The report's lines for the five parts decoded from p1.txt ... p5.txt.
std::string decoded_lines() {
    std::string text;
    for (int k = 1; k <= 5; ++k) {
        text += "\nDecoding \"p" + std::to_string(k) + ".txt\" part " + std::to_string(k) + " of 5.";
        if (k == 1) text += "\n  Begin of file \"photo.zip\".";
    }
    return text + "\n  End   of file \"photo.zip\".";
}

// The report's analysis lines of the inputs, in the order found.
std::string filed_lines(const std::vector<std::pair<std::string, int>>& inputs) {
    std::string text;
    for (const auto& [name, part] : inputs)
        text += "\nFile \"" + name + "\":  PHOTO.ZIP part " + std::to_string(part) + " of 5.";
    return text;
}

struct ReplyCase {
    const char* what;
    const char* reply;  // its name: before p2.txt in the search's order, or after it
    std::vector<std::pair<std::string, int>> filed;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.what; }

class ReplyToAPart : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyToAPart, IsPassedOverWithSmartAndFailsTheFileWithout) {
    const ReplyCase& c = GetParam();
    ScratchDir dir;
    write_parts(dir);
    write_file(dir.file(c.reply), kReply);

    ProgramRun smart = run_batch(dir.path, {"*.txt", "/s", "/c"});
    EXPECT_EQ(smart.exit_code, 0) << smart.screen;
    EXPECT_EQ(read_file(dir.file("photo.zip")), kData);
    EXPECT_EQ(mask_time(read_file(dir.file("ZEMA.REP"))), kReportHead + filed_lines(c.filed) + "\nFile \"" + c.reply +
                                                              "\":  no encoded data, passed over." + decoded_lines() +
                                                              "\nZEMA finished 6 files successfully.");
    EXPECT_TRUE(smart.screen.ends_with("ZEMA finished 6 files successfully.\n")) << smart.screen;

    ASSERT_EQ(::unlink(dir.file("photo.zip").c_str()), 0);
    ASSERT_EQ(::unlink(dir.file("ZEMA.REP").c_str()), 0);
    ProgramRun plain = run_batch(dir.path, {"*.txt", "/c"});
    EXPECT_EQ(plain.exit_code, 2);
    EXPECT_NE(plain.screen.find(kWrongParts), std::string::npos) << plain.screen;
    EXPECT_FALSE(file_exists_at(dir.file("photo.zip")));
    EXPECT_EQ(read_file(dir.file("ZEMA.REP")).find("passed over"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Order, ReplyToAPart,
    ::testing::Values(
        ReplyCase{"FiledBefore",
                  "p2-re.txt",
                  {{"p1.txt", 1}, {"p2-re.txt", 2}, {"p2.txt", 2}, {"p3.txt", 3}, {"p4.txt", 4}, {"p5.txt", 5}}},
        ReplyCase{"FiledAfter",
                  "p2re.txt",
                  {{"p1.txt", 1}, {"p2.txt", 2}, {"p2re.txt", 2}, {"p3.txt", 3}, {"p4.txt", 4}, {"p5.txt", 5}}}),
    [](const auto& info) { return std::string(info.param.what); });

// Of a part posted twice, byte for byte from the begin line or the first data
// line on, the copy filed first is kept and decoded, whichever it is; the
// headers and the text above the data may differ.
TEST(Reposts, TheSameFromTheFirstEncodedLineIsPassedOver) {
    struct Case {
        const char* what;
        int part;
        std::string repost_name;
        std::string kept;    // the article the repost is the same as
        std::string passed;  // the one passed over
    } cases[] = {
        {"a middle part, filed after", 3, "p3r.txt", "p3.txt", "p3r.txt"},
        {"a middle part, filed before", 3, "p3-re.txt", "p3-re.txt", "p3.txt"},
        {"the part with the begin line", 1, "p1r.txt", "p1.txt", "p1r.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_parts(dir);
        write_file(dir.file(c.repost_name), repost(c.part));
        ProgramRun run = run_batch(dir.path, {"*.txt", "/s", "/c"});
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(read_file(dir.file("photo.zip")), kData);
        const std::string report = read_file(dir.file("ZEMA.REP"));
        const std::string line = "\nFile \"" + c.passed + "\":  the same as \"" + c.kept + "\", passed over.\n";
        EXPECT_NE(report.find(filed_lines({{"p5.txt", 5}}) + line), std::string::npos) << report;
        EXPECT_NE(report.find("\nDecoding \"" + c.kept + "\" part "), std::string::npos) << report;
        EXPECT_EQ(report.find("\nDecoding \"" + c.passed + "\""), std::string::npos) << report;
    }
}

// A repost that differs in one line is a repeat as before: the question,
// which a run without a terminal answers No, and Y at the keyboard.
TEST(Reposts, OneThatDiffersStillBringsTheQuestion) {
    // Filed first, so the original is decoded and the repost is the repeat.
    std::string changed = repost(3);
    const size_t at = changed.find(part_lines(3)[4]);
    ASSERT_NE(at, std::string::npos);
    changed[at + 7] = changed[at + 7] == 'A' ? 'B' : 'A';
    const std::string question = "File \"p3-re.txt\": \"PHOTO.ZIP\" part 3 already processed.  Ignore (Yes/No)? ";

    ScratchDir batch;
    write_parts(batch);
    write_file(batch.file("p3-re.txt"), changed);
    ProgramRun run = run_batch(batch.path, {"*.txt", "/s", "/c"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.screen.find(question + "N\n" + kWrongParts + "\n"), std::string::npos) << run.screen;
    EXPECT_EQ(read_file(batch.file("ZEMA.REP")).find("passed over"), std::string::npos);
    EXPECT_FALSE(file_exists_at(batch.file("photo.zip")));

    ScratchDir keys;
    write_parts(keys);
    write_file(keys.file("p3-re.txt"), changed);
    ProgramRun asked = run_in_pty(keys.path, {"*.txt", "/s", "/c"}, {{"Ignore (Yes/No)? ", "y"}});
    EXPECT_EQ(asked.exit_code, 0) << asked.screen;
    EXPECT_NE(asked.screen.find(question + "Y"), std::string::npos) << asked.screen;
    EXPECT_EQ(read_file(keys.file("photo.zip")), kData);
}

// /d deletes the articles of the decoded file; those passed over are no part
// of it and stay as they were.
TEST(Reposts, DeleteLeavesThePassedOverArticles) {
    ScratchDir dir;
    write_parts(dir);
    write_file(dir.file("p2re.txt"), kReply);
    write_file(dir.file("p4r.txt"), repost(4));
    ProgramRun run = run_batch(dir.path, {"*.txt", "/s", "/d", "/c"});
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(read_file(dir.file("photo.zip")), kData);
    for (int k = 1; k <= 5; ++k) {
        const std::string name = "p" + std::to_string(k) + ".txt";
        EXPECT_FALSE(file_exists_at(dir.file(name))) << name;
    }
    EXPECT_EQ(read_file(dir.file("p2re.txt")), kReply);
    EXPECT_EQ(read_file(dir.file("p4r.txt")), repost(4));
    const std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_NE(report.find("\nFile \"p2re.txt\":  no encoded data, passed over.\n"
                          "File \"p4r.txt\":  the same as \"p4.txt\", passed over.\n"),
              std::string::npos)
        << report;
}

// Every article of a part may be passed over: the part is then missing and
// the file fails, its passed-over articles not copied. A target of replies
// alone is gone: nothing decoded, failed or copied.
TEST(Reposts, EveryArticleOfAPartPassedOver) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    write_parts(dir, 2);
    write_file(dir.file("p2a.txt"), kReply);
    write_file(dir.file("p2b.txt"), "Subject: Re: photo.zip (2/5)\n\nSame here.\n");
    write_file(dir.file("q1.txt"), "Subject: Re: notes.zip (1/2) anyone?\n\nWhere is it?\n");
    write_file(dir.file("q2.txt"), "Subject: Re: notes.zip (1/2) anyone?\n\nNo idea.\n");
    ProgramRun run = run_batch(dir.path, {"*.txt", "errs", "/s"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.screen.ends_with("1 error(s) occured.  Files with errors are in \"errs/\".\n")) << run.screen;
    // The parts found are those left: the replies to part 2 are none of them.
    EXPECT_NE(run.screen.find("Decoding \"p3.txt\" part 3 of 5.\n" + kWrongParts +
                              "\n  Parts found: 1, 3-5 of 5; missing 2.\n"),
              std::string::npos)
        << run.screen;
    EXPECT_FALSE(file_exists_at(dir.file("photo.zip")));
    for (const char* name : {"p1.txt", "p3.txt", "p4.txt", "p5.txt"})
        EXPECT_EQ(read_file(dir.file(std::string("errs/") + name)), read_file(dir.file(name))) << name;
    for (const char* name : {"p2a.txt", "p2b.txt", "q1.txt", "q2.txt"})
        EXPECT_FALSE(file_exists_at(dir.file(std::string("errs/") + name))) << name;
    const std::string report = read_file(dir.file("ZEMA.REP"));
    // Target by target in the catalogue's order.
    EXPECT_NE(report.find("\nFile \"q1.txt\":  no encoded data, passed over.\n"
                          "File \"q2.txt\":  no encoded data, passed over.\n"
                          "File \"p2a.txt\":  no encoded data, passed over.\n"
                          "File \"p2b.txt\":  no encoded data, passed over.\n"
                          "Decoding \"p1.txt\" part 1 of 5.\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("NOTES.ZIP\" part"), std::string::npos) << report;
}

// A one-part file posted twice: its output may be created while the analysis
// still runs (at many threads), and is written once.
TEST(Reposts, OnePartFilePostedTwice) {
    ScratchDir dir;
    const std::string data = test_bytes(700, 42);
    write_file(dir.file("s1.txt"), article("single.bin (1/1)", uu_lines("single.bin", data)));
    write_file(dir.file("s2.txt"), "Subject: single.bin (1/1) [repost]\n\n" + text_of(uu_lines("single.bin", data)));
    ProgramRun run = run_batch(dir.path, {"*.txt", "/s", "/c"});
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(read_file(dir.file("single.bin")), data);
    EXPECT_NE(read_file(dir.file("ZEMA.REP")).find("\nFile \"s2.txt\":  the same as \"s1.txt\", passed over.\n"),
              std::string::npos);
}

// In a mailbox the text compared ends where the message does; discussion is
// passed over by the mailbox's own test before anything is filed.
TEST(Reposts, IdenticalRepostInAMailbox) {
    ScratchDir dir;
    auto message = [](const std::string& from, const std::string& subject, const std::vector<std::string>& lines) {
        return "From " + from + " Mon Jan  1 00:00:00 2026\nSubject: " + subject + "\n\n" + text_of(lines) + "\n";
    };
    std::string box;
    for (int k = 1; k <= 5; ++k) {
        box += message("poster@example.org", "photo.zip (" + std::to_string(k) + "/5)", part_lines(k));
        if (k == 3) {
            box += message("reader@example.com", "Re: photo.zip (3/5)", {"Thanks!"});
            box += message("other@example.net", "REPOST photo.zip (3/5)", part_lines(3));
        }
    }
    write_file(dir.file("news.mbox"), box);
    ProgramRun run = run_batch(dir.path, {"news.mbox", "/m", "/s", "/c"});
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(read_file(dir.file("photo.zip")), kData);
    const std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_NE(report.find("\nFile \"news.mbox:4\":  no encoded data.\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nFile \"news.mbox:5\":  the same as \"news.mbox:3\", passed over.\n"), std::string::npos)
        << report;
}

// A MIME article is filed by its headers, which say it carries data; a part
// of a message/partial set saved twice, byte for byte, is passed over.
TEST(Reposts, MimePartialSavedTwice) {
    ScratchDir dir;
    auto partial = [](int number, const std::string& body) {
        return "Subject: hello\nMIME-Version: 1.0\nContent-Type: message/partial; id=\"h@example.org\"; number=" +
               std::to_string(number) + "; total=2\n\n" + body;
    };
    write_file(dir.file("m1.txt"), partial(1,
                                           "Content-Type: application/octet-stream; name=\"hello.txt\"\n"
                                           "Content-Transfer-Encoding: base64\n\n"));
    write_file(dir.file("m2.txt"), partial(2, "SGVsbG8sIHdvcmxkIQ==\n"));
    write_file(dir.file("m2b.txt"), partial(2, "SGVsbG8sIHdvcmxkIQ==\n"));
    ProgramRun run = run_batch(dir.path, {"*.txt", "/a", "/s", "/c"});
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(read_file(dir.file("hello.txt")), "Hello, world!");
    EXPECT_NE(read_file(dir.file("ZEMA.REP")).find("\nFile \"m2b.txt\":  the same as \"m2.txt\", passed over.\n"),
              std::string::npos);
}

}  // namespace
