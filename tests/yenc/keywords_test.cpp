// Guards the parser of the =ybegin, =ypart and =yend lines: every key in any
// order between blanks and TABs, the bounds of decimal and hex values, what
// counts as malformed (and so as missing), the first of a repeated key, keys
// of the wrong case, the NUL that ends a line, and the name that takes the
// rest of a =ybegin line.
#include <gtest/gtest.h>

#include <string>

#include "yenc/keywords.h"

namespace {

// Every field, unset ones as "-", so that a failure shows the difference.
std::string describe(const YencKeywords& k) {
    std::string out;
    auto add = [&out](const char* key, const auto& value) {
        out += std::string(key) + "=" + (value ? std::to_string(*value) : "-") + " ";
    };
    add("part", k.part);
    add("total", k.total);
    add("line", k.line);
    add("size", k.size);
    add("begin", k.begin);
    add("end", k.end);
    add("pcrc32", k.pcrc32);
    add("crc32", k.crc32);
    out += k.name ? "name=[" + *k.name + "]" : "name=-";
    return out;
}

struct Case {
    std::string line;
    YencKeywords want;
};

TEST(YencKeywords, Lines) {
    using namespace std::string_literals;
    const Case cases[] = {
        {"=ybegin part=2 total=10 line=128 size=1234567 name=holiday photos.rar",
         {.part = 2, .total = 10, .line = 128, .size = 1234567, .name = "holiday photos.rar"}},
        {"=ypart begin=130001 end=260000", {.begin = 130001, .end = 260000}},
        {"=yend size=130000 part=2 pcrc32=1a2b3c4d crc32=5E6F7A8B",
         {.part = 2, .size = 130000, .pcrc32 = 0x1a2b3c4d, .crc32 = 0x5e6f7a8b}},
        // Any order, runs of blanks and TABs, unknown keys and stray words.
        {"=ybegin\tsize=5  \t line=997\t\ttotal=3 part=1 x=1 stray == name=a",
         {.part = 1, .total = 3, .line = 997, .size = 5, .name = "a"}},
        {"=yend  crc32=0 \tsize=0\t", {.size = 0, .crc32 = 0}},
        {"=ybegin", {}},
        // Decimal values: digits only, up to 2^64 - 1, leading zeros allowed.
        {"=yend size= part=-1 begin=+5 end=5x", {}},
        {"=yend size=0x10 line=1.5 total=1e3", {}},
        {"=yend size=18446744073709551615 part=0018446744073709551615 begin=18446744073709551616",
         {.part = UINT64_MAX, .size = UINT64_MAX}},
        {"=yend size=99999999999999999999", {}},
        // CRCs: 1 to 8 hex digits, either case.
        {"=yend pcrc32=f crc32=FFFFFFFF", {.pcrc32 = 0xf, .crc32 = 0xffffffff}},
        {"=yend pcrc32=00000000a crc32=", {}},
        {"=yend pcrc32=12g4 crc32=0x12", {}},
        {"=yend pcrc32=-1 crc32=+1", {}},
        // The first of a repeated key decides, a malformed one too.
        {"=yend size=1 size=2 crc32=a crc32=b", {.size = 1, .crc32 = 0xa}},
        {"=yend size=x size=2 crc32=zz crc32=12", {}},
        // Keys are case-sensitive; a word must be the key, not end in it.
        {"=yend SIZE=5 Size=6 CRC32=1 xsize=7 size:=8", {}},
        // A NUL ends the line, for every key.
        {"=yend size=12\0 crc32=1"s, {.size = 12}},
        {"=yend size=1\0"
         "2"s,
         {.size = 1}},
        {"=ybegin size=3 name=ab\0cd"s, {.size = 3, .name = "ab"}},
        {"=yb\0egin name=x"s, {}},
        // The name: the rest of the line, leading blanks kept, trailing ones removed.
        {"=ybegin size=1 name=  a  b \t ", {.size = 1, .name = "  a  b"}},
        {"=ybegin size=1 name=", {.size = 1, .name = ""}},
        {"=ybegin size=1 name= \t ", {.size = 1, .name = ""}},
        {"=ybegin name=x=1 size=9 =y", {.name = "x=1 size=9 =y"}},
        {"=ybegin\tname=\tt", {.name = "\tt"}},
        {"=ybegin filename=x size=2", {.size = 2}},
        // "name=" belongs to =ybegin lines only.
        {"=yend name=a b size=3", {.size = 3}},
        {"=ybegins size=4 name=x", {.size = 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(describe(yenc_parse_keywords(c.line)), describe(c.want));
    }
}

}  // namespace
