// Replays every seed and every regression input of the fuzz targets through
// the same checks the fuzzers make, so that an input a fuzzer once broke the
// program with keeps being run by the ordinary (and the sanitized) test run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "fuzz/binhex_targets.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/mbox_targets.h"
#include "fuzz/mime_targets.h"
#include "fuzz/yenc_targets.h"
#include "support/program.h"

namespace {

struct Target {
    const char* name;
    int (*run)(const uint8_t*, size_t);
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryInputKeepsItsProperties) {
    namespace fs = std::filesystem;
    const Target& target = GetParam();
    std::vector<fs::path> inputs;
    for (const char* kind : {"seeds", "regressions"}) {
        fs::path dir = fs::path(ZEMA_SOURCE_DIR) / "tests/fuzz" / target.name / kind;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no seeds for " << target.name;
    for (const fs::path& input : inputs) {
        // A broken property aborts the process; this line then names the input.
        std::cerr << "input " << input.string() << "\n";
        std::string bytes = read_file(input.string());
        EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values(Target{"tokenizer", fuzz::tokenizer}, Target{"subject", fuzz::subject},
                                           Target{"decode", fuzz::decode}, Target{"begin_line", fuzz::begin_line},
                                           Target{"stream", fuzz::stream}, Target{"yenc", fuzz::yenc},
                                           Target{"yenc_part", fuzz::yenc_part}, Target{"mbox", fuzz::mbox},
                                           Target{"binhex", fuzz::binhex}, Target{"mime", fuzz::mime}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
