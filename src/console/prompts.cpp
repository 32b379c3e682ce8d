/*
 * Turns keystrokes into answers, a typed line or the end of the run. Keys are taken through
 * read_key, which keeps the raw word in g_last_key and returns the normalised code that the loops
 * compare. A caller runs before_asking, shows its question, then calls read_answer or edit_line,
 * which call files_after_waiting once their wait is over.
 */
#include "console/prompts.h"

#include <cstring>

#include "console/flags.h"
#include "console/messages.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/run_end.h"
#include "platform/screen.h"

uint16_t g_last_key = 0;

namespace {

constexpr uint16_t kBackspace = 8;
constexpr uint16_t kEnter = 13;
constexpr uint16_t kEsc = 27;
constexpr uint16_t kLineMax = 80;

}  // namespace

// A low byte of 0 marks a key without a character: 0x3B00 gives 59 + 241 = 300, while 0x1C0D gives
// 13.
uint16_t normalise_key(uint16_t word) {
    uint16_t code = word & 0xFF;
    return code != 0 ? code : static_cast<uint16_t>((word >> 8) + 241);
}

uint16_t key_waiting() { return keyboard_key_waiting() ? 1 : 0; }

uint16_t read_key() {
    g_last_key = keyboard_read_word();
    return normalise_key(g_last_key);
}

void poll_escape() {
    while (key_waiting() != 0) {
        if (read_key() == kEsc) {
            show_message(START_FRESH, END_LINE, 1, "ESC key pressed.  Exiting...");
            end_run(1);
        }
    }
}

void before_asking() {
    // While a question waits the user may look at the folder, or use it:
    // nothing created ahead may stand there then.
    if ((g_options & OPT_BATCH) == 0 && keyboard_present()) files_before_waiting();
}

char read_answer(const char* letters) {
    char answer = 'N';
    if ((g_options & OPT_BATCH) == 0 && keyboard_present()) {
        // The destructor runs however the block is left, by an answer or by a keyboard that has
        // gone.
        struct AfterWaiting {
            ~AfterWaiting() { files_after_waiting(); }
        } after_waiting;
        while (keyboard_present()) {
            uint16_t key = read_key();
            if (!keyboard_present() && g_last_key == kEsc) break;  // the terminal went away
            if (key >= 'a' && key <= 'z') key = static_cast<uint16_t>(key - 32);
            if (key == kEnter) key = 'Y';
            // 0 is ruled out because strchr would find the NUL that ends `letters`; codes from 128
            // up because the cast could turn 300 into 44, a comma.
            if (key != 0 && key < 128 && std::strchr(letters, static_cast<char>(key)) != nullptr) {
                answer = static_cast<char>(key);
                break;
            }
        }
    }
    show_message(START_APPEND, END_LINE, 0, "%c", answer);
    return answer;
}

uint16_t edit_line(std::string& buffer, uint16_t max) {
    if (max > kLineMax) max = kLineMax;
    struct AfterWaiting {
        ~AfterWaiting() { files_after_waiting(); }
    } after_waiting;
    std::string line;
    for (;;) {
        // A lost keyboard counts as ESC.
        if (!keyboard_present()) return 0;
        uint16_t key = read_key();
        if (key >= 33 && key <= 126) {
            char c = static_cast<char>(key);
            if (line.size() < max) {
                line += c;
                screen_write(std::string_view(&c, 1));
            } else {
                // In a full line the new key replaces the last character, on the screen too. This
                // needs a `max` of at least 1.
                line.back() = c;
                const char echo[2] = {'\b', c};
                screen_write(std::string_view(echo, 2));
            }
        } else if (key == kBackspace) {
            if (!line.empty()) {
                line.pop_back();
                screen_write("\b \b");
            }
        } else if (key == kEsc) {
            return 0;
        } else if (key == kEnter) {
            buffer = line;
            return 1;
        }
    }
}
