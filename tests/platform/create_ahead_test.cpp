// Files created ahead: guards against a file taken under another name than
// it was created as, or created where something stood; one that outlives the
// plan, a release past it, a settle or a signal's clean-up; and one the run
// could see: opened, created, tested or deleted by the file services as if
// it were there.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/create_ahead.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "support/articles.h"
#include "support/program.h"

namespace {

// A plan of files f0.bin, f1.bin, ... in a scratch folder, stopped at the end.
struct Plan {
    ScratchDir dir;
    explicit Plan(size_t count, std::function<std::string(size_t)> name = nullptr) {
        if (!name) name = [this](size_t i) { return file(i); };
        create_ahead_start(count, std::move(name));
    }
    ~Plan() { create_ahead_stop(); }
    std::string file(size_t i) const { return dir.file("f" + std::to_string(i) + ".bin"); }
    // Waits until the creator has created file `i`; false when it never does.
    bool created(size_t i) const {
        for (int tries = 0; tries < 2000; ++tries) {
            if (::access(file(i).c_str(), F_OK) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

// Takes file `i` as `path`; -1 when it was not created ahead so.
int take(size_t i, const std::string& path) {
    FileId id;
    return create_ahead_take(i, path, id);
}

}  // namespace

TEST(CreateAhead, TakenUnderItsNameElseRemoved) {
    Plan plan(3);
    ASSERT_TRUE(plan.created(0));
    ASSERT_TRUE(plan.created(1));
    FileId id;
    int fd = create_ahead_take(0, plan.file(0), id);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(FileId(st.st_dev, st.st_ino), id);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    EXPECT_EQ(read_file(plan.file(0)), "x");
    // Opened under another name: what was created for it goes.
    EXPECT_EQ(take(1, plan.dir.file("other.bin")), -1);
    EXPECT_FALSE(file_exists_at(plan.file(1)));
    EXPECT_EQ(take(1, plan.file(1)), -1) << "taken twice";
}

TEST(CreateAhead, NothingWhereSomethingStands) {
    ScratchDir other;
    write_file(other.file("f0.bin"), "the user's");
    {
        Plan plan(2, [&other](size_t i) { return other.file("f" + std::to_string(i) + ".bin"); });
        ASSERT_TRUE(file_exists_at(other.file("f0.bin")));
        for (int tries = 0; tries < 2000 && !file_exists_at(other.file("f1.bin")); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(take(0, other.file("f0.bin")), -1);
    }
    EXPECT_EQ(read_file(other.file("f0.bin")), "the user's");
    EXPECT_FALSE(file_exists_at(other.file("f1.bin"))) << "left behind by the stop";
}

TEST(CreateAhead, ReleaseSettleAndStopRemoveWhatWasNotTaken) {
    Plan plan(10);
    for (size_t i = 0; i < 10; ++i) ASSERT_TRUE(plan.created(i)) << i;
    create_ahead_release(2);  // files 0 and 1 passed
    EXPECT_FALSE(file_exists_at(plan.file(0)));
    EXPECT_FALSE(file_exists_at(plan.file(1)));
    int fd = take(2, plan.file(2));
    ASSERT_GE(fd, 0);
    ::close(fd);
    create_ahead_settle();
    EXPECT_TRUE(file_exists_at(plan.file(2))) << "taken: the run's own";
    for (size_t i = 3; i < 10; ++i) EXPECT_FALSE(file_exists_at(plan.file(i))) << i;
    EXPECT_EQ(take(3, plan.file(3)), -1);
}

TEST(CreateAhead, SignalCleanUpRemovesWhatWasNotTaken) {
    Plan plan(4);
    for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(plan.created(i)) << i;
    int fd = take(0, plan.file(0));
    ASSERT_GE(fd, 0);
    ::close(fd);
    create_ahead_signal_remove();
    EXPECT_TRUE(file_exists_at(plan.file(0)));
    for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(file_exists_at(plan.file(i))) << i;
}

// Each name is asked for once, in order; for an empty one no file is created.
TEST(CreateAhead, EmptyNameCreatesNone) {
    std::vector<size_t> asked;
    ScratchDir dir;
    auto file = [&dir](size_t i) { return dir.file("f" + std::to_string(i) + ".bin"); };
    create_ahead_start(4, [&](size_t i) {
        asked.push_back(i);
        return i == 1 ? std::string() : file(i);
    });
    // Two creators: the files may come in either order.
    auto all_there = [&] { return file_exists_at(file(0)) && file_exists_at(file(2)) && file_exists_at(file(3)); };
    for (int tries = 0; tries < 2000 && !all_there(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(file_exists_at(file(0)));
    EXPECT_FALSE(file_exists_at(file(1)));
    EXPECT_TRUE(file_exists_at(file(2)));
    EXPECT_TRUE(file_exists_at(file(3)));
    create_ahead_release(2);
    EXPECT_EQ(asked, (std::vector<size_t>{0, 1, 2, 3}));
    create_ahead_stop();
    EXPECT_FALSE(file_exists_at(file(3)));
}

// The file services see no file created ahead and not taken: each look
// removes it first.
TEST(CreateAhead, InvisibleToTheFileServices) {
    Plan plan(4);
    for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(plan.created(i)) << i;
    StreamSlot out = stream_open(plan.file(0), "wb");
    ASSERT_TRUE(out) << "created as if nothing stood there";
    EXPECT_EQ(stream_close(out), 0);
    EXPECT_FALSE(file_exists(plan.file(1)));
    EXPECT_FALSE(file_exists_at(plan.file(1)));
    errno = 0;
    EXPECT_FALSE(stream_open(plan.file(2), "rb"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(file_exists_at(plan.file(2)));
    EXPECT_EQ(delete_file(plan.file(3)), 1) << "nothing to delete";
    EXPECT_FALSE(file_exists_at(plan.file(3)));
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(take(i, plan.file(i)), -1) << i;
    EXPECT_TRUE(file_exists_at(plan.file(0)));
}

// The folder changed under a file created ahead (the user moved a file of
// their own onto its name): it is not taken, and neither the pass nor a
// signal's clean-up removes the user's file.
TEST(CreateAhead, ReplacedMeanwhileIsNotTakenNorRemoved) {
    Plan plan(3);
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(plan.created(i)) << i;
    for (size_t i : {0, 1}) {
        write_file(plan.dir.file("mine"), "the user's " + std::to_string(i));
        ASSERT_EQ(::rename(plan.dir.file("mine").c_str(), plan.file(i).c_str()), 0);
    }
    EXPECT_EQ(take(0, plan.file(0)), -1);
    create_ahead_signal_remove();
    EXPECT_EQ(read_file(plan.file(0)), "the user's 0");
    EXPECT_EQ(read_file(plan.file(1)), "the user's 1");
    EXPECT_FALSE(file_exists_at(plan.file(2)));
}

// The last files of a plan, where no batch of files waiting fills up any
// more, are created ahead too: the pass, slower than the creators, takes
// every one of them.
TEST(CreateAhead, LastFilesOfThePlanToo) {
    constexpr size_t kFiles = 100;
    Plan plan(kFiles);
    std::vector<size_t> missed;
    for (size_t i = 0; i < kFiles; ++i) {
        EXPECT_TRUE(plan.created(i)) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the decoding of a target
        FileId id;
        const int fd = create_ahead_take(i, plan.file(i), id);
        if (fd < 0) {
            missed.push_back(i);
        } else {
            ::close(fd);
        }
        create_ahead_release(i + 1);
    }
    EXPECT_TRUE(missed.empty()) << "not created ahead: " << missed.size() << " files, the first " << missed.front();
}
