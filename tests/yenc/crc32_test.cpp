// Guards the CRC-32 that parts are checked with: the standard check value,
// a CRC continued over pieces, and an empty piece (libdeflate answers a null
// buffer with its starting value, which must not reset a running CRC); the
// CRCs of two pieces combined into the CRC of both, which a file's CRC is
// made of part by part.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "yenc/crc32.h"

namespace {

TEST(YencCrc32, CheckValueContinuedOverEveryCut) {
    const char* text = "123456789";
    EXPECT_EQ(yenc_crc32(0, text, 9), 0xCBF43926U);
    for (size_t cut = 0; cut <= 9; ++cut)
        EXPECT_EQ(yenc_crc32(yenc_crc32(0, text, cut), text + cut, 9 - cut), 0xCBF43926U) << "cut at " << cut;
    EXPECT_EQ(yenc_crc32(0xCBF43926U, nullptr, 0), 0xCBF43926U);
    EXPECT_EQ(yenc_crc32(0, nullptr, 0), 0U);
}

TEST(YencCrc32, CombinedPiecesGiveTheCrcOfTheWhole) {
    std::mt19937 rng(7);
    std::string bytes(70000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const uint32_t whole = yenc_crc32(0, bytes.data(), bytes.size());
    for (size_t cut : {size_t{0}, size_t{1}, size_t{4}, size_t{127}, size_t{65536}, bytes.size() - 1, bytes.size()}) {
        const uint32_t a = yenc_crc32(0, bytes.data(), cut);
        const uint32_t b = yenc_crc32(0, bytes.data() + cut, bytes.size() - cut);
        EXPECT_EQ(yenc_crc32_combine(a, b, bytes.size() - cut), whole) << "cut at " << cut;
    }
    EXPECT_EQ(yenc_crc32_combine(0xCBF43926U, 0, 0), 0xCBF43926U);
}

}  // namespace
