// Files created ahead, and early: guards against a file taken under another name than
// it was created as, or created where something stood; one that outlives the
// plan, a release past it, a settle or a signal's clean-up; and one the run
// could see: opened, created, tested or deleted by the file services as if
// it were there.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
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

// Waits until a creator has created `path`; false when it never does.
bool appears(const std::string& path) {
    for (int tries = 0; tries < 2000; ++tries) {
        if (::access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A plan of files f0.bin, f1.bin, ... in a scratch folder, stopped at the end.
struct Plan {
    ScratchDir dir;
    explicit Plan(size_t count, std::function<std::string(size_t)> name = nullptr) {
        if (!name) name = [this](size_t i) { return file(i); };
        create_ahead_start(count, std::move(name));
    }
    ~Plan() { create_ahead_stop(); }
    std::string file(size_t i) const { return dir.file("f" + std::to_string(i) + ".bin"); }
    bool created(size_t i) const { return appears(file(i)); }
};

// Takes file `i` as `path`; -1 when it was not created ahead so.
int take(size_t i, const std::string& path) {
    FileId id;
    return create_ahead_take(i, path, id);
}

// Creates file(0), tests file(1), opens file(2) and deletes file(3) through
// the file services, where files created ahead stand: each look finds none,
// and only the file created stays.
void look_with_the_file_services(const std::function<std::string(size_t)>& file) {
    StreamSlot out = stream_open(file(0), "wb");
    ASSERT_TRUE(out) << "created as if nothing stood there";
    EXPECT_EQ(stream_close(out), 0);
    EXPECT_FALSE(file_exists(file(1)));
    errno = 0;
    EXPECT_FALSE(stream_open(file(2), "rb"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(delete_file(file(3)), 1) << "nothing to delete";
    for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(file_exists_at(file(i))) << i;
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
    look_with_the_file_services([&plan](size_t i) { return plan.file(i); });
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

namespace {

// Files e0.bin, e1.bin, ... asked for early in a scratch folder, before any
// plan (as while the analysis runs); all removed at the end.
struct Early {
    ScratchDir dir;
    explicit Early(size_t count) {
        for (size_t i = 0; i < count; ++i) create_ahead_early(file(i));
    }
    ~Early() { create_ahead_stop(); }
    std::string file(size_t i) const { return dir.file("e" + std::to_string(i) + ".bin"); }
    // Early files are created a batch at a time, so the last few may wait for
    // the plan: more asked for (p0.bin, p1.bin, ...) wake the creators for them.
    bool created(size_t i) {
        for (int tries = 0; tries < 2000; ++tries) {
            if (::access(file(i).c_str(), F_OK) == 0) return true;
            create_ahead_early(dir.file("p" + std::to_string(pads++) + ".bin"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    size_t pads = 0;
};

FileId id_at(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? FileId(st.st_dev, st.st_ino) : FileId();
}

}  // namespace

// The first file of the plan to want an early file's name takes it over: the
// very file created early, open and empty. The early files no file of
// the plan wants go when the plan starts.
TEST(CreateAheadEarly, TakenOverByThePlanElseRemovedAtItsStart) {
    Early early(10);
    for (size_t i = 0; i < 10; ++i) ASSERT_TRUE(early.created(i)) << i;
    const FileId made = id_at(early.file(2));
    const std::string own = early.dir.file("own.bin");
    const std::vector<std::string> names{early.file(2), early.file(0), own, early.file(2)};
    create_ahead_start(names.size(), [&names](size_t i) { return names[i]; });
    for (size_t i : {1, 3, 4, 5, 6, 7, 8, 9}) EXPECT_FALSE(file_exists_at(early.file(i))) << i;
    FileId id;
    int fd = create_ahead_take(0, early.file(2), id);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(id, made);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    EXPECT_EQ(read_file(early.file(2)), "x");
    fd = take(1, early.file(0));
    ASSERT_GE(fd, 0);
    ::close(fd);
    create_ahead_release(3);
    EXPECT_EQ(take(3, early.file(2)), -1) << "taken over twice";
    EXPECT_EQ(read_file(early.file(2)), "x");
    create_ahead_stop();
    EXPECT_TRUE(file_exists_at(early.file(0))) << "taken: the run's own";
    EXPECT_FALSE(file_exists_at(own));
}

// The files of the plan after those created early are created while the
// pass is still on the early ones: a file taken over from an early one needs
// no room ahead, and each early file the pass is done with leaves room for
// one more. Never more than that room.
TEST(CreateAheadEarly, FilesAfterThemCreatedWhileThePassIsOnThem) {
    Early early(100);
    for (size_t i = 0; i < 100; ++i) ASSERT_TRUE(early.created(i)) << i;
    auto file = [&early](size_t i) {
        return i < 100 ? early.file(i) : early.dir.file("q" + std::to_string(i) + ".bin");
    };
    auto made = [&file](size_t i) { return appears(file(i)); };
    create_ahead_start(400, file);
    EXPECT_TRUE(made(100 + 63)) << "64 ahead before the pass moves";
    create_ahead_release(50);
    EXPECT_TRUE(made(100 + 64 + 49)) << "and one more for each early file passed";
    for (size_t i = 100 + 64 + 50; i < 400; ++i) EXPECT_FALSE(file_exists_at(file(i))) << i;
    create_ahead_stop();
    for (size_t i = 50; i < 400; ++i) EXPECT_FALSE(file_exists_at(file(i))) << i;
}

// Early files not taken go at a settle, a stop and a signal's clean-up, and
// where something stood already none is made.
TEST(CreateAheadEarly, SettleStopAndSignalRemoveThemNothingWhereSomethingStands) {
    for (int end = 0; end < 3; ++end) {
        ScratchDir other;
        write_file(other.file("e4.bin"), "the user's");
        {
            Early early(10);
            create_ahead_early(other.file("e4.bin"));
            for (size_t i = 0; i < 10; ++i) ASSERT_TRUE(early.created(i)) << i;
            if (end == 0) create_ahead_settle();
            if (end == 1) create_ahead_stop();
            if (end == 2) create_ahead_signal_remove();
            for (size_t i = 0; i < 10; ++i) EXPECT_FALSE(file_exists_at(early.file(i))) << end << " " << i;
        }
        EXPECT_EQ(read_file(other.file("e4.bin")), "the user's") << end;
    }
}

// While the analysis runs, the file services see no early file: each look
// removes it first.
TEST(CreateAheadEarly, InvisibleToTheFileServices) {
    Early early(10);
    for (size_t i = 0; i < 10; ++i) ASSERT_TRUE(early.created(i)) << i;
    look_with_the_file_services([&early](size_t i) { return early.file(i); });
    create_ahead_stop();
    EXPECT_TRUE(file_exists_at(early.file(0))) << "the run's own";
}

// An early file the user replaced meanwhile (an empty file of their own, a
// FIFO) is neither taken, nor opened so that the run would hang, nor removed.
TEST(CreateAheadEarly, ReplacedMeanwhileIsNotTakenNorRemoved) {
    Early early(10);
    for (size_t i = 0; i < 10; ++i) ASSERT_TRUE(early.created(i)) << i;
    write_file(early.dir.file("mine"), "");
    ASSERT_EQ(::rename(early.dir.file("mine").c_str(), early.file(0).c_str()), 0);
    ASSERT_EQ(::mkfifo(early.dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::rename(early.dir.file("fifo").c_str(), early.file(1).c_str()), 0);
    create_ahead_start(2, [&early](size_t i) { return early.file(i); });
    EXPECT_EQ(take(0, early.file(0)), -1);
    EXPECT_EQ(take(1, early.file(1)), -1);
    create_ahead_stop();
    EXPECT_TRUE(file_exists_at(early.file(0)));
    struct stat st {};
    ASSERT_EQ(::lstat(early.file(1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Growing the table of descriptors leaves no descriptor open.
TEST(CreateAheadEarly, ReserveLeavesNoDescriptorOpen) {
    auto open_count = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    const size_t before = open_count();
    create_ahead_reserve();
    EXPECT_EQ(open_count(), before);
}
