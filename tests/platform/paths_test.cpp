// Path prefixes: guards against a prefix without its '/', a doubled '/', a
// backslash taken for a separator in a pattern, and a length limit.
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

// The only '/' is at index 3000 of 3201 characters, so the last component is exactly the 200 'e's.
const std::string kLong = std::string(3000, 'd') + "/" + std::string(200, 'e');

// An empty directory must stay empty: a '/' added to it would name the root. A backslash at the
// end of no case counts as a '/', and "err//" keeps both of its own.
TEST(Paths, DirectoryPrefix) {
    struct {
        std::string dir, prefix;
    } cases[] = {
        {"", ""},      {"ERR", "ERR/"},   {"ERR/", "ERR/"},   {"/tmp/err", "/tmp/err/"}, {"/", "/"},
        {"C:", "C:/"}, {"a\\b", "a\\b/"}, {"err//", "err//"}, {kLong, kLong + "/"},
    };
    // substr(0, 40) is valid for the empty case too, as position 0 may equal the size.
    for (const auto& c : cases) EXPECT_EQ(make_dir_prefix(c.dir), c.prefix) << c.dir.substr(0, 40);
}

// The cut falls just after the last '/', so dir + name gives back the pattern in every case,
// wildcards in the directory included.
TEST(Paths, PatternDirectoryAndName) {
    struct {
        std::string pattern, dir, name;
    } cases[] = {
        {"*.uue", "", "*.uue"},
        {"news/part?.txt", "news/", "part?.txt"},
        {"/var/spool/news/*.txt", "/var/spool/news/", "*.txt"},
        {"/./name", "/./", "name"},
        {"news/", "news/", ""},
        {"C:\\NEWS\\*.TXT", "", "C:\\NEWS\\*.TXT"},
        {"a*b/c?d/*.uue", "a*b/c?d/", "*.uue"},
        {kLong + "/*.uue", kLong + "/", "*.uue"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pattern_dir(c.pattern), c.dir) << c.pattern.substr(0, 40);
        EXPECT_EQ(pattern_name(c.pattern), c.name) << c.pattern.substr(0, 40);
    }
}

// Unlike in patterns, a backslash separates here too, and whichever separator comes last decides:
// "dir/sub\x.y" gives "x.y". The result can still be "" or "..".
TEST(Paths, LastComponentOfOutsideName) {
    struct {
        std::string name, last;
    } cases[] = {
        {"foo.zip", "foo.zip"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\autoexec.bat", "autoexec.bat"},
        {"dir/sub\\x.y", "x.y"},
        {"a\\b/c", "c"},
        {"trailing/", ""},
        {"..", ".."},
        {"", ""},
        {kLong, std::string(200, 'e')},
    };
    for (const auto& c : cases) EXPECT_EQ(last_component(c.name), c.last) << c.name.substr(0, 40);
}

}  // namespace
