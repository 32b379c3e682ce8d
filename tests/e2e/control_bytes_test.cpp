// Names and texts from articles never reach the terminal as control
// sequences, and never name a file with a control byte in it. Guards against
// a begin line, a =ybegin line, a subject or an input file name whose escape
// sequence clears the screen, hides an error line, sets the window title or
// rings the bell, and against a decoded file whose name is a trap for every
// script that meets it later.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/articles.h"
#include "support/program.h"
#include "yenc/crc32.h"
#include "yenc/encoder.h"

namespace {

// The bytes that may start or carry an escape: every control byte but TAB, LF and CR.
bool escaping(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 32 && c != '\t' && c != '\n' && c != '\r') || u == 127;
}

void expect_nothing_escaping(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (escaping(text[i])) {
            ADD_FAILURE() << "byte " << static_cast<int>(static_cast<unsigned char>(text[i])) << " at " << i << " of "
                          << text;
            return;
        }
}

std::string shown(std::string text) {
    for (char& c : text)
        if (escaping(c)) c = '?';
    return text;
}

std::set<std::string> folder_names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Each control byte in a begin-line name is replaced by '_', with the
// warning that shows it as '?'; the file is made under the new name and no other.
TEST(ControlBytes, InBeginLineNamesBecomeUnderscores) {
    std::vector<std::string> names;
    for (int c : {1, 7, 8, 14, 27, 31, 127}) names.push_back("a" + std::string(1, static_cast<char>(c)) + "b.bin");
    names.emplace_back("x\x1b[31mred\x07.bin");
    names.emplace_back("dir/\x1b]0;title\x07/t\x1b[2J.bin");  // reduced and changed: one warning
    const std::string data = test_bytes(200, 5);
    for (const std::string& name : names) {
        SCOPED_TRACE(shown(name));
        ScratchDir dir;
        write_file(dir.file("p.txt"), article("t.bin (1/1)", uu_lines(name, data)));
        ProgramRun run = run_batch(dir.path, {"*.txt"});
        EXPECT_EQ(run.exit_code, 0);
        std::string used = name.substr(name.rfind('/') + 1);
        for (char& c : used)
            if (escaping(c)) c = '_';
        const std::string warning = "**WARNING** Invalid filename \"" + shown(name) + "\" changed to \"" + used + "\".";
        const std::string report = read_file(dir.file("ZEMA.REP"));
        EXPECT_NE(run.screen.find(warning + "\n"), std::string::npos) << run.screen;
        EXPECT_NE(report.find("\n" + warning + "\n"), std::string::npos) << report;
        EXPECT_EQ(report.find("**WARNING**"), report.rfind("**WARNING**")) << "one warning";
        EXPECT_EQ(read_file(dir.file(used)), data);
        EXPECT_EQ(folder_names(dir.path), (std::set<std::string>{"p.txt", "ZEMA.REP", used}));
        expect_nothing_escaping(run.screen);
        expect_nothing_escaping(report);
    }
}

// An input's own name, a subject and a =ybegin name: shown with '?' on the
// screen and in the report, in every message that names them (the status
// lines, the report lines, the repeat question, the copies of a failed target).
TEST(ControlBytes, InInputNamesSubjectsAndYencNamesAreShownAsQuestionMarks) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("errs"));
    const std::string data = test_bytes(300, 6);
    // A good article under a name that clears the screen.
    const std::string input = "in\x1b[2J\x1b[Hname.txt";
    write_file(dir.file(input), article("good.bin (1/1)", uu_lines("good.bin", data)));
    // A subject that sets the window title, on two posts that differ, with /s: the repeat question names its
    // target, which is its first token (ESC) when no token names a file.
    const std::string subject = "\x1b]0;pwned\x07 (1/1)";
    write_file(dir.file("s1.txt"), article(subject, uu_lines("s.bin", data)) + "A line the repost lacks.\n");
    write_file(dir.file("s2.txt"), article(subject, uu_lines("s.bin", data)));
    // A yEnc post whose name hides the lines before it.
    const std::string yname = "y\x1b[1A\x1b[2Kname\x7f.bin";
    const std::string size = std::to_string(data.size());
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", yenc_crc32(0, data.data(), data.size()));
    write_file(dir.file("y.txt"), "Subject: y (1/1)\r\n\r\n=ybegin line=128 size=" + size + " name=" + yname + "\r\n" +
                                      yenc_encode_lines(data, 128, "\r\n") + "=yend size=" + size + " crc32=" + crc +
                                      "\r\n");
    // A one-part target that fails, so its article's name is copied and named again.
    write_file(dir.file("bad\x07.txt"), article("\x07"
                                                "bad (1/2)",
                                                slice(uu_lines("bad.bin", data), 0, 2)));

    ProgramRun run = run_batch(dir.path, {"*.txt", "errs", "/s", "/y"});
    EXPECT_EQ(run.exit_code, 2);
    const std::string report = read_file(dir.file("ZEMA.REP"));
    expect_nothing_escaping(run.screen);
    expect_nothing_escaping(report);
    EXPECT_NE(run.screen.find("Decoding \"" + shown(input) + "\" part 1 of 1."), std::string::npos) << run.screen;
    EXPECT_NE(report.find("File \"" + shown(input) + "\":  GOOD.BIN part 1 of 1."), std::string::npos) << report;
    EXPECT_NE(report.find("File \"s1.txt\":  ? part 1 of 1."), std::string::npos) << report;
    EXPECT_NE(run.screen.find("File \"s1.txt\": \"?\" part 1 already processed."), std::string::npos) << run.screen;
    EXPECT_NE(report.find("File \"y.txt\":  " + shown(yname) + " part 1 of 1 (yEnc)."), std::string::npos) << report;
    EXPECT_NE(report.find("  File \"bad?.txt\": \"?\" part 1 of 2  -> Copied to \"errs/bad?.txt\""), std::string::npos)
        << report;
    // The files: decoded under safe names, the failed article copied under its own.
    EXPECT_EQ(read_file(dir.file("good.bin")), data);
    EXPECT_EQ(read_file(dir.file("y_[1A_[2Kname_.bin")), data);
    EXPECT_EQ(read_file(dir.file("errs/bad\x07.txt")), read_file(dir.file("bad\x07.txt")));
}

}  // namespace
