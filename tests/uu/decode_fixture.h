// A scratch folder as the current directory, with the screen captured, a
// report file open, no options and a keyboard that answers N at once; and
// helpers to feed parts to the engine and to read back what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/messages.h"
#include "output/output_file.h"
#include "output/target_name.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "run/options.h"
#include "support/program.h"
#include "uu/begin_line.h"
#include "uu/uudecode.h"

// One data line for `bytes` (at most 63), as a plain encoder writes it.
inline std::string encode_line(const std::string& bytes) {
    auto enc = [](unsigned v) { return static_cast<char>(v ? (v & 63) + 32 : '`'); };
    std::string line(1, enc(static_cast<unsigned>(bytes.size())));
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned char b[3] = {0, 0, 0};
        for (size_t k = 0; k < 3 && i + k < bytes.size(); ++k) b[k] = static_cast<unsigned char>(bytes[i + k]);
        line += enc(b[0] >> 2);
        line += enc(((b[0] << 4) | (b[1] >> 4)) & 63);
        line += enc(((b[1] << 2) | (b[2] >> 6)) & 63);
        line += enc(b[2] & 63);
    }
    return line;
}

// `n` bytes that differ from line to line.
inline std::string pattern_bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + 7) & 0xFF);
    return s;
}

class DecodeTest : public testing::Test {
protected:
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch.path);
        g_screen_capture = &screen;
        g_last_ending = END_LINE;
        g_options = 0;
        g_out.reset();
        g_target_path.clear();
        keyboard_use_script({});
        g_report = stream_open(scratch.file("report.txt"), "w");
        ASSERT_TRUE(g_report);
    }

    void TearDown() override {
        stream_close(g_out);
        stream_close(g_report);
        g_screen_capture = nullptr;
        std::filesystem::current_path(old_dir_);
    }

    // What the report holds so far.
    std::string report() {
        stream_flush(*g_report);
        return read_file(scratch.file("report.txt"));
    }

    // Opens g_out as a begin line would have, for a call that starts later on.
    void open_output(const std::string& name = "out.bin") {
        g_target_path = name;
        g_out = stream_open(name, "wb");
        ASSERT_TRUE(g_out);
    }

    // Closes g_out and returns what the target's file holds.
    std::string output() {
        EXPECT_EQ(close_output(), 0);
        return read_file(g_target_path);
    }

    // Writes one part with the given text and opens it as the decode pass does.
    StreamSlot open_part(const std::string& text) {
        std::string path = "part" + std::to_string(parts_++) + ".txt";
        write_file(path, text);
        StreamSlot in = stream_open(path, "rt");
        EXPECT_TRUE(in);
        return in;
    }

    // Runs one part that `in` reads through the engine, from `status` on;
    // returns the (16-bit) number of the line at which the target failed, 0
    // when it did not.
    static uint16_t decode_stream(Stream& in, DecodeStatus& status) {
        UuProgress progress;
        progress.status = status;
        // The status goes back also when a write that fails ends the run.
        struct Back {
            DecodeStatus& to;
            const UuProgress& from;
            ~Back() { to = from.status; }
        } back{status, progress};
        return decode_part(in, progress) != 0 ? progress.line : 0;
    }

    // Runs one part with the given text through the engine, as decode_stream does.
    uint16_t decode(const std::string& text, DecodeStatus& status) { return decode_stream(*open_part(text), status); }

    ScratchDir scratch;
    std::string screen;

private:
    std::filesystem::path old_dir_;
    int parts_ = 0;
};
