// Guards the CRC-32 that parts are checked with: the standard check value,
// a CRC continued over pieces, and an empty piece (libdeflate answers a null
// buffer with its starting value, which must not reset a running CRC).
#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
