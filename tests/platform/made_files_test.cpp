// The record of the files the target being decoded made: guards against a
// kept file removed at an early end, and a long record that overflows the
// stack as it is forgotten.
#include <gtest/gtest.h>

#include "platform/made_files.h"
#include "platform/stream.h"
#include "support/program.h"

namespace {

TEST(MadeFiles, RemovedAllButTheOneKept) {
    ScratchDir dir;
    for (const char* name : {"a", "b", "c"}) {
        write_file(dir.file(name), "x");
        made_files_add(dir.file(name));
        if (std::string(name) == "b") made_files_forget_last();
    }
    made_files_remove();
    EXPECT_FALSE(file_exists_at(dir.file("a")));
    EXPECT_TRUE(file_exists_at(dir.file("b")));
    EXPECT_FALSE(file_exists_at(dir.file("c")));
    made_files_remove();  // forgotten: nothing more happens
    EXPECT_TRUE(file_exists_at(dir.file("b")));
}

// The file stands recorded as soon as it exists, so a signal cannot come
// between its creation and its record.
TEST(MadeFiles, AFileOpenedRecordedIsInTheRecord) {
    ScratchDir dir;
    StreamSlot out = stream_open_recorded(dir.file("made.bin"), "wb");
    ASSERT_TRUE(out);
    write_file(dir.file("other.bin"), "x");
    EXPECT_FALSE(stream_open_recorded(dir.file("other.bin"), "wb"));  // it stands there already: not ours
    stream_close(out);
    made_files_remove();
    EXPECT_FALSE(file_exists_at(dir.file("made.bin")));
    EXPECT_EQ(read_file(dir.file("other.bin")), "x");
}

TEST(MadeFiles, ALongRecordIsForgottenWithoutRecursing) {
    for (int i = 0; i < 1'000'000; ++i) made_files_add("nowhere");
    made_files_forget();
    made_files_signal_remove();  // nothing is left to walk
}

}  // namespace
