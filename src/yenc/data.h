// The data lines of a yEnc part, decoded a block at a time: the caller hands
// over as many bytes as its buffer holds and gets back the decoded bytes, how
// far it got and whether it stopped at the part's =yend line.
#pragma once

#include <cstddef>
#include <vector>

/// The decoder's place between blocks.
struct YencDataState {
    bool line_start = true;  // the next byte begins a line
    bool escape = false;     // the block ended with an '=' that escapes the next byte
};

/// Decodes the data lines in in[0..n) into `out`, which has room for n bytes,
/// until a line that begins with "=yend". Each data byte is a file byte + 42
/// (mod 256); an '=' escapes the byte after it, a file byte + 106, and is
/// dropped when a line end follows. CR LF, LF and a lone CR end lines
/// and are never data; every other byte is. Returns how many bytes of `in`
/// it consumed; `written` receives how many it stored in `out`. `at_end_line`
/// is true when in + consumed begins a line that begins with "=yend" (the
/// caller reads that line itself). A line start whose bytes up to the end of
/// `in` could still become "=yend" is left unconsumed (at most four bytes),
/// unless `last` says that no more bytes follow; those bytes come first in
/// the next call. An '=' that is the last byte of `in` is kept in `state`,
/// or dropped when `last`.
size_t yenc_decode_data(const unsigned char* in, size_t n, bool last, unsigned char* out, size_t& written,
                        YencDataState& state, bool& at_end_line);

/// One implementation of yenc_decode_data, named after the instructions it uses.
struct YencDataKernel {
    const char* name;
    size_t (*decode)(const unsigned char* in, size_t n, bool last, unsigned char* out, size_t& written,
                     YencDataState& state, bool& at_end_line);
};

/// The implementations that this build holds and this CPU can run, "portable"
/// first; yenc_decode_data uses the last of them.
std::vector<YencDataKernel> yenc_data_kernels();
