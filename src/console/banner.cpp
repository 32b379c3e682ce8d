#include "console/banner.h"

#include <array>
#include <cstddef>

#include "platform/screen.h"

#ifndef ZEMA_VERSION
#define ZEMA_VERSION "0.0.0"
#endif

namespace {

// The shift of each position lies in 128..224 and every character below 128,
// so no stored byte is zero and the stored form holds no readable text.
constexpr unsigned char shift(size_t i) { return static_cast<unsigned char>(128 + (i * 37) % 97); }

// The plain text is only an argument here, never an object of its own, so it
// appears nowhere in the program, its debugging information included.
template <size_t N>
constexpr std::array<unsigned char, N> scramble(const char (&text)[N]) {
    std::array<unsigned char, N> stored{};
    for (size_t i = 0; i + 1 < N; ++i)
        stored[i] = static_cast<unsigned char>(static_cast<unsigned char>(text[i]) - shift(i));
    return stored;
}

constexpr auto kStored = scramble("ZEMA " ZEMA_VERSION " - rebuilds files from multi-part news and mail articles");

constexpr bool no_zero_inside() {
    for (size_t i = 0; i + 1 < kStored.size(); ++i)
        if (kStored[i] == 0) return false;
    return true;
}
static_assert(no_zero_inside(), "a stored banner byte must never end the string early");

}  // namespace

void print_banner() {
    for (size_t i = 0; kStored[i] != 0; ++i) {
        char c = static_cast<char>(static_cast<unsigned char>(kStored[i] + shift(i)));
        screen_write(std::string_view(&c, 1));
    }
}
