// Guards the begin line: the "begin %o %s" reading, the reduction of a name
// from outside to a plain file name in the current directory with one warning,
// names that can never be opened, the guarded open with its question and new
// name, the mode that never reaches the file, and the output's stream buffer.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "decode_fixture.h"

namespace {

// The mode is read as formatted input reads "begin %o"; the name is the rest
// of the line after it and its blanks, less the blanks and the CR at its end.
TEST(BeginLineName, IsTheRestOfTheLineAfterTheMode) {
    struct Case {
        std::string line;
        const char* name;
    };
    const Case cases[] = {
        {"begin 644 foo.txt", "foo.txt"},
        {"begin 600 my file.txt", "my file.txt"},
        {"begin 644 R\xC3\xA9sum\xC3\xA9 \xC3\xA9t\xC3\xA9.pdf", "R\xC3\xA9sum\xC3\xA9 \xC3\xA9t\xC3\xA9.pdf"},
        {"begin  \t0644 \t name  tail \t", "name  tail"},
        {"begin 644 a\tb.bin", "a\tb.bin"},
        {"begin 644foo", "foo"},
        {"begin 6448 x", "8 x"},
        {"begin 0x1 f", "x1 f"},
        {"begin +644 p", "p"},
        {"begin -7 n", "n"},
        {"begin - x", ""},
        {"begin foo", ""},
        {"begin 9 x", ""},
        {"begin 644", ""},
        {"begin 644   ", ""},
        {"begin 644 \t \t\r", ""},
        // The CR at the end goes first, then the blanks; a CR elsewhere is part of the name.
        {"begin 644 name \t \r", "name"},
        {"begin 644 name\r \t", "name\r"},
        {"begin 644 name\r\r", "name\r"},
        {"begin 644 a\rb", "a\rb"},
        {"begin 644 \vx", "\vx"},
        {"begin 644 \xE9t\xE9.txt", "\xE9t\xE9.txt"},
        {std::string("begin 644 ab \0cd", 16), "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(begin_line_name(c.line), c.name) << c.line;
}

// The name the output is created ahead under: the first begin line that
// gives one, wherever it stands in the article's bytes.
TEST(BeginLineName, FoundInAnArticlesBytes) {
    struct Case {
        const char* article;
        const char* name;
    };
    const Case cases[] = {
        {"Subject: x\n\nbegin 644 a.bin\nM...\n", "a.bin"},
        {"begin 644 first.bin\r\n", "first.bin"},
        {"Subject: x\n\nbegin here\nbegin 600 second.bin\n", "second.bin"},
        {"Subject: begin 644 not.bin\n\ntext\n", ""},
        {"no begin line at all\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(uu_output_name(c.article), c.name) << c.article;
}

class BeginLine : public DecodeTest {
protected:
    void SetUp() override {
        DecodeTest::SetUp();
        // Two levels down, so that a name climbing out would land in the scratch folder.
        std::filesystem::create_directories("a/b");
        std::filesystem::current_path("a/b");
    }

    uint16_t begin(const std::string& begin_line, DecodeStatus& status) {
        screen.clear();
        g_last_ending = END_LINE;
        status = DECODE_SEEK_BEGIN;
        return decode("Subject: x\n\n" + begin_line + "\nend\n", status);
    }
};

TEST_F(BeginLine, NamesBecomePlainFileNames) {
    struct Case {
        const char* name;
        const char* used;
    };
    // Names keep every dot; only a directory part is cut away, with the warning.
    const Case cases[] = {
        {"a.b.c.zip", "a.b.c.zip"}, {"linux-2.0.tar.gz", "linux-2.0.tar.gz"},
        {".x.y", ".x.y"},           {"a..b", "a..b"},
        {"read.me", "read.me"},     {"noext", "noext"},
        {"../../etc/x", "x"},       {"/abs/path/name", "name"},
        {"a\\b\\c", "c"},           {"dir/a.b.c", "a.b.c"},
        {"x/...", "..."},           {"..\\..\\y.z", "y.z"},
    };
    std::string expected_report;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeStatus status;
        EXPECT_EQ(begin(std::string("begin 644 ") + c.name, status), 0);
        EXPECT_EQ(status, DECODE_DONE);
        EXPECT_EQ(g_target_path, c.used);
        std::string writing = std::string("  Writing \"") + c.used + "\"";
        std::string warning =
            std::string("**WARNING** Invalid filename \"") + c.name + "\" changed to \"" + c.used + "\".";
        bool changed = std::string(c.name) != c.used;
        EXPECT_EQ(screen, changed ? warning + "\n" + writing : writing);
        if (changed) expected_report += "\n" + warning;
        expected_report += std::string("\n  Begin of file \"") + c.used + "\".\n  End   of file \"" + c.used + "\".";
        EXPECT_EQ(output(), "");
        EXPECT_TRUE(file_exists_at(c.used));
    }
    EXPECT_FALSE(file_exists_at("../../etc") || file_exists_at("/abs") || file_exists_at("dir"));
    EXPECT_EQ(report(), expected_report);
}

TEST_F(BeginLine, NamesThatCannotBeOpenedFailTheTarget) {
    struct Case {
        const char* line;
        const char* as_read;
        const char* used;
    };
    const Case cases[] = {
        {"begin 644", "", ""},          {"begin 644 .", ".", "."},        {"begin foo.txt", "", ""},
        {"begin 644 dir/", "dir/", ""}, {"begin 644 /", "/", ""},         {"begin 644 a/.", "a/.", "."},
        {"begin 644 ..", "..", ".."},   {"begin 644 a/..", "a/..", ".."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DecodeStatus status;
        EXPECT_EQ(begin(c.line, status), 3);
        EXPECT_EQ(status, DECODE_FAILED);
        EXPECT_FALSE(g_out);
        std::string error = std::string("**ERROR** Cannot open \"") + c.used + "\" for output!\n";
        std::string warning =
            std::string("**WARNING** Invalid filename \"") + c.as_read + "\" changed to \"" + c.used + "\".\n";
        EXPECT_EQ(screen, std::string(c.as_read) == c.used ? error : warning + error);
    }
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_TRUE(entry.path().filename().string().starts_with("part")) << entry.path();
}

// The name an output is created ahead under is the name the engine then
// takes from the same bytes: lines end at LF, CR LF as LF, cut after 101
// characters. Else the file made ahead is thrown away and made again.
TEST_F(BeginLine, TheNameCreatedAheadIsTheEnginesName) {
    struct Case {
        std::string article;
        std::string used;
    };
    const Case cases[] = {
        {"Subject: x\r\n\r\nbegin 644 small file.dat  \r\nend\r\n", "small file.dat"},
        {"begin 644 name\r\r\nend\n", "name"},
        {"begin 644 a\rb\nend\n", "a_b"},
        {"X: a\rbegin 644 no.bin\nbegin 644 yes.bin\nend\n", "yes.bin"},
        {"begin 644 " + std::string(150, 'n') + "\nend\n", std::string(150, 'n')},
        {"begin 644 " + std::string(90, 'n') + " tail\r\nend\n", std::string(90, 'n') + " tail"},
        {"begin 644 " + std::string(240, 'l') + " x\r\nend\n", std::string(240, 'l') + " x"},
        {"begin 644 \t\r\nend\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.article);
        DecodeStatus status = DECODE_SEEK_BEGIN;
        decode(c.article, status);
        EXPECT_EQ(g_target_path, c.used);
        EXPECT_EQ(name_ahead(uu_output_name(c.article)), c.used);
        stream_close(g_out);
    }
}

TEST_F(BeginLine, ExistingFileDeclinedInBatchStaysUntouched) {
    write_file("keep.bin", "old contents");
    g_options = OPT_BATCH;
    DecodeStatus status;
    EXPECT_EQ(begin("begin 644 keep.bin", status), 3);
    EXPECT_EQ(status, DECODE_FAILED);
    EXPECT_FALSE(g_out);
    EXPECT_EQ(read_file("keep.bin"), "old contents");
    EXPECT_EQ(screen, "File \"keep.bin\" exists.  Replace (Yes/No/Change Name)? N\n");
}

TEST_F(BeginLine, ANewNameTypedAtTheQuestionIsUsed) {
    write_file("keep.bin", "old contents");
    std::vector<uint16_t> keys = {'C'};
    for (char c : std::string("new.bin")) keys.push_back(static_cast<uint16_t>(c));
    keys.push_back(13);
    keyboard_use_script(keys);
    DecodeStatus status;
    EXPECT_EQ(begin("begin 644 keep.bin", status), 0);
    EXPECT_EQ(status, DECODE_DONE);
    EXPECT_EQ(g_target_path, "new.bin");
    EXPECT_EQ(output(), "");
    EXPECT_EQ(read_file("keep.bin"), "old contents");
    EXPECT_EQ(report(), "\n  Begin of file \"new.bin\".\n  End   of file \"new.bin\".");
}

TEST_F(BeginLine, ModeNeverReachesTheFile) {
    ::umask(022);
    for (const char* mode : {"777", "644", "4755", "000"}) {
        SCOPED_TRACE(mode);
        std::string name = std::string("m") + mode;
        DecodeStatus status;
        EXPECT_EQ(begin(std::string("begin ") + mode + " " + name, status), 0);
        output();
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
}

TEST_F(BeginLine, OutputUsesTheSharedBuffer) {
    DecodeStatus status = DECODE_SEEK_BEGIN;
    EXPECT_EQ(open_begin_line("begin 644 out.bin", status), 0);
    EXPECT_EQ(status, DECODE_OPENED);
    ASSERT_TRUE(g_out);
    size_t room = 0;
    EXPECT_EQ(stream_room(*g_out, room), g_io_buffer);
    EXPECT_EQ(room, IO_BUFFER_SIZE);
    EXPECT_EQ(screen, "  Writing \"out.bin\"");
    EXPECT_EQ(report(), "\n  Begin of file \"out.bin\".");
}

// Only the first 101 characters of a read count, so a begin line carries a
// name of at most 91 characters after "begin 644 "; the rest of a read of
// more than 199 characters is a line of its own.
// A name is never cut short: a begin line longer than the engine's reads is
// one line, and its line after it is the next line.
TEST_F(BeginLine, LongNamesAreTakenWhole) {
    for (size_t length : {150, 240}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        DecodeStatus status;
        EXPECT_EQ(begin("begin 644 " + name, status), 0);
        EXPECT_EQ(g_target_path, name);
        EXPECT_EQ(status, DECODE_DONE);
        output();
        EXPECT_TRUE(file_exists_at(name));
    }
}

}  // namespace
