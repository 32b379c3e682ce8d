// Keys, answers and the line editor against a scripted keyboard: guards
// against an answer taken from a key that is not one, a batch answer that
// waits or eats a key, an echo that differs from what was typed, a line
// editor that accepts the space or overflows, and an ESC poll that misses an
// ESC among other keys.
#include <gtest/gtest.h>

#include "console/messages.h"
#include "console/prompts.h"
#include "platform/keyboard.h"
#include "platform/run_end.h"
#include "platform/screen.h"
#include "run/options.h"
#include "support/program.h"

namespace {

// Feeds scripted key words to the prompt functions and compares the answer, the echo and the
// shared globals with expected values. A key word holds the character in its low byte and the scan
// code in its high byte, and normalise_key folds both into one number. The Prompts fixture
// redirects screen output into a string, and the table-driven suites build on it. The last test
// instead runs the line editor in a pseudo terminal, where raw bytes must first be turned into
// keys.
constexpr uint16_t kEnter = 13, kEsc = 27, kBack = 8;
constexpr uint16_t scan(unsigned code) { return static_cast<uint16_t>(code << 8); }

// Widens each char as it stands, so the texts must stay within ASCII: where char is signed, a byte
// above 127 would fill the high byte too. Key 200 is therefore given in a plain vector further
// down. "\b" and "\r" become 8 and 13, the values of kBack and kEnter.
std::vector<uint16_t> keys(std::string_view text) { return std::vector<uint16_t>(text.begin(), text.end()); }
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Prompts : public ::testing::Test {
protected:
    std::string screen_;
    // These globals outlive a test: a batch case leaves OPT_BATCH set and an editor case leaves
    // g_last_ending at END_OPEN, so both are reset before the next one.
    void SetUp() override {
        g_screen_capture = &screen_;
        g_options = 0;
        g_last_ending = END_LINE;
    }
    // Output after the test must not go through a pointer to screen_, which dies with the fixture.
    void TearDown() override { g_screen_capture = nullptr; }
};

TEST(NormaliseKey, CharacterCodeOrScanCodePlus241) {
    // A low byte other than 0 wins, so 0x1e61 gives 0x61, 'a'. With low byte 0 the result is the
    // high byte plus 241: 0x48 gives 72 + 241 = 313, and 0xff00 gives 496, so the value needs more
    // than 8 bits.
    struct {
        uint16_t word, value;
    } cases[] = {
        {'a', 'a'}, {0x1e61, 'a'}, {0x1c0d, 13}, {0x00ff, 255}, {scan(0x48), 0x48 + 241}, {scan(0x86), 0x86 + 241},
        {0, 241},   {0xff00, 496}};
    for (auto c : cases) EXPECT_EQ(normalise_key(c.word), c.value) << std::hex << c.word;
}

TEST_F(Prompts, ReadKeyStoresKeyWordAndKeyWaitingDoesNotTake) {
    keyboard_use_script({0x1579, scan(0x4B)});
    EXPECT_EQ(key_waiting(), 1);
    EXPECT_EQ(key_waiting(), 1);
    EXPECT_EQ(read_key(), 'y');
    EXPECT_EQ(g_last_key, 0x1579);
    EXPECT_EQ(read_key(), 0x4B + 241);
    EXPECT_EQ(g_last_key, scan(0x4B));
    EXPECT_EQ(key_waiting(), 0);
    EXPECT_EQ(screen_, "");
}

struct AnswerCase {
    const char* what;
    const char* letters;
    std::vector<uint16_t> script;
    bool batch;
    char answer;
    size_t keys_left;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

// Takes WithParamInterface rather than TestWithParam, because Prompts already derives from
// testing::Test and a second such base would be ambiguous.
class ReadAnswer : public Prompts, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ReadAnswer, AnswerAndEcho) {
    const AnswerCase& c = GetParam();
    keyboard_use_script(c.script);
    if (c.batch) g_options |= OPT_BATCH;
    show_message(START_FRESH, END_OPEN, 0, "Replace? ");
    EXPECT_EQ(read_answer(c.letters), c.answer);
    // The echo is the answer, not the key: 'y' shows as Y, and an answer given without a key shows
    // as N.
    EXPECT_EQ(screen_, std::string("Replace? ") + c.answer + "\n");
    EXPECT_EQ(g_last_ending, END_LINE);
    size_t left = 0;
    while (key_waiting() != 0) {
        read_key();
        ++left;
    }
    EXPECT_EQ(left, c.keys_left);
}

// The last number tells an ignored key from an accepted one: had ESC itself meant No, EscIgnored
// would still answer N but leave 'n' waiting. In the batch case the 'y' must stay, so 1 is left.
const AnswerCase kAnswers[] = {
    {"UpperY", "YN", {'Y'}, false, 'Y', 0},
    {"LowerY", "YN", {'y'}, false, 'Y', 0},
    {"LowerN", "YN", {'n'}, false, 'N', 0},
    {"EnterIsYes", "YN", {kEnter}, false, 'Y', 0},
    {"EscIgnored", "YN", {kEsc, 'n'}, false, 'N', 0},
    {"OtherKeysIgnored", "YN", {'c', ' ', kBack, scan(0x48), 0, 'x', 'N'}, false, 'N', 0},
    {"ChangeNameAllowed", "YNC", {'c'}, false, 'C', 0},
    {"KeyWithScanCode", "YN", {0x1579}, false, 'Y', 0},
    {"LaterKeysStayWaiting", "YN", {'y', 'n', 'x'}, false, 'Y', 2},
    {"BatchAnswersNoAndTakesNoKey", "YNC", {'y'}, true, 'N', 1},
    {"NoKeyboardAnswersNo", "YN", {}, false, 'N', 0},
    {"KeyboardEndsWithoutAnswer", "YNC", {'x', kEsc}, false, 'N', 0},
};

INSTANTIATE_TEST_SUITE_P(Keys, ReadAnswer, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.what); });

