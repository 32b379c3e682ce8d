#include "platform/screen.h"

#include <cstdio>
#include <unistd.h>

std::string* g_screen_capture = nullptr;

void screen_setup() {
    if (::isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void screen_write(std::string_view text) {
    if (g_screen_capture != nullptr) {
        g_screen_capture->append(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void screen_flush() { std::fflush(stdout); }
