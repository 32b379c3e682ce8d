// How the decoder keeps up. A body is decoded a line at a time from the
// input's block buffer into room reserved in the output's buffer, so each byte
// is read once and written once. Nearly every line is nothing but whole groups
// of four alphabet characters, and those go to the group decoder in one call:
// with SSSE3 or AVX2 (base64_ssse3.cpp, base64_avx2.cpp, chosen at run time)
// it turns 16 or 32 characters into 12 or 24 bytes at a time by table lookups
// of nibbles, two multiply-adds and a byte shuffle, and checks the alphabet in
// the same lookups, with no branch per character. The portable path decodes a
// group with four lookups of tables that hold each character's bits already
// in place, an invalid character flagged in a bit of its own. Only the few
// characters that the groups leave (a group cut by a line end, the padding,
// blanks and stray bytes) go through the careful loop below, one at a time.
#include "mime/base64.h"

#include <array>
#include <cstring>

#include "mime/base64_kernels.h"

namespace base64_kernel {

namespace {

// A character's bits at its place `k` in a group of four, in a 24-bit word;
// bit 31 marks a byte outside the alphabet.
constexpr std::array<std::array<uint32_t, 256>, 4> kPlaced = [] {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 256; ++c)
            t[k][c] = kValue[c] == 0xFF ? 0x80000000U : static_cast<uint32_t>(kValue[c]) << (18 - 6 * k);
    return t;
}();

}  // namespace

size_t decode_table(const unsigned char* in, size_t n, unsigned char* out) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4, out += 3) {
        const uint32_t w = kPlaced[0][in[i]] | kPlaced[1][in[i + 1]] | kPlaced[2][in[i + 2]] | kPlaced[3][in[i + 3]];
        if ((w & 0x80000000U) != 0) break;
        out[0] = static_cast<unsigned char>(w >> 16);
        out[1] = static_cast<unsigned char>(w >> 8);
        out[2] = static_cast<unsigned char>(w);
    }
    return i;
}

}  // namespace base64_kernel

std::vector<Base64Kernel> base64_kernels() {
    std::vector<Base64Kernel> kernels{{"portable", base64_kernel::decode_table}};
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) kernels.push_back({"ssse3", base64_kernel::decode_ssse3});
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", base64_kernel::decode_avx2});
#endif
    return kernels;
}

size_t base64_decode_groups(const unsigned char* in, size_t n, unsigned char* out) {
    static const auto decode = base64_kernels().back().decode;
    return decode(in, n, out);
}

namespace {

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// The bytes of the group so far when a '=' (or the end) closes it: 1 for two
// characters, 2 for three, none for fewer.
size_t flush_group(Base64State& s, unsigned char* out) {
    size_t n = 0;
    if (s.count == 2) {
        out[0] = static_cast<unsigned char>(s.bits >> 4);
        n = 1;
    } else if (s.count == 3) {
        out[0] = static_cast<unsigned char>(s.bits >> 10);
        out[1] = static_cast<unsigned char>(s.bits >> 2);
        n = 2;
    }
    return n;
}

}  // namespace

bool base64_decode_piece(Base64State& s, const char* in, size_t n, bool relaxed, unsigned char* out, size_t& written) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    written = 0;
    if (relaxed && s.padded) return true;
    size_t i = 0;
    while (i < n) {
        if (s.count == 0 && !s.padded && !s.blank) {
            const size_t k = base64_decode_groups(bytes + i, n - i, out + written);
            i += k;
            written += k / 4 * 3;
            if (i == n) break;
        }
        const unsigned char c = bytes[i++];
        const unsigned char v = base64_kernel::kValue[c];
        if (v != 0xFF) {
            if (s.padded || s.blank) return relaxed;  // relaxed: all after the padding is ignored
            s.bits = s.bits << 6 | v;
            if (++s.count == 4) {
                out[written++] = static_cast<unsigned char>(s.bits >> 16);
                out[written++] = static_cast<unsigned char>(s.bits >> 8);
                out[written++] = static_cast<unsigned char>(s.bits);
                s.count = 0;
                s.bits = 0;
            }
        } else if (c == '=') {
            if (relaxed) {
                written += flush_group(s, out + written);
                s.padded = true;
                return true;
            }
            if (s.blank) return false;
            if (s.padded) {
                if (s.count == 0) return false;  // a '=' after a complete group
                s.count = 0;                     // the second '=' of "xx=="
                continue;
            }
            if (s.count < 2) return false;
            written += flush_group(s, out + written);
            s.padded = true;
            s.count = s.count == 2 ? 1 : 0;  // "xx=" still needs its second '='
            s.bits = 0;
        } else if (is_blank(c)) {
            s.blank = !relaxed;
        } else if (!relaxed) {
            return false;
        }
    }
    return true;
}

bool base64_finish(Base64State& s, bool relaxed, unsigned char* out, size_t& written) {
    written = 0;
    if (!relaxed) return s.count == 0;
    if (!s.padded) written = flush_group(s, out);
    s.count = 0;
    return true;
}

bool base64_decode_text(const char* in, size_t n, std::vector<unsigned char>& bytes) {
    bytes.assign(n / 4 * 3 + BASE64_OUT_SLACK, 0);
    Base64State s;
    size_t written = 0;
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        if (is_blank(static_cast<unsigned char>(in[i]))) continue;
        if (!base64_decode_piece(s, in + i, 1, false, bytes.data() + total, written)) return false;
        total += written;
    }
    const bool whole = base64_finish(s, false, bytes.data() + total, written);
    bytes.resize(total);
    return whole;
}
