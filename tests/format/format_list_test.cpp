// The list of formats and what is made from it. Guards against an entry that
// has no switch, no usage line or no decoder, two switches of one letter (a
// format's and another's, or the run's own), an entry whose index is not its
// place in the list, a text looked for inside bodies that cannot be decoded
// there, and a switch without its line of the usage text.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "format/format.h"
#include "run/options.h"

namespace {

TEST(FormatList, EveryEntryHasASwitchAUsageLineAndADecoder) {
    ASSERT_FALSE(formats().empty());
    EXPECT_TRUE(formats()[0]->always_on) << "the first format files every article no other takes";
    std::set<char> letters;
    size_t x_uuencode = 0;
    for (size_t i = 0; i < formats().size(); ++i) {
        const Format& f = *formats()[i];
        SCOPED_TRACE(std::string("the format of /") + f.letter);
        EXPECT_TRUE(f.letter >= 'a' && f.letter <= 'z');
        EXPECT_TRUE(letters.insert(f.letter).second) << "two formats share a letter";
        ASSERT_NE(f.usage, nullptr);
        EXPECT_GT(std::strlen(f.usage), 0u);
        EXPECT_NE(f.start_target, nullptr);
        EXPECT_TRUE(f.file_by_headers != nullptr || f.file_article != nullptr) << "no way to file its articles";
        if (f.read_mode != nullptr) {
            EXPECT_TRUE(std::strcmp(f.read_mode, "rt") == 0 || std::strcmp(f.read_mode, "rb") == 0);
        }
        EXPECT_EQ(format_index(f), i);
        EXPECT_EQ(&format_at(static_cast<FormatIndex>(i)), &f);
        if (f.body_text != nullptr) {
            // A text found inside a body is read in the format's own mode and decoded by its own decoder.
            EXPECT_NE(f.read_mode, nullptr);
            EXPECT_TRUE(f.body_text->begins != nullptr && f.body_text->name != nullptr &&
                        f.body_text->ends != nullptr && f.body_text->start != nullptr);
            x_uuencode += f.body_text->x_uuencode ? 1 : 0;
        }
    }
    EXPECT_EQ(x_uuencode, 1u) << "one format decodes an x-uuencode body";
}

TEST(FormatList, EachSwitchTurnsItsFormatOn) {
    for (const Format* f : formats()) {
        SCOPED_TRACE(std::string("/") + f->letter);
        g_options = 0;
        std::vector<std::string> args{"zema", std::string("/") + f->letter, std::string("-") + f->letter};
        EXPECT_EQ(parse_options(args), 0);
        EXPECT_EQ(args, std::vector<std::string>{"zema"});
        EXPECT_EQ(g_options, format_option(*f));
        EXPECT_TRUE(format_active(*f));
        for (const Format* other : formats()) {
            if (other != f) {
                EXPECT_EQ(format_active(*other), other->always_on);
            }
        }
    }
    g_options = 0;
}

// Each format's switch has one line of the usage text, and no switch of the
// run's own takes its letter.
TEST(FormatList, EachSwitchHasItsOwnLineOfTheUsageText) {
    for (const Format* f : formats()) {
        const std::string line = std::string("/") + f->letter + ":   " + f->usage + "\n";
        SCOPED_TRACE(line);
        EXPECT_NE(USAGE_TEXT.find(line), std::string::npos);
        const std::string name = std::string("\n             /") + f->letter;
        const size_t first = USAGE_TEXT.find(name);
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(USAGE_TEXT.find(name, first + 1), std::string::npos);
    }
}

}  // namespace
