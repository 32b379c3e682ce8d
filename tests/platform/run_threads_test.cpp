// The thread count of a run: guards against a count that changes in the
// middle of a run (the passes, the MIME digest and the files created ahead
// would then disagree on whether there are workers), and one that outlives
// the run's end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/read_ahead.h"
#include "platform/run_threads.h"

namespace {

TEST(RunThreads, WorkedOutOnceUntilTheReadAheadStops) {
    read_ahead_stop();
    ::setenv("ZEMA_THREADS", "3", 1);
    EXPECT_EQ(run_threads(), 3u);
    ::setenv("ZEMA_THREADS", "1", 1);
    EXPECT_EQ(run_threads(), 3u) << "the run's count stands";
    EXPECT_EQ(read_ahead_threads(), 1u) << "what a new count would be";
    read_ahead_stop();
    EXPECT_EQ(run_threads(), 1u) << "the next run works it out anew";
    ::unsetenv("ZEMA_THREADS");
    read_ahead_stop();
}

}  // namespace
