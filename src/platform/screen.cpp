#include "platform/screen.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

std::string* g_screen_capture = nullptr;

void screen_setup() {
    // A standard descriptor left closed by the caller is opened on /dev/null,
    // so that no file of the run takes its number and receives screen text.
    // open takes the lowest free number, which is then `fd` itself.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) ::open("/dev/null", O_RDWR);
    if (::isatty(STDOUT_FILENO) != 0) std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void screen_write(std::string_view text) {
    if (g_screen_capture != nullptr) {
        g_screen_capture->append(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void screen_flush() { std::fflush(stdout); }