struct EditCase {
    const char* what;
    uint16_t max;
    std::vector<uint16_t> script;
    uint16_t result;
    std::string buffer;  // afterwards; "old" when untouched
    std::string echo;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.what; }

class EditLine : public Prompts, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLine, ResultBufferAndEcho) {
    const EditCase& c = GetParam();
    keyboard_use_script(c.script);
    show_message(START_FRESH, END_OPEN, 0, "Please type in the new name: ");
    screen_.clear();
    std::string buffer = "old";
    EXPECT_EQ(edit_line(buffer, c.max), c.result);
    EXPECT_EQ(buffer, c.buffer);
    EXPECT_EQ(screen_, c.echo);
    EXPECT_EQ(g_last_ending, END_OPEN);  // the echo is not a message
}

// Must be defined above kEdits: both are set up at run time, in the order they stand in.
const std::string k80(80, 'x');

// A backspace echoes as "\b \b": step back, blank the character, step back again. When the line is
// full a new character replaces the last one, echoed as "\b" and the character: with maximum 3,
// "abcd" shows abc, steps back over c and prints d, leaving "abd". Characters 33 to 126 are taken,
// and an abandoned line returns 0.
const EditCase kEdits[] = {
    {"TypedLine", 80, keys("new.zip\r"), 1, "new.zip", "new.zip"},
    {"OldTextNeitherShownNorUsed", 80, keys("a\r"), 1, "a", "a"},
    {"EmptyLineConfirmed", 80, {kEnter}, 1, "", ""},
    {"Backspace", 80, keys("ab\bc\r"), 1, "ac", "ab\b \bc"},
    {"BackspaceOnEmptyLineEchoesNothing", 80, keys("\b\ba\b\bb\r"), 1, "b", "a\b \bb"},
    {"SpaceIgnored", 80, keys("a b\r"), 1, "ab", "ab"},
    {"KeysWithoutCharacterIgnored", 80,
     keys("a") + std::vector<uint16_t>{scan(0x4B), scan(0x53), scan(0x3B), 0, '\t', 127, 200} + keys("b\r"), 1, "ab",
     "ab"},
    {"PrintableRangeEnds", 80, std::vector<uint16_t>{32, 33, 126, 127, kEnter}, 1, "!~", "!~"},
    {"BackspaceWithScanCode", 80, std::vector<uint16_t>{'a', 0x0e08, kEnter}, 1, "", "a\b \b"},
    {"FullLineReplacesLastCharacter", 80, keys(k80 + "yz\r"), 1, k80.substr(0, 79) + "z", k80 + "\by\bz"},
    {"SmallMaximum", 3, keys("abcd\r"), 1, "abd", "abc\bd"},
    {"MaximumOne", 1, keys("ab\b\r"), 1, "", "a\bb\b \b"},
    {"MaximumAbove80IsClipped", 200, keys(k80 + "y\r"), 1, k80.substr(0, 79) + "y", k80 + "\by"},
    {"EscLeavesBufferUntouched", 80, keys("abc") + std::vector<uint16_t>{kEsc}, 0, "old", "abc"},
    {"KeyboardEndLeavesBufferUntouched", 80, keys("abc"), 0, "old", "abc"},
    {"NoKeyboard", 80, {}, 0, "old", ""},
};

