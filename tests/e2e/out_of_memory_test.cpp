// Memory exhaustion end to end: guards against an allocation failure that
// kills the program (an uncaught std::bad_alloc aborts it) instead of ending
// it with "Error allocating memory!  Aborted!!" and exit code 1.
//
// The program runs under an address-space limit found by bisection: too low
// and it cannot even start (or the runtime has no memory left to throw), high
// enough and it finishes. In between, an allocation fails once the program
// runs; a long pattern argument, which the program copies, makes that window
// wide. AddressSanitizer and ThreadSanitizer reserve far more address
// space than any such limit allows, so the test does not run under them.
#include <gtest/gtest.h>

#include "support/program.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEMA_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEMA_UNDER_SANITIZER 1
#endif
#endif

namespace {

const char kMessage[] = "Error allocating memory!  Aborted!!\n";

TEST(OutOfMemory, MessageAndExitCodeOne) {
#ifdef ZEMA_UNDER_SANITIZER
    GTEST_SKIP() << "address-space limits do not work under the address and thread sanitizers";
#endif
    ScratchDir dir;
    const std::vector<std::string> args{"/n", "/b", std::string(120000, 'p') + "/*.uue"};

    size_t low = 0;                 // cannot start, or the runtime cannot even throw
    size_t high = size_t(1) << 32;  // finishes
    ProgramRun top = run_batch_with_memory_limit(dir.path, args, high);
    ASSERT_EQ(top.exit_code, 0) << top.screen.substr(0, 300);

    std::string last_low;
    while (high - low > 4096) {
        size_t mid = low + (high - low) / 2;
        ProgramRun run = run_batch_with_memory_limit(dir.path, args, mid);
        size_t at = run.screen.find(kMessage);
        if (at != std::string::npos) {
            EXPECT_EQ(run.exit_code, 1);
            // On a line of its own, after the banner and its line ends or before anything, and last.
            EXPECT_TRUE(at == 0 || run.screen.compare(at - 1, 1, "\n") == 0) << run.screen.substr(0, 300);
            EXPECT_EQ(at + sizeof kMessage - 1, run.screen.size());
            return;
        }
        if (run.exit_code == 0) {
            high = mid;
        } else {
            low = mid;
            last_low = run.screen.substr(0, 300);
        }
    }
    FAIL() << "no limit between " << low << " and " << high
           << " bytes ended the run with the message; just below, the screen was:\n"
           << last_low;
}

}  // namespace
