// Which bytes of a text from outside are control bytes: guards against an
// overlong form, a surrogate or a code point above U+10FFFF taken as
// well-formed UTF-8 (and so a stray 0x9B inside it let through), a
// truncated sequence that swallows the byte after it, C2 9B left as two
// bytes, Latin-1 or UTF-8 letters replaced, and a control byte missed where
// the eight-byte steps of the fast path begin or end.
#include "console/control_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "support/control_model.h"

namespace {

TEST(Utf8SequenceLength, FollowsTheTableOfWellFormedSequences) {
    struct Case {
        std::string bytes;
        size_t length;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 1},
        {"\x7f", 1},
        {"\x80", 0},
        {"\xbf", 0},
        {"\xc0\x80", 0},  // overlong NUL
        {"\xc1\xbf", 0},  // overlong
        {"\xc2\x80", 2},
        {"\xc2\x9b", 2},
        {"\xc3\xa9xyz", 2},
        {"\xdf\xbf", 2},
        {"\xc2", 0},          // truncated
        {"\xc2x", 0},         // no continuation byte
        {"\xc2\xc0", 0},      // no continuation byte
        {"\xe0\x9f\xbf", 0},  // overlong
        {"\xe0\xa0\x80", 3},
        {"\xe2\x82\xac", 3},
        {"\xe2\x82", 0},  // truncated
        {"\xed\x9f\xbf", 3},
        {"\xed\xa0\x80", 0},  // surrogate U+D800
        {"\xed\xbf\xbf", 0},  // surrogate U+DFFF
        {"\xee\x80\x80", 3},
        {"\xef\xbf\xbf", 3},
        {"\xf0\x8f\xbf\xbf", 0},  // overlong
        {"\xf0\x90\x80\x80", 4},
        {"\xf0\x9f\x98\x80", 4},
        {"\xf0\x9f\x98", 0},  // truncated
        {"\xf4\x8f\xbf\xbf", 4},
        {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
        {"\xf5\x80\x80\x80", 0},
        {"\xf8\x88\x80\x80\x80", 0},
        {"\xff", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_sequence_length(c.bytes), c.length) << testing::PrintToString(c.bytes);
}

// Every lead byte with every second byte, and the last bytes at the edges of
// the continuation range, against a decoder that judges the code point.
TEST(Utf8SequenceLength, AgreesWithADecoderOnEveryLeadAndSecondByte) {
    const char tails[] = {'\x7f', '\x80', '\x9b', '\xbf', '\xc0'};
    for (int lead = 0; lead < 256; ++lead)
        for (int second = 0; second < 256; ++second)
            for (const char third : tails)
                for (const char fourth : tails) {
                    const std::string s = {static_cast<char>(lead), static_cast<char>(second), third, fourth};
                    size_t length = 0;
                    const size_t expected = model_utf8_at(s, 0, length) < 0 ? 0 : length;
                    ASSERT_EQ(utf8_sequence_length(s), expected) << testing::PrintToString(s);
                }
}

TEST(MarkControlBytes, NamesAndMessagesUnderEitherLocale) {
    struct Case {
        std::string text;
        std::string name;      // '_', TAB and LF too, always judged as UTF-8
        std::string in_utf8;   // '?', TAB kept
        std::string in_other;  // '?', TAB kept, every byte 0x80 to 0x9F
    };
    const Case cases[] = {
        {"plain.bin", "plain.bin", "plain.bin", "plain.bin"},
        {"a\tb\nc\rd\x1b\x7f", "a_b_c_d__", "a\tb?c?d??", "a\tb?c?d??"},
        {std::string("nul\0.bin", 8), "nul_.bin", "nul?.bin", "nul?.bin"},
        {"x\x9b"
         "2J",
         "x_2J", "x?2J", "x?2J"},
        {"x\xc2\x9b"
         "2J",
         "x_2J", "x?2J", "x\xc2?2J"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "__\xc2\xa0", "??\xc2\xa0", "\xc2?\xc2?\xc2\xa0"},
        {"R\xc3\xa9sum\xc3\xa9 \xe9t\xe9.pdf", "R\xc3\xa9sum\xc3\xa9 \xe9t\xe9.pdf",
         "R\xc3\xa9sum\xc3\xa9 \xe9t\xe9.pdf", "R\xc3\xa9sum\xc3\xa9 \xe9t\xe9.pdf"},
        {"\xc3\x9f\xe2\x82\xac", "\xc3\x9f\xe2\x82\xac", "\xc3\x9f\xe2\x82\xac", "\xc3?\xe2?\xac"},
        {"\xe0\x80\x9b", "\xe0__", "\xe0??", "\xe0??"},
        {"\xed\xa0\x80", "\xed\xa0_", "\xed\xa0?", "\xed\xa0?"},
        {"\xf4\x90\x80\x80", "\xf4___", "\xf4???", "\xf4???"},
        {"\xf0\xc2\x9b", "\xf0_", "\xf0?", "\xf0\xc2?"},
        {"end\xe2\x82", "end\xe2_", "end\xe2?", "end\xe2?"},
        {"end\xc2", "end\xc2", "end\xc2", "end\xc2"},
        {"\xff\xfe", "\xff\xfe", "\xff\xfe", "\xff\xfe"},
    };
    const ControlMarks name{'_', false, false, true};
    const ControlMarks utf8{'?', true, false, true};
    const ControlMarks other{'?', true, false, false};
    for (const Case& c : cases) {
        EXPECT_EQ(c.name, model_file_name(c.text));
        EXPECT_EQ(c.in_utf8, model_shown(c.text, true));
        EXPECT_EQ(c.in_other, model_shown(c.text, false));
        for (size_t pad = 0; pad < 18; ++pad) {
            // The padding moves the bytes across the eight-byte steps.
            const std::string p(pad, 'p');
            SCOPED_TRACE(testing::Message() << "pad " << pad << ": " << testing::PrintToString(c.text));
            const auto marked = [&](std::string text, const ControlMarks& marks) {
                text.resize(mark_control_bytes(text.data(), text.size(), marks));
                return text;
            };
            EXPECT_EQ(marked(p + c.text + p, name), p + c.name + p);
            EXPECT_EQ(marked(p + c.text + p, utf8), p + c.in_utf8 + p);
            EXPECT_EQ(marked(p + c.text + p, other), p + c.in_other + p);
        }
    }
}

// Every byte value alone, at every place of a step, against the model.
TEST(MarkControlBytes, EveryByteAtEveryPlaceOfAStep) {
    for (int b = 0; b < 256; ++b)
        for (size_t at = 0; at < 17; ++at) {
            std::string text(20, 'a');
            text[at] = static_cast<char>(b);
            for (const bool utf8 : {true, false}) {
                std::string got = text;
                got.resize(mark_control_bytes(got.data(), got.size(), ControlMarks{'?', true, false, utf8}));
                ASSERT_EQ(got, model_shown(text, utf8)) << b << " at " << at;
            }
        }
}

}  // namespace
