// Names with blanks, as sharutils uuencode writes them into begin lines.
// Guards against a name cut at its first blank ("small file.dat" written as
// "small", silently) or at the engine's line length, trailing blanks or the CR of a CR LF article kept in
// the name, a TAB inside it let through, and a name of blanks only taken for
// a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/program.h"

namespace {

const std::string kData = "the bytes of a file\n";

// An article `subject` names that carries what sharutils uuencode makes of
// kData under `name`, its lines ended by `eol`.
std::string uuencoded(const ScratchDir& work, const std::string& subject, const std::string& name,
                      const std::string& eol) {
    const std::string out = work.file("out");
    const std::string command = "uuencode '" + work.file("data") + "' '" + name + "' > '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string text = "Subject: " + subject + "\n\n";
    for (const char c : read_file(out)) text += c == '\n' ? eol : std::string(1, c);
    return text;
}

TEST(NamesWithBlanks, ARealEncodersNamesAreTakenWhole) {
    if (std::system("command -v uuencode >/dev/null") != 0) {
        const char* why = "needs sharutils: sudo apt-get install sharutils";
        if (std::getenv("CI") != nullptr) FAIL() << why;
        GTEST_SKIP() << why;
    }
    struct Case {
        std::string name;  // as uuencode is given it
        std::string eol;
        std::string used;
    };
    const Case cases[] = {
        {"small file.dat", "\n", "small file.dat"},
        {"R\xc3\xa9sum\xc3\xa9 \xc3\xa9t\xc3\xa9.pdf", "\n", "R\xc3\xa9sum\xc3\xa9 \xc3\xa9t\xc3\xa9.pdf"},
        {"two  blanks.txt", "\n", "two  blanks.txt"},
        {"trailing.bin \t ", "\n", "trailing.bin"},
        {"  leading.bin", "\n", "leading.bin"},
        {"crlf name.bin", "\r\n", "crlf name.bin"},
        {"crlf trailing.bin  ", "\r\n", "crlf trailing.bin"},
        // Longer than the engine's 101 characters of a line, and than one of its reads.
        {"My Holiday Photos from the Summer of 2024 - Part One - Beach and Mountains and the Sea view.jpg", "\n",
         "My Holiday Photos from the Summer of 2024 - Part One - Beach and Mountains and the Sea view.jpg"},
        {std::string(230, 'x') + " long.bin", "\r\n", std::string(230, 'x') + " long.bin"},
    };
    ScratchDir work;
    write_file(work.file("data"), kData);
    ScratchDir dir;
    std::set<std::string> expected = {"ZEMA.REP"};
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string input = "a" + std::to_string(k) + ".txt";
        write_file(dir.file(input), uuencoded(work, "f" + std::to_string(k) + ".uue", cases[k].name, cases[k].eol));
        expected.insert(input);
        expected.insert(cases[k].used);
    }
    const ProgramRun run = run_batch(dir.path, {"*.txt"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.screen.ends_with("ZEMA finished " + std::to_string(std::size(cases)) + " files successfully.\n"))
        << run.screen;
    EXPECT_EQ(run.screen.find("**WARNING**"), std::string::npos) << run.screen;
    const std::string report = read_file(dir.file("ZEMA.REP"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_file(dir.file(c.used)), kData);
        EXPECT_NE(report.find("\n  Begin of file \"" + c.used + "\".\n"), std::string::npos) << report;
    }
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) files.insert(e.path().filename().string());
    EXPECT_EQ(files, expected);
}

// A TAB inside a name is a control byte; a name of blanks only is no name.
TEST(NamesWithBlanks, ATabIsAControlByteAndBlanksAloneNameNoFile) {
    if (std::system("command -v uuencode >/dev/null") != 0) GTEST_SKIP() << "needs sharutils";
    ScratchDir work;
    write_file(work.file("data"), kData);
    ScratchDir dir;
    write_file(dir.file("a.txt"), uuencoded(work, "a.uue", "a\tb.bin", "\n"));
    write_file(dir.file("b.txt"), uuencoded(work, "b.uue", " \t ", "\r\n"));
    const ProgramRun run = run_batch(dir.path, {"*.txt"});
    EXPECT_NE(run.screen.find("**WARNING** Invalid filename \"a\tb.bin\" changed to \"a_b.bin\".\n"), std::string::npos)
        << run.screen;
    EXPECT_EQ(read_file(dir.file("a_b.bin")), kData);
    EXPECT_NE(run.screen.find("Decoding \"b.txt\" part 1 of 1.\n**ERROR** Cannot open \"\" for output!\n"),
              std::string::npos)
        << run.screen;
    EXPECT_NE(run.screen.find("1 error(s) occured."), std::string::npos) << run.screen;
}

}  // namespace
