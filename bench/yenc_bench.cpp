// Speed of the yEnc data decoder alone, for each implementation this CPU
// runs: random bytes encoded as posters write them (lines of 128, CR LF,
// about 1.6% escapes), decoded in blocks of 128 KiB as the input stream's
// buffer hands them over. MB/s count the encoded input. With valgrind on the
// machine, each implementation also runs once under callgrind on a smaller
// buffer, which counts its instructions per input byte exactly. The CRC-32
// over the decoded bytes is timed beside it, as the decoder's companion.
//
//   yenc_bench [megabytes]              default 256
//   yenc_bench --once KERNEL MEGABYTES  one decode, for the callgrind run
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "yenc/crc32.h"
#include "yenc/data.h"
#include "yenc/encoder.h"

namespace {

constexpr size_t kBlock = size_t{128} * 1024;
constexpr size_t kMiB = size_t{1024} * 1024;

// `megabytes` MiB of random bytes, encoded, with the part's =yend line after them.
std::string make_input(size_t megabytes, std::string& plain) {
    std::mt19937_64 rng(megabytes);
    plain.resize(megabytes * kMiB);
    for (size_t i = 0; i < plain.size(); i += 8) {
        uint64_t r = rng();
        std::memcpy(plain.data() + i, &r, std::min<size_t>(8, plain.size() - i));
    }
    return yenc_encode_lines(plain) + "=yend size=" + std::to_string(plain.size()) + "\r\n";
}

// Decodes `in` as the decode pass will: one block at a time, the few
// unconsumed bytes of a block coming first in the next.
size_t decode_blocks(const YencDataKernel& kernel, const std::string& in, unsigned char* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    YencDataState state;
    size_t pos = 0;
    size_t total = 0;
    while (pos < in.size()) {
        const size_t n = std::min(kBlock, in.size() - pos);
        size_t written = 0;
        bool at_end = false;
        pos += kernel.decode(bytes + pos, n, pos + n == in.size(), out + total, written, state, at_end);
        total += written;
        if (at_end) break;
    }
    return total;
}

const YencDataKernel* find_kernel(const std::vector<YencDataKernel>& kernels, const char* name) {
    for (const YencDataKernel& k : kernels)
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// Instructions per input byte of `kernel` under callgrind, counted inside the
// kernel only; a negative value when valgrind cannot be run.
double instructions_per_byte(const char* self, const char* kernel, size_t megabytes, size_t input_size) {
    std::string command = std::string("valgrind --tool=callgrind --callgrind-out-file=/dev/null ") +
                          "--toggle-collect='*decode_" + kernel + "*' " + self + " --once " + kernel + " " +
                          std::to_string(megabytes);
    const double collected = callgrind_instructions(command);
    return collected < 0 ? -1 : collected / static_cast<double>(input_size);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<YencDataKernel> kernels = yenc_data_kernels();
    std::string plain;
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0) {
        const YencDataKernel* kernel = find_kernel(kernels, argv[2]);
        if (kernel == nullptr) return 2;
        const std::string in = make_input(std::strtoul(argv[3], nullptr, 10), plain);
        std::vector<unsigned char> out(in.size());
        return decode_blocks(*kernel, in, out.data()) == plain.size() ? 0 : 1;
    }
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const std::string in = make_input(megabytes, plain);
    std::vector<unsigned char> out(in.size());
    constexpr size_t kCountMegabytes = 16;
    const bool valgrind = std::system("valgrind --version >/dev/null 2>&1") == 0;
    std::string counted_plain;
    const size_t counted_size = make_input(kCountMegabytes, counted_plain).size();

    std::printf("%zu MiB of random bytes: %zu bytes encoded, lines of 128, blocks of %zu KiB\n", megabytes, in.size(),
                kBlock / 1024);
    std::printf("%10s %12s %16s\n", "decoder", "MB/s", "instr./byte");
    for (const YencDataKernel& kernel : kernels) {
        double best = 1e300;
        for (int round = 0; round < 5; ++round) {
            auto start = std::chrono::steady_clock::now();
            const size_t got = decode_blocks(kernel, in, out.data());
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (got != plain.size() || std::memcmp(out.data(), plain.data(), got) != 0) {
                std::printf("%s: wrong output\n", kernel.name);
                return 1;
            }
            best = std::min(best, took.count());
        }
        const double ipb = valgrind ? instructions_per_byte(argv[0], kernel.name, kCountMegabytes, counted_size) : -1;
        if (ipb >= 0) {
            std::printf("%10s %12.0f %16.3f\n", kernel.name, static_cast<double>(in.size()) / best / 1e6, ipb);
        } else {
            std::printf("%10s %12.0f %16s\n", kernel.name, static_cast<double>(in.size()) / best / 1e6, "n/a");
        }
    }

    double best = 1e300;
    uint32_t crc = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        crc = yenc_crc32(0, plain.data(), plain.size());
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    std::printf("%10s %12.0f   (CRC-32 %08x of the decoded bytes)\n", "crc32",
                static_cast<double>(plain.size()) / best / 1e6, crc);
    return 0;
}
