// Guards the vector decoding of a run of full lines at the edges of what it
// is given: it reads no byte beyond the input's end and writes no byte beyond
// the room it is told of, for every length of the input and every count of
// lines allowed (the sanitizer build sees any byte beyond either).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "decode_fixture.h"
#include "uu/full_line.h"

namespace {

TEST(FullLineRun, StaysWithinTheBytesAndTheRoomItIsGiven) {
    if (!full_line_vectors()) GTEST_SKIP() << "no vector instructions";
    std::string text;
    std::string bytes;
    std::vector<size_t> ends;  // where each line ends, its line end included
    for (unsigned i = 0; i < 4; ++i) {
        const std::string b = pattern_bytes(45, i);
        bytes += b;
        text += encode_line(b) + (i % 2 == 0 ? "\n" : "\r\n");
        ends.push_back(text.size());
    }
    for (size_t size = 0; size <= text.size(); ++size) {
        for (size_t most = 0; most <= ends.size() + 1; ++most) {
            SCOPED_TRACE(testing::Message() << size << " bytes, at most " << most << " lines");
            auto in = std::make_unique<char[]>(size);
            std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size), in.get());
            const size_t room = most * 45 + 4;
            auto out = std::make_unique<char[]>(room);
            size_t whole = 0;
            while (whole < ends.size() && ends[whole] <= size) ++whole;
            const size_t expected = std::min(whole, most);
            size_t lines = 99;
            const size_t took = decode_full_uu_lines_ssse3(in.get(), size, most, out.get(), lines);
            EXPECT_EQ(lines, expected);
            EXPECT_EQ(took, expected == 0 ? 0 : ends[expected - 1]);
            EXPECT_EQ(std::string(out.get(), lines * 45), bytes.substr(0, lines * 45));
        }
    }
}

}  // namespace
