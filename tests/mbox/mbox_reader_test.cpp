// The mailbox reader: guards against messages lost, doubled, cut at the wrong
// place or numbered wrongly when the file is read in blocks, against bytes
// handed out that are not the message's, and against memory that grows with a
// message larger than the reader's buffer (its bytes are let go of, its place
// is still right).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mbox/mbox_reader.h"
#include "support/program.h"

namespace {

struct Found {
    uint64_t offset;
    uint64_t length;
    bool has_bytes;
    bool operator==(const Found&) const = default;
};

std::vector<Found> read_messages(const std::string& path, const std::string& content) {
    StreamSlot file = stream_open(path, "rb");
    EXPECT_TRUE(file);
    MboxReader reader;
    mbox_open(reader, *file);
    std::vector<Found> found;
    MboxMessage m;
    while (mbox_next_message(reader, m)) {
        EXPECT_EQ(m.number, found.size() + 1);
        if (m.bytes) {
            EXPECT_EQ(std::string_view(m.bytes.get(), m.length), std::string_view(content).substr(m.offset, m.length));
        }
        found.push_back({m.offset, m.length, m.bytes != nullptr});
    }
    EXPECT_FALSE(mbox_next_message(reader, m));
    return found;
}

// The messages as the start search gives them over the whole file at once.
std::vector<Found> model(const std::string& content) {
    MboxScan scan;
    std::vector<uint64_t> starts;
    uint64_t start = 0;
    while (mbox_next_start(scan, content, 0, start)) starts.push_back(start);
    starts.push_back(content.size());
    std::vector<Found> found;
    for (size_t i = 0; i + 1 < starts.size(); ++i) found.push_back({starts[i], starts[i + 1] - starts[i], true});
    return found;
}

TEST(MboxReader, HandsOutEveryMessageInOrder) {
    std::mt19937 random(7);
    ScratchDir dir;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::string content;
        // Many small messages, so that blocks of the reader end inside them,
        // and now and then one beyond its 1 MiB buffer.
        for (int m = 0; m < 900; ++m) {
            content += "From poster" + std::to_string(m) + " Mon Jan  1 00:00:00 2026\n";
            size_t lines = random() % 60;
            if (round % 2 == 1 && m % 300 == 150) lines = 30000;
            for (size_t l = 0; l < lines; ++l)
                content += l % 7 == 3 ? "From inside, not a start\n" : "some text line\n";
            content += random() % 2 ? "\n" : "\r\n";
        }
        write_file(dir.file("box"), content);
        std::vector<Found> expected = model(content);
        std::vector<Found> got = read_messages(dir.file("box"), content);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, expected[i].offset) << i;
            EXPECT_EQ(got[i].length, expected[i].length) << i;
            if (expected[i].length < 512 * 1024 || expected[i].length > 1024 * 1024) {
                EXPECT_EQ(got[i].has_bytes, expected[i].length < 512 * 1024) << i;
            }
        }
    }
}

TEST(MboxReader, SmallCases) {
    ScratchDir dir;
    for (const std::string content : {"From a\n", "From a\nx\n\nFrom b\n", "From a\n\nFrom b", "From a\nFrom b\n",
                                      "From a\n\r\nFrom b\n\x1a\n\nFrom c\n"}) {
        SCOPED_TRACE(content);
        write_file(dir.file("box"), content);
        EXPECT_EQ(read_messages(dir.file("box"), content), model(content));
    }
}

}  // namespace
