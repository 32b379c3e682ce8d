// Guards the data decoder, each implementation this CPU runs and the one
// the program picks: what every escape decodes to, line ends of each kind,
// '=' at a line end, "=y" lines that are data, the stop at "=yend" and the
// hold-back of a line start too near the end of a block, against inputs
// split at every position (state carried between blocks) and against a
// byte-by-byte model, on round trips at line lengths 128, 256 and 997.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "yenc/data.h"
#include "yenc/decode_model.h"
#include "yenc/encoder.h"

namespace {

std::vector<YencDataKernel> every_kernel() {
    std::vector<YencDataKernel> kernels = yenc_data_kernels();
    kernels.push_back({"picked", yenc_decode_data});
    return kernels;
}

}  // namespace

void PrintTo(const YencDataKernel& k, std::ostream* os) { *os << k.name; }

namespace {

class YencData : public ::testing::TestWithParam<YencDataKernel> {
protected:
    // `in` in one block.
    YencDecoded whole(std::string_view in, bool last = true) { return feed(in, {}, !last); }

    YencDecoded feed(std::string_view in, const std::vector<size_t>& cuts, bool more = false) {
        bool kept = false;
        YencDecoded r = yenc_feed(GetParam(), in, cuts, kept, more);
        EXPECT_TRUE(kept) << "a call broke the contract on the block bounds";
        return r;
    }
};

// Plain characters as they decode.
std::string plain(std::string_view encoded) {
    std::string out;
    for (char c : encoded) out += static_cast<char>(c - 42);
    return out;
}

// The byte that '=' followed by `c` decodes to.
std::string esc(char c) { return std::string(1, static_cast<char>(c - 106)); }

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

struct Case {
    const char* what;
    std::string in;
    bool last;
    YencDecoded want;
};

const std::vector<Case>& cases() {
    using namespace std::string_literals;
    static const std::vector<Case> table = {
        {"empty", "", true, {}},
        {"CR LF lines up to =yend", "ab\r\ncd\r\n=yend size=4\r\n", false, {plain("abcd"), 8, true}},
        {"LF and lone CR lines", "ab\ncd\ref\r=yend", false, {plain("abcdef"), 9, true}},
        {"empty lines", "\r\n\r\n\n\r\rab\r\n\r\n=yend", false, {plain("ab"), 13, true}},
        // NUL, LF, CR, '=' and the bytes that encode to TAB, blank and '.'.
        {"every escape", "=@=J=M=}=I=`=n\r\n", true, {bytes({214, 224, 227, 19, 223, 246, 4}), 16}},
        {"escapes no encoder makes", "=\x03=\xe6", true, {bytes({0x03 - 106 + 256, 0xe6 - 106}), 4}},
        {"an '=' at a line end escapes nothing", "a=\r\nb=\nc=\rd=", true, {plain("abcd"), 12}},
        {"'=' escapes '='", "==a", true, {esc('=') + plain("a"), 3}},
        {"'=' after an escaped '='", "===a", true, {esc('=') + esc('a'), 4}},
        {"NUL and 26 are data", "\0\x1a\r\n"s, true, {bytes({214, 240}), 4}},
        {"=y lines that are data",
         "=ybegin x\r\n=ypart y\r\n=yen\r\n",
         true,
         {esc('y') + plain("begin x") + esc('y') + plain("part y") + esc('y') + plain("en"), 27}},
        {"=yend inside a line",
         "a=yend\r\n =yend\r\n",
         true,
         {plain("a") + esc('y') + plain("end") + plain(" ") + esc('y') + plain("end"), 16}},
        {"=yend and more", "ab\r\n=yendx", true, {plain("ab"), 4, true}},
        {"=yend first", "=yend size=0\r\n", false, {"", 0, true}},
        {"=yend after '=' at a line end", "ab=\r\n=yend", false, {plain("ab"), 5, true}},
        {"line start held back: =yen", "ab\r\n=yen", false, {plain("ab"), 4}},
        {"line start held back: =", "ab\r\n=", false, {plain("ab"), 4}},
        {"=yen at the very end", "ab\r\n=yen", true, {plain("ab") + esc('y') + plain("en"), 8}},
        {"=x is no =yend", "ab\r\n=x", false, {plain("ab") + esc('x'), 6}},
        {"=ye!", "ab\n=ye!", false, {plain("ab") + esc('y') + plain("e!"), 7}},
        {"line end at the end", "ab\r\n", false, {plain("ab"), 4}},
        {"'=' pending", "ab=", false, {plain("ab"), 3, false, true}},
        {"'=' dropped at the very end", "ab=", true, {plain("ab"), 3}},
    };
    return table;
}

TEST_P(YencData, HandWrittenLines) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(whole(c.in, c.last), c.want);
        if (c.last) {
            EXPECT_EQ(yenc_model_decode(c.in), c.want);
        }
    }
}

