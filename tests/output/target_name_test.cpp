// The rules for a file name from an article. Guards against a name that
// keeps a folder part (by '/' or by '\', or both mixed), a control byte
// kept (NUL, TAB, LF, DEL and the C1 controls, in UTF-8 or alone), a
// letter of UTF-8 or Latin-1 replaced, a C1 control in UTF-8 made two marks
// instead of one, and a name of no file ("", ".", "..") taken for one, or a
// name that merely looks like one refused.
#include "output/target_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(SafeTargetName, ReducedToItsLastComponentWithControlBytesMarked) {
    struct Case {
        std::string name, safe;
    };
    const Case cases[] = {
        {"plain.bin", "plain.bin"},
        {"my file (1).bin", "my file (1).bin"},
        {".hidden", ".hidden"},
        {"dir/sub/x.bin", "x.bin"},
        {"/etc/passwd", "passwd"},
        {"../../x.bin", "x.bin"},
        {"..\\up\\g.bin", "g.bin"},
        {"C:\\dos\\file.txt", "file.txt"},
        {"a\\b/c", "c"},
        {"a/b\\c", "c"},
        {"up/", ""},
        {"up\\", ""},
        {"/", ""},
        {"a/.", "."},
        {"a\\..", ".."},
        {"\x1b/x.bin", "x.bin"},  // a control byte in a folder part goes with it
        {"x/\x1b", "_"},          // the part left is marked
        {"a\x01"
         "b",
         "a_b"},
        {"a\0b"s, "a_b"},
        {"tab\there", "tab_here"},
        {"line\nend", "line_end"},
        {"cr\r", "cr_"},
        {"del\x7f", "del_"},
        {"\x1b[2J.bin", "_[2J.bin"},
        {"x\xc2\x9by", "x_y"},         // a C1 control in UTF-8 is one mark
        {"x\x9by", "x_y"},             // and a lone byte 0x80 to 0x9F one too
        {"x\xc2\xa0y", "x\xc2\xa0y"},  // U+00A0 is no control
        {"na\xc3\xafve.txt", "na\xc3\xafve.txt"},
        {"caf\xe9.txt", "caf\xe9.txt"},  // Latin-1 is left as it is
    };
    for (const Case& c : cases) EXPECT_EQ(safe_target_name(c.name), c.safe) << testing::PrintToString(c.name);
}

TEST(NamesNoFile, OnlyEmptyDotAndDotDot) {
    for (const char* name : {"", ".", ".."}) EXPECT_TRUE(names_no_file(name)) << '"' << name << '"';
    for (const char* name : {"...", ". ", " ..", ".a", "a", "./", "_"})
        EXPECT_FALSE(names_no_file(name)) << '"' << name << '"';
}

// The name an output is created ahead under is the one the engine will make
// safe, or none where the engine will refuse it.
TEST(NameAhead, MadeSafeOrNoneForANameOfNoFile) {
    struct Case {
        std::string found, ahead;
    };
    const Case cases[] = {
        {"x.bin", "x.bin"},
        {"dir/x.bin", "x.bin"},
        {"bell\a.bin", "bell_.bin"},
        {"", ""},
        {"up/", ""},
        {"a/.", ""},
        {"a\\..", ""},
        {"..", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(name_ahead(c.found), c.ahead) << testing::PrintToString(c.found);
}

}  // namespace
