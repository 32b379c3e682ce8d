// The banner: guards against a banner that ends its own line, disturbs the
// status-line bookkeeping or the report, or stands readable in the program.
#include <gtest/gtest.h>

#include "console/banner.h"
#include "console/messages.h"
#include "platform/screen.h"
#include "support/program.h"

namespace {

TEST(Banner, OnePrintableLineOutsideShowMessage) {
    ScratchDir dir;
    g_report = stream_open(dir.file("report"), "w");
    ASSERT_TRUE(g_report);
    std::string screen;
    g_screen_capture = &screen;
    show_message(START_OVERWRITE, END_OPEN, 1, "status");
    screen.clear();
    print_banner();
    g_screen_capture = nullptr;
    EXPECT_EQ(g_last_ending, END_OPEN);
    EXPECT_FALSE(screen.empty());
    for (char c : screen) EXPECT_TRUE(c >= 32 && c < 127) << "byte " << int(static_cast<unsigned char>(c));
    stream_close(g_report);
    EXPECT_EQ(read_file(dir.file("report")), "\nstatus");
}

TEST(Banner, NotStoredReadableInTheProgram) {
    const std::string banner = banner_text();
    const std::string program = read_file(ZEMA_BINARY);
    ASSERT_FALSE(program.empty());
    // No 12 characters of it in a row (shorter runs such as "ZEMA " occur in other texts).
    for (size_t i = 0; i + 12 <= banner.size(); ++i)
        EXPECT_EQ(program.find(banner.substr(i, 12)), std::string::npos) << banner.substr(i, 12);
}

}  // namespace