// Every cut of every case, and each case a byte at a time: the state carries
// a pending '=', a line start, a CR before its LF and a split "=yend".
TEST_P(YencData, SplitAtEveryPosition) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const YencDecoded want = whole(c.in, c.last);
        std::vector<size_t> each_byte;
        for (size_t p = 0; p <= c.in.size(); ++p) {
            EXPECT_EQ(feed(c.in, {p}, !c.last), want) << "cut at " << p;
            each_byte.push_back(p);
        }
        EXPECT_EQ(feed(c.in, each_byte, !c.last), want);
    }
}

// Inputs dense in '=', line ends and "=yend", long enough for whole vectors,
// at every alignment: one block and random blocks agree with the model.
TEST_P(YencData, AgreesWithModelOnDenseSpecials) {
    std::mt19937 rng(7);
    const std::string pieces[] = {"=", "\r", "\n", "\r\n", "=yend", "=y", "==", "a", std::string(1, '\0'), "=\r\n"};
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        const size_t length = rng() % 300;
        const unsigned plain_odds = 1 + rng() % 40;
        while (in.size() < length) {
            if (rng() % plain_odds != 0) {
                in += static_cast<char>(rng());
            } else {
                const std::string& piece = pieces[rng() % std::size(pieces)];
                if (piece != "=yend" || rng() % 8 == 0) in += piece;
            }
        }
        SCOPED_TRACE(::testing::PrintToString(in));
        const YencDecoded want = yenc_model_decode(in);
        ASSERT_EQ(whole(in), want);
        std::vector<size_t> cuts;
        for (size_t p = rng() % 40; p < in.size(); p += 1 + rng() % 40) cuts.push_back(p);
        ASSERT_EQ(feed(in, cuts), want);
    }
}

// Encoded by the tests' encoder, with the escapes posters make and with
// every byte escaped, at each line length and line end; the part's =yend
// line and what follows it are left for the caller.
TEST_P(YencData, RoundTrips) {
    std::string data;
    for (int pass = 0; pass < 4; ++pass)
        for (int v = 0; v < 256; ++v) data += static_cast<char>(v);
    std::mt19937 rng(42);
    for (int k = 0; k < 9000; ++k) data += static_cast<char>(rng());
    for (size_t line : {128, 256, 997}) {
        for (const char* line_end : {"\r\n", "\n", "\r"}) {
            for (YencEscapes escapes : {YencEscapes::Usual, YencEscapes::All}) {
                SCOPED_TRACE("line " + std::to_string(line) + (escapes == YencEscapes::All ? " all escaped" : ""));
                const std::string lines = yenc_encode_lines(data, line, line_end, escapes);
                const std::string in = lines + "=yend size=" + std::to_string(data.size()) + "\r\n=ybegin ";
                EXPECT_EQ(whole(in), (YencDecoded{data, lines.size(), true}));
                EXPECT_EQ(feed(in, {lines.size() / 3, lines.size() - 2}), (YencDecoded{data, lines.size(), true}));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, YencData, ::testing::ValuesIn(every_kernel()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
