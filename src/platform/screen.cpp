// The buffer is PIPE_BUF bytes: a pipe takes a write of that many whole or
// not at all, so a signal whose handler interrupts a write that waits for the
// reader finds the held bytes unwritten, and writes them once (only a signal
// in the moment the kernel returns from the write would repeat them). A
// write to a regular file waits for no one; while one is under way the
// ending signals are held off instead.
#include "platform/screen.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/signal_catch.h"

std::string* g_screen_capture = nullptr;
bool g_screen_utf8 = false;

namespace {

constexpr size_t kBufferSize = PIPE_BUF;

char g_buffer[kBufferSize];
std::atomic<size_t> g_held{0};         // bytes in g_buffer, not yet written
std::atomic<bool> g_line_open{false};  // the last byte written or held is no line end
bool g_buffered = false;               // standard output is no terminal
bool g_to_file = false;                // standard output is a regular file

void write_all(const char* data, size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        data += put;
        n -= static_cast<size_t>(put);
    }
}

void write_held() {
    write_all(g_buffer, g_held.load());
    g_held.store(0);
}

void flush_held() {
    if (g_held.load() == 0) return;
    if (g_to_file) {
        const SignalsHeld held(Held::Ending);
        write_held();
    } else {
        write_held();
    }
}

}  // namespace

void screen_setup() {
    // A standard descriptor left closed by the caller is opened on /dev/null,
    // so that no file of the run takes its number and receives screen text.
    // open takes the lowest free number, which is then `fd` itself.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) ::open("/dev/null", O_RDWR);
    g_buffered = ::isatty(STDOUT_FILENO) == 0;
    struct stat st {};
    g_to_file = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    // The user's character set decides how messages show bytes of 0x80 and
    // above; it is read once, and the program goes on in the C locale.
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* set = ::nl_langinfo(CODESET);
        g_screen_utf8 = ::strcasecmp(set, "UTF-8") == 0 || ::strcasecmp(set, "UTF8") == 0;
        std::setlocale(LC_CTYPE, "C");
    }
}

void screen_write(std::string_view text) {
    if (g_screen_capture != nullptr) {
        g_screen_capture->append(text);
        return;
    }
    if (text.empty()) return;
    // Told first: a signal that comes as soon as the text is on the screen
    // (someone who read it sent it) must find it so.
    g_line_open.store(text.back() != '\n');
    if (!g_buffered) {
        write_all(text.data(), text.size());
        return;
    }
    while (!text.empty()) {
        const size_t held = g_held.load();
        if (held == kBufferSize) {
            flush_held();
            continue;
        }
        const size_t take = std::min(kBufferSize - held, text.size());
        std::memcpy(g_buffer + held, text.data(), take);
        g_held.store(held + take);  // once the bytes are in place, for a handler
        text.remove_prefix(take);
    }
}

void screen_flush() { flush_held(); }

void screen_signal_line(std::string_view line) {
    if (g_screen_capture != nullptr) return;
    write_held();
    if (g_line_open.load()) write_all("\n", 1);
    write_all(line.data(), line.size());
    write_all("\n", 1);
    g_line_open.store(false);
}
