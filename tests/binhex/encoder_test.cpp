// Guards the tests' own BinHex encoder (binhex/encoder.h), which the engine's
// tests lean on for resource forks, runs and spoilt CRCs, against Debian's
// hexbin (macutils), a decoder nobody here wrote: every fork, the type and
// the creator come out as the encoder was told, and each spoilt CRC is one
// that hexbin finds. A missing hexbin skips the test on a developer's machine
// and fails it under CI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "binhex/encoder.h"
#include "support/articles.h"
#include "support/program.h"

namespace {

bool hexbin_missing() { return std::system("command -v hexbin >/dev/null 2>&1") != 0; }

#define REQUIRE_HEXBIN()                                                               \
    do {                                                                               \
        if (hexbin_missing()) {                                                        \
            const char* why = "needs macutils' hexbin: sudo apt-get install macutils"; \
            if (std::getenv("CI") != nullptr) FAIL() << why;                           \
            GTEST_SKIP() << why;                                                       \
        }                                                                              \
    } while (0)

// Runs hexbin -3 over `text` in `dir`; its exit code, with the screen in `log`.
int hexbin(const ScratchDir& dir, const std::string& text, std::string& log) {
    write_file(dir.file("in.hqx"), text);
    const int status = std::system(("cd '" + dir.path + "' && hexbin -3 in.hqx >log 2>&1").c_str());
    log = read_file(dir.file("log"));
    return status;
}

TEST(BinhexTestEncoder, HexbinReadsWhatItWrites) {
    REQUIRE_HEXBIN();
    std::vector<BinhexFile> files(5);
    files[0].name = "empty";
    files[1].name = "one";
    files[1].data = "x";
    files[1].resource = "y";
    files[2].name = "runs";
    files[2].data = std::string(1000, '\0') + std::string(700, '\x90') + "ab" + std::string(3, '\x90');
    files[2].resource = std::string(256, 'r') + "\x90";
    files[3].name = "big";
    files[3].type = "APPL";
    files[3].creator = "ttxt";
    files[3].data = test_bytes(300000, 7);
    files[3].resource = test_bytes(70000, 8);
    files[4].name = "text";
    files[4].data = "line one\rline two\r";
    for (const BinhexFile& f : files) {
        SCOPED_TRACE(f.name);
        ScratchDir dir;
        std::string log;
        ASSERT_EQ(hexbin(dir, binhex_text(f), log), 0) << log;
        EXPECT_TRUE(read_file(dir.file(f.name + ".data")) == f.data);
        EXPECT_TRUE(read_file(dir.file(f.name + ".rsrc")) == f.resource);
        // The MacBinary header hexbin writes holds the type and creator at 65.
        EXPECT_EQ(read_file(dir.file(f.name + ".info")).substr(65, 8), f.type + f.creator);
    }
}

TEST(BinhexTestEncoder, EachSpoiltCrcIsOneHexbinFinds) {
    REQUIRE_HEXBIN();
    for (int which = 0; which < 3; ++which) {
        BinhexFile f;
        f.name = "spoilt";
        f.data = "data";
        f.resource = "resource";
        f.spoil_header_crc = which == 0;
        f.spoil_data_crc = which == 1;
        f.spoil_resource_crc = which == 2;
        ScratchDir dir;
        std::string log;
        EXPECT_NE(hexbin(dir, binhex_text(f), log), 0) << which;
        EXPECT_NE(log.find("CRC mismatch"), std::string::npos) << log;
    }
}

}  // namespace