INSTANTIATE_TEST_SUITE_P(Keys, EditLine, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Prompts, PollEscapeTakesEveryWaitingKey) {
    keyboard_use_script(keys("abc") + std::vector<uint16_t>{scan(0x48)});
    poll_escape();
    EXPECT_EQ(key_waiting(), 0);
    EXPECT_EQ(screen_, "");
    keyboard_use_script({});
    poll_escape();  // never waits
    EXPECT_EQ(screen_, "");
}

TEST_F(Prompts, PollEscapeEndsTheRunOnEscAmongKeys) {
    ScratchDir dir;
    g_report = stream_open(dir.file("report"), "w");
    ASSERT_TRUE(g_report);
    keyboard_use_script(std::vector<uint16_t>{'a', 'b', kEsc, 'c'});
    show_message(START_OVERWRITE, END_OPEN, 0, "Please wait.");
    int code = -1;
    try {
        poll_escape();
    } catch (const RunEnd& end) {
        code = end.code;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(screen_, "\r" + std::string(78, ' ') + "\rPlease wait.\nESC key pressed.  Exiting...\n");
    // Closing first gets buffered text into the file before it is read back.
    stream_close(g_report);
    EXPECT_EQ(read_file(dir.file("report")), "\nESC key pressed.  Exiting...");
}

// The line editor fed by a real terminal: the bytes of Backspace (DEL or
// Ctrl-H), Enter (CR or LF), cursor and function keys, Alt combinations and
// a lone ESC must reach it as the keys they are.
void edit_on_terminal() {
    show_message(START_FRESH, END_OPEN, 0, "Please type in the new name: ");
    std::string buffer = "old";
    uint16_t result = edit_line(buffer, 80);
    screen_write("|" + std::to_string(result) + "|" + buffer + "|");
}

TEST(EditLineOnTerminal, TypedBytes) {
    const std::string k80(80, 'x');
    // Octal escapes end after three digits, so "\177c" is DEL and then c, whereas "\x7fc" would be
    // read as one hex number. ESC followed at once by x is one Alt key and is ignored; a lone ESC
    // ends the line with 0 and leaves "old".
    struct {
        const char* what;
        std::vector<std::string> typed;  // sent one after another, 200 ms apart
        std::string echo;
        std::string result;
    } cases[] = {
        {"backspace, space and arrow", {"ab\177c \033[Dd\r"}, "ab\b \bcd", "1|acd"},
        {"one key at a time", {"a", "b", "\x7f", "\x1b[D", " ", "c", "\r"}, "ab\b \bc", "1|ac"},
        {"Ctrl-H and line feed", {"a\bb\n"}, "a\b \bb", "1|b"},
        {"full line", {k80 + "yz\r"}, k80 + "\by\bz", "1|" + k80.substr(0, 79) + "z"},
        {"keys without a character", {"a\x1b[3~\x1b[H\x1bOP\x1b[15~\x1b[1;5Cb\r"}, "ab", "1|ab"},
        {"Alt combination and bytes above 127", {"a\033x\303\251b\r"}, "ab", "1|ab"},
        {"lone ESC abandons the line", {"abc", "\x1b"}, "abc", "0|old"},
        {"empty line", {"\r"}, "", "1|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PtyStep> steps{{"Please type in the new name: ", c.typed.front()}};
        for (size_t i = 1; i < c.typed.size(); ++i) steps.push_back({"", c.typed[i]});
        ProgramRun run = run_function_in_pty(edit_on_terminal, steps);
        EXPECT_EQ(run.exit_code, 0);
        // Compares the whole screen, so an echo by the terminal itself would show as doubled
        // characters.
        EXPECT_EQ(run.screen, "Please type in the new name: " + c.echo + "|" + c.result + "|");
        EXPECT_TRUE(run.mode_restored);
    }
}

}  // namespace
