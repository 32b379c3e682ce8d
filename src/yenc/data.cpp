// How the decoder reaches several gigabytes a second. Nearly every byte of a
// data line is plain and only loses 42, so the work is in the few that are
// not: an '=' and the line ends, about three in a line of 128. The loop in
// data_loop.h deals with those one at a time and leaves the plain runs
// between them to a scan with the widest loads the CPU has: 16 bytes (SSE2)
// or 8 (a 64-bit word, on other CPUs) are compared with the three special
// bytes together and all stored, less 42, straight into the output, whether
// or not a special byte came among them. The compares' mask tells how many
// of the stored bytes count, so the output needs no second copy, and the
// scan goes on with an unaligned load right after the special byte. With
// AVX2 (data_avx2.cpp) the scan takes 32 bytes at once and also decodes the
// escapes and drops the line ends inside the vector, so that the loop and
// its hard-to-predict branches come only a few times in a hundred vectors;
// that doubles the speed. Only a line that begins with '=' is compared with
// "=yend". The implementation is picked once, at the first call.
#include "yenc/data.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "yenc/data_loop.h"

namespace {

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kTop = kOnes * 0x80;
constexpr uint64_t kLow = kOnes * 0x7F;

// Marks the top bit of every byte of `x` that is 0, exactly: no sum here
// carries into the next byte.
uint64_t zero_bytes(uint64_t x) { return ~(((x & kLow) + kLow) | x | kLow); }

// Eight bytes at a time in a 64-bit word.
struct ScanWords {
    static void run(const unsigned char* in, size_t n, unsigned char* out, size_t& i, size_t& w) {
        while (i + 8 <= n) {
            uint64_t v = 0;
            std::memcpy(&v, in + i, sizeof v);
            const uint64_t special =
                zero_bytes(v ^ (kOnes * '=')) | zero_bytes(v ^ (kOnes * '\r')) | zero_bytes(v ^ (kOnes * '\n'));
            // Each byte + 214, that is - 42, without carries between bytes.
            const uint64_t decoded = ((v & kLow) + kOnes * 0x56) ^ ((v ^ (kOnes * 0xD6)) & kTop);
            std::memcpy(out + w, &decoded, sizeof decoded);
            if (special != 0) {
                const int bit =
                    std::endian::native == std::endian::little ? std::countr_zero(special) : std::countl_zero(special);
                const auto k = static_cast<size_t>(bit / 8);
                i += k;
                w += k;
                return;
            }
            i += 8;
            w += 8;
        }
        yenc_loop::scan_bytes(in, n, out, i, w);
    }
};

size_t decode_portable(const unsigned char* in, size_t n, bool last, unsigned char* out, size_t& written,
                       YencDataState& state, bool& at_end_line) {
    return yenc_loop::decode_loop<ScanWords>(in, n, last, out, written, state, at_end_line);
}

}  // namespace

std::vector<YencDataKernel> yenc_data_kernels() {
    std::vector<YencDataKernel> kernels{{"portable", decode_portable}};
#if defined(__x86_64__)
    kernels.push_back({"sse2", yenc_loop::decode_sse2});
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", yenc_loop::decode_avx2});
#endif
    return kernels;
}

size_t yenc_decode_data(const unsigned char* in, size_t n, bool last, unsigned char* out, size_t& written,
                        YencDataState& state, bool& at_end_line) {
    static const auto decode = yenc_data_kernels().back().decode;
    return decode(in, n, last, out, written, state, at_end_line);
}
