#include "console/banner.h"

#include <array>
#include <cstddef>

#include "platform/screen.h"

#ifndef ZEMA_VERSION
#define ZEMA_VERSION "0.0.0"
#endif

namespace {

constexpr char kBannerText[] = "ZEMA " ZEMA_VERSION " - rebuilds uuencoded files from multi-part articles";
constexpr size_t kBannerLength = sizeof kBannerText - 1;

// The shift of each position lies in 128..224 and every character below 128,
// so no stored byte is zero and the stored form holds no readable text.
constexpr unsigned char shift(size_t i) { return static_cast<unsigned char>(128 + (i * 37) % 97); }

constexpr std::array<unsigned char, kBannerLength + 1> scramble() {
    std::array<unsigned char, kBannerLength + 1> stored{};
    for (size_t i = 0; i < kBannerLength; ++i)
        stored[i] = static_cast<unsigned char>(static_cast<unsigned char>(kBannerText[i]) - shift(i));
    return stored;
}

constexpr auto kStored = scramble();

constexpr bool no_zero_inside() {
    for (size_t i = 0; i < kBannerLength; ++i)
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
