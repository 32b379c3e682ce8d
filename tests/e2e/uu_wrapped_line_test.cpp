// A uuencoded target that fails on line 65,536 of an article, whose 16-bit
// number is 0. Guards against a change in what such a run shows: the
// failure's own message, then, when another part follows, "Decoding ended
// earlier than expected." in that part's place (without its status line) and,
// after the last part, "Decoding did not end properly.".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/articles.h"
#include "support/program.h"

namespace {

// An article whose line 65,536 ends a target's data where only "end" may
// follow: filler lines, the begin line, a full data line and a last one.
std::string failing_on_line_65536(const std::string& subject) {
    const std::vector<std::string> data = uu_lines("w.bin", test_bytes(48, 5));  // begin, full, last, `, end
    std::string text = "Subject: " + subject + "\n\n";
    for (int line = 3; line <= 65532; ++line) text += "x\n";
    return text + data[0] + "\n" + data[1] + "\n" + data[2] + "\ngarbage\nend\n";
}

TEST(WrappedLineNumber, FailsTheTargetAtItsNextPartOrItsEnd) {
    const std::string part2 = article("w.bin (2/2)", slice(uu_lines("w.bin", test_bytes(90, 6)), 1, 3));
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> articles;
        std::string errors;  // the screen after the status line of the part that failed
        const char* not_shown;
    } cases[] = {
        {"another part follows",
         {{"p1.txt", failing_on_line_65536("w.bin (1/2)")}, {"p2.txt", part2}},
         "**ERROR** Error at line #0\n**ERROR** Decoding ended earlier than expected.\n",
         "Decoding \"p2.txt\""},
        {"the last part",
         {{"p1.txt", failing_on_line_65536("w.bin (1/1)")}},
         "**ERROR** Error at line #0\n**ERROR** Decoding did not end properly.\n",
         "ended earlier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        for (const auto& [name, text] : c.articles) write_file(dir.file(name), text);
        ProgramRun run = run_batch(dir.path, {"*.txt", "/b"});
        EXPECT_EQ(run.exit_code, 2);
        const std::string status =
            "Decoding \"p1.txt\" part 1 of " + std::to_string(c.articles.size()) + ".  Writing \"w.bin\"\n";
        EXPECT_NE(run.screen.find(status + c.errors), std::string::npos) << run.screen;
        EXPECT_EQ(run.screen.find(c.not_shown), std::string::npos) << run.screen;
        const std::string report = read_file(dir.file("ZEMA.REP"));
        EXPECT_NE(report.find("  Begin of file \"w.bin\".\n" + c.errors + "1 error(s) occured."), std::string::npos)
            << report;
        EXPECT_FALSE(file_exists_at(dir.file("w.bin")));
    }
}

}  // namespace
