// Directory search: guards against wildcards matched wrongly or with regard
// to letter case, the *.* rule lost, hidden names, folders, links to nowhere
// or other entries returned, and an order that changes from run to run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dir_search.h"
#include "support/program.h"

namespace {

// A star must be able to give way and try again: in "a*b*c" against "abcbc" the second star has to
// take "cb", since stopping at the first c would leave "bc" over. In these rows a dot may be
// missing from the name only where the pattern ends in ".*": "foo.*" takes "foo", but "*." does
// not.
TEST(WildcardMatch, Table) {
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},
        {"*", "", true},
        {"*.uue", "part1.uue", true},
        {"*.uue", "PART1.UUE", true},
        {"*.UUE", "part1.uue", true},
        {"*.uue", "part1.uuex", false},
        {"*.uue", "uue", false},
        {"*.uue", ".uue", true},
        {"part?.txt", "part1.txt", true},
        {"part?.txt", "part.txt", false},
        {"part?.txt", "part12.txt", false},
        {"?", "", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abcbc", true},
        {"a*b*c", "acb", false},
        {"*a*", "bab", true},
        {"**x", "x", true},
        {"x*", "x", true},
        {"exact", "exact", true},
        {"exact", "EXACT", true},
        {"exact", "exactly", false},
        {"exact", "xexact", false},
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*.*", "", true},
        {"foo.*", "foo", true},
        {"foo.*", "FOO.zip", true},
        {"foo.*", "foobar", false},
        {"foo.*", "fo", false},
        {"f?o.*", "fxo", true},
        {"*.", "foo.", true},
        {"*.", "foo", false},
        {"\xe9*", "\xe9t\xe9", true},
        {"\xc9*", "\xe9t\xe9", false},  // only A to Z fold
        {"[ab]", "a", false},
        {"[ab]", "[ab]", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << '"' << c.pattern << "\" \"" << c.name << '"';
}

// The names found, as strings.
std::vector<std::string> find_names(std::string_view pattern) {
    std::vector<std::string> names;
    // Copied into strings so that the lists compare by content, not by pointer, and stay valid
    // once the result of find_files is gone.
    for (const char* name : find_files(pattern)) names.emplace_back(name);
    return names;
}

// Each test gets a new fixture object and so its own scratch folder; the exact lists expected
// below rely on no other test's files being there.
class FindFiles : public ::testing::Test {
protected:
    ScratchDir dir_;
    void touch(const std::string& name) { write_file(dir_.file(name), "x"); }
};

TEST_F(FindFiles, RegularFilesOnlyInByteOrder) {
    // The names tell byte order from other orders: Z (0x5A), _ (0x5F), a (0x61). Ignoring case
    // would bring A.UUE and a.uue together, and comparing signed chars would put \xe9 first
    // instead of last.
    for (const char* name : {"b.uue", "A.UUE", "a.uue", "Z.uue", "\xe9.uue", "_.uue", "c.txt", ".hidden.uue"})
        touch(name);
    ASSERT_EQ(::mkdir(dir_.file("dir.uue").c_str(), 0755), 0);
    // A link's relative target is resolved from the link's own folder, so this one reaches b.uue
    // whatever the current folder is. It is expected in the result because what it leads to is a
    // regular file.
    ASSERT_EQ(::symlink("b.uue", dir_.file("link.uue").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dir_.file("dangling.uue").c_str()), 0);
    ASSERT_EQ(::symlink("dir.uue", dir_.file("dirlink.uue").c_str()), 0);
    // The name matches, so only the entry's type can keep it out. Opening it for reading would
    // block, as nothing writes to it.
    ASSERT_EQ(::mkfifo(dir_.file("fifo.uue").c_str(), 0644), 0);
    std::vector<std::string> expected{"A.UUE", "Z.uue", "_.uue", "a.uue", "b.uue", "link.uue", "\xe9.uue"};
    EXPECT_EQ(find_names(dir_.path + "/*.uue"), expected);
    EXPECT_EQ(find_names(dir_.path + "/*.UUE"), expected);
}

TEST_F(FindFiles, StarDotStarAndNamesWithoutDot) {
    for (const char* name : {"README", "foo", "foo.zip", "foo.tar.gz", "foobar"}) touch(name);
    EXPECT_EQ(find_names(dir_.path + "/*.*"),
              (std::vector<std::string>{"README", "foo", "foo.tar.gz", "foo.zip", "foobar"}));
    // The dot (0x2E) sorts before letters, and a name sorts before its own extensions.
    EXPECT_EQ(find_names(dir_.path + "/foo.*"), (std::vector<std::string>{"foo", "foo.tar.gz", "foo.zip"}));
    EXPECT_EQ(find_names(dir_.path + "/FOO"), (std::vector<std::string>{"foo"}));
}

TEST_F(FindFiles, PatternDirectoryAndNames) {
    ASSERT_EQ(::mkdir(dir_.file("news").c_str(), 0755), 0);
    // Read as a wildcard, n*s would match news too, and the search below would also return
    // part1.txt and part2.txt.
    ASSERT_EQ(::mkdir(dir_.file("n*s").c_str(), 0755), 0);
    write_file(dir_.file("news/part1.txt"), "x");
    write_file(dir_.file("news/part2.txt"), "x");
    write_file(dir_.file("n*s/part3.txt"), "x");
    // Close to the 255 bytes Linux allows in a name, so a shorter buffer would cut it.
    const std::string long_name(250, 'l');
    write_file(dir_.file("news/" + long_name), "x");
    EXPECT_EQ(find_names(dir_.path + "/news/part?.txt"), (std::vector<std::string>{"part1.txt", "part2.txt"}));
    // Wildcards count in the name part only.
    EXPECT_EQ(find_names(dir_.path + "/n*s/*"), (std::vector<std::string>{"part3.txt"}));
    EXPECT_EQ(find_names(dir_.path + "/news/l*"), (std::vector<std::string>{long_name}));
    EXPECT_TRUE(find_names(dir_.path + "/missing/*").empty());
    // Nothing follows the last slash, so the name part is empty and matches none of the files
    // there.
    EXPECT_TRUE(find_names(dir_.path + "/news/").empty());
}

TEST_F(FindFiles, RelativePatternSearchesCurrentFolder) {
    touch("here.uue");
    char* saved = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir_.path.c_str()), 0);
    std::vector<std::string> found = find_names("*.uue");
    std::vector<std::string> exact = find_names("HERE.UUE");
    // Back before the checks, so that a failing one cannot leave later tests in this scratch
    // folder.
    ASSERT_EQ(::chdir(saved), 0);
    std::free(saved);
    EXPECT_EQ(found, (std::vector<std::string>{"here.uue"}));
    EXPECT_EQ(exact, (std::vector<std::string>{"here.uue"}));
}

}  // namespace
