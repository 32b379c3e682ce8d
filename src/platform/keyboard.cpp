#include "platform/keyboard.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signal_catch.h"

namespace {

int g_tty = -1;
bool g_tty_gone = false;
bool g_mode_saved = false;
struct termios g_saved_mode {};
struct termios g_run_mode {};
std::deque<unsigned char> g_pending;  // bytes read from the terminal, not yet keys
bool g_scripted = false;
std::deque<uint16_t> g_script;

constexpr int kEscWaitMs = 50;
constexpr uint16_t kEsc = 27;

uint16_t scan(uint8_t code) { return static_cast<uint16_t>(code << 8); }

bool in_foreground() { return ::tcgetpgrp(g_tty) == ::getpgrp(); }

// Ctrl-Z: the shell gets its terminal back as it was; on continuing in the
// foreground, single keystrokes again.
void on_stop(int /*sig*/) {
    int saved_errno = errno;
    keyboard_restore();
    std::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    std::signal(SIGTSTP, on_stop);
    if (in_foreground()) ::tcsetattr(g_tty, TCSANOW, &g_run_mode);
    errno = saved_errno;
}

// Reads what the terminal has, waiting at most `timeout_ms` (-1: forever).
// Returns false when nothing came in time or the terminal has reached its end.
bool fetch(int timeout_ms) {
    if (g_tty < 0 || g_tty_gone) return false;
    pollfd p{g_tty, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        if (ready < 0) g_tty_gone = true;
        return false;
    }
    unsigned char bytes[64];
    ssize_t got;
    do {
        got = ::read(g_tty, bytes, sizeof bytes);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        g_tty_gone = true;
        return false;
    }
    g_pending.insert(g_pending.end(), bytes, bytes + got);
    return true;
}

bool next_byte(int timeout_ms, unsigned char& b) {
    if (g_pending.empty() && !fetch(timeout_ms)) return false;
    b = g_pending.front();
    g_pending.pop_front();
    return true;
}

}  // namespace

uint16_t decode_escape_sequence(const std::vector<unsigned char>& seq) {
    if (seq.size() < 2) return 0;
    unsigned char final_byte = seq.back();
    if (seq[0] == 'O' || (seq[0] == '[' && seq.size() == 2)) {
        switch (final_byte) {
            case 'A': return scan(0x48);
            case 'B': return scan(0x50);
            case 'C': return scan(0x4D);
            case 'D': return scan(0x4B);
            case 'H': return scan(0x47);
            case 'F': return scan(0x4F);
            case 'P': return scan(0x3B);
            case 'Q': return scan(0x3C);
            case 'R': return scan(0x3D);
            case 'S': return scan(0x3E);
            default: return 0;
        }
    }
    if (seq[0] == '[' && seq.size() == 3 && seq[1] == '[' && final_byte >= 'A' && final_byte <= 'E')
        return scan(static_cast<uint8_t>(0x3B + (final_byte - 'A')));  // console F1 to F5
    if (seq[0] == '[' && final_byte == '~') {
        int n = 0;
        for (size_t i = 1; i + 1 < seq.size() && seq[i] != ';'; ++i) {
            if (seq[i] < '0' || seq[i] > '9') return 0;
            n = n * 10 + (seq[i] - '0');
        }
        switch (n) {
            case 1:
            case 7: return scan(0x47);
            case 2: return scan(0x52);
            case 3: return scan(0x53);
            case 4:
            case 8: return scan(0x4F);
            case 5: return scan(0x49);
            case 6: return scan(0x51);
            case 11:
            case 12:
            case 13:
            case 14:
            case 15: return scan(static_cast<uint8_t>(0x3B + n - 11));
            case 17:
            case 18:
            case 19:
            case 20:
            case 21: return scan(static_cast<uint8_t>(0x40 + n - 17));
            case 23: return scan(0x85);
            case 24: return scan(0x86);
            default: return 0;
        }
    }
    if (seq[0] == '[' && seq.size() > 2) {
        // Modified cursor keys such as ESC [ 1 ; 5 A count as the plain key.
        std::vector<unsigned char> plain{'[', final_byte};
        return decode_escape_sequence(plain);
    }
    return 0;
}

void keyboard_open() {
    g_tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (g_tty < 0) return;
    struct termios mode {};
    // A job started in the background has no keyboard: it must not stop
    // itself by changing the terminal, and its questions are answered No.
    if (!in_foreground() || ::tcgetattr(g_tty, &mode) != 0) {
        ::close(g_tty);
        g_tty = -1;
        return;
    }
    g_saved_mode = mode;
    g_mode_saved = true;
    catch_unless_ignored(SIGTSTP, on_stop);
    std::atexit(keyboard_restore);
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    g_run_mode = mode;
    ::tcsetattr(g_tty, TCSANOW, &mode);
}

void keyboard_restore() {
    if (g_mode_saved && g_tty >= 0) ::tcsetattr(g_tty, TCSANOW, &g_saved_mode);
}

bool keyboard_present() {
    if (g_scripted) return !g_script.empty();
    return g_tty >= 0 && (!g_tty_gone || !g_pending.empty());
}

bool keyboard_key_waiting() {
    if (g_scripted) return !g_script.empty();
    return !g_pending.empty() || fetch(0);
}

uint16_t keyboard_read_word() {
    if (g_scripted) {
        if (g_script.empty()) return kEsc;
        uint16_t w = g_script.front();
        g_script.pop_front();
        return w;
    }
    unsigned char b;
    if (!next_byte(-1, b)) return kEsc;
    if (b == 127) return 8;
    if (b == 10) return 13;
    if (b != kEsc) return b;
    unsigned char c;
    if (!next_byte(kEscWaitMs, c)) return kEsc;
    if (c != '[' && c != 'O') return 0;  // an Alt combination
    // Parameter bytes (0x30 to 0x3F) run on to the final byte, so that an
    // unknown sequence is taken whole; the console's F1 to F5 are ESC [ [ A to E.
    std::vector<unsigned char> seq{c};
    while (next_byte(kEscWaitMs, c)) {
        seq.push_back(c);
        bool parameter = c >= 0x30 && c <= 0x3F;
        bool console_fkey = seq.size() == 2 && seq[0] == '[' && c == '[';
        if (!parameter && !console_fkey) break;
    }
    return decode_escape_sequence(seq);
}

void keyboard_use_script(std::vector<uint16_t> words) {
    g_scripted = true;
    g_script.assign(words.begin(), words.end());
}
