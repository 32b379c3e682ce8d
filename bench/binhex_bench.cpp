// Speed of BinHex decoding, in MB/s of article text: random bytes (about one
// in 256 a 0x90, which the run-length code escapes) BinHexed by the tests'
// encoder in lines of 64 ended by CR LF, split into articles of 5,000 lines
// with header lines on top. Timed: the stream decoder alone over the table
// characters in blocks of 16 KiB, CRCs included; the engine over the
// articles read from memory into a file in a scratch folder, as the decode
// pass calls it; the whole program (zema /h /b /n, both passes); and, for
// scale, Debian's hexbin over the same text in one file, when it is there.
//
//   binhex_bench [megabytes]        default 100
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "binhex/decoder.h"
#include "binhex/encoder.h"
#include "binhex/engine.h"
#include "console/messages.h"
#include "output/output_file.h"
#include "platform/run_end.h"
#include "platform/screen.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kLinesPerArticle = 5000;
constexpr int kRounds = 5;

template <typename Work>
double best_of(Work work) {
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (!work()) {
            std::fprintf(stderr, "wrong output\n");
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The stream decoder over `chars`, its data fork into `out`.
bool decode_core(std::string_view chars, std::vector<char>& out, const std::string& data) {
    BinhexDecoder d;
    size_t used = 0;
    constexpr size_t kBlock = size_t{16} * 1024;
    for (size_t at = 0; at < chars.size(); at += kBlock) {
        std::string_view block = chars.substr(at, kBlock);
        for (;;) {
            size_t stored = 0;
            const BinhexStop stop = binhex_decode(d, block, out.data() + used, out.size() - used, stored);
            used += stored;
            if (stop == BinhexStop::NeedInput) break;
            if (stop == BinhexStop::NeedRoom) return false;
        }
    }
    binhex_end_input(d);
    std::string_view none;
    size_t stored = 0;
    while (binhex_decode(d, none, nullptr, 0, stored) != BinhexStop::NeedInput) {}
    return d.field == BinhexField::Rest && used == data.size() && std::memcmp(out.data(), data.data(), used) == 0;
}

// The engine over the articles, each read from memory, into a file in the current folder.
bool decode_engine(const std::vector<std::string>& articles) {
    std::string screen;
    g_screen_capture = &screen;
    BinhexTarget target;
    try {
        for (size_t k = 0; k < articles.size(); ++k) {
            auto bytes = std::make_shared<char[]>(articles[k].size());
            std::memcpy(bytes.get(), articles[k].data(), articles[k].size());
            StreamSlot in = stream_from_read(-1, FileId{}, 0, articles[k].size(), bytes, articles[k].size(), "rt");
            if (binhex_decode_part(*in, static_cast<uint16_t>(k + 1), target) != 0) return false;
        }
        const bool ok = binhex_finish_target(target) == 0;
        close_output();
        std::error_code ec;
        fs::remove(g_target_path, ec);
        g_screen_capture = nullptr;
        return ok;
    } catch (const RunEnd&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    BinhexFile file;
    file.name = "big.bin";
    file.data.resize(megabytes << 20);
    std::mt19937_64 random(20261225);
    for (size_t i = 0; i < file.data.size(); i += 8) {
        const uint64_t r = random();
        std::memcpy(file.data.data() + i, &r, std::min<size_t>(8, file.data.size() - i));
    }
    const std::string chars = binhex_chars(binhex_run_length(binhex_stream(file)));
    const std::vector<std::string> lines = binhex_lines(chars);
    std::vector<std::string> articles;
    std::string whole;
    for (size_t at = 0; at < lines.size(); at += kLinesPerArticle) {
        const size_t count = (lines.size() + kLinesPerArticle - 1) / kLinesPerArticle;
        std::string text = "From: poster@example.org\r\nNewsgroups: comp.binaries.mac\r\nSubject: big.bin (" +
                           std::to_string(articles.size() + 1) + "/" + std::to_string(count) + ")\r\n\r\n";
        for (size_t i = at; i < std::min(lines.size(), at + kLinesPerArticle); ++i) text += lines[i] + "\r\n";
        articles.push_back(text);
        whole += text;
    }
    const double text_mb = static_cast<double>(whole.size()) / 1e6;

    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "zema_binhex_bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "articles");
    fs::current_path(dir);
    for (size_t k = 0; k < articles.size(); ++k) {
        char name[48];
        std::snprintf(name, sizeof name, "articles/big%04zu.txt", k + 1);
        FILE* f = std::fopen(name, "wb");
        std::fwrite(articles[k].data(), 1, articles[k].size(), f);
        std::fclose(f);
    }
    FILE* f = std::fopen("big.hqx", "wb");
    std::fwrite(whole.data(), 1, whole.size(), f);
    std::fclose(f);

    std::printf("%zu MiB of random bytes: %.1f MB of article text in %zu articles of %zu lines of 64\n", megabytes,
                text_mb, articles.size(), kLinesPerArticle);
    std::vector<char> out(file.data.size());
    const double core = best_of([&] { return decode_core(chars, out, file.data); });
    std::printf("%-28s %8.0f MB/s of table characters\n", "stream decoder alone", chars.size() / core / 1e6);
    const double engine = best_of([&] { return decode_engine(articles); });
    std::printf("%-28s %8.0f MB/s of article text\n", "engine, into a file", text_mb / engine);
    const double program = best_of([&] {
        const Timing t = run_timed({ZEMA_BINARY, "articles/*.txt", "/h", "/b", "/n"}, dir);
        std::error_code ec;
        const bool ok = t.status == 0 && fs::file_size(dir / "big.bin", ec) == file.data.size();
        fs::remove(dir / "big.bin", ec);
        return ok;
    });
    std::printf("%-28s %8.0f MB/s of article text\n", "zema /h /b /n", text_mb / program);
    if (std::system("command -v hexbin >/dev/null 2>&1") == 0) {
        const double peer = best_of([&] {
            const Timing t = run_timed({"/usr/bin/hexbin", "-d", "big.hqx"}, dir);
            std::error_code ec;
            const bool ok = t.status == 0 && fs::file_size(dir / "big.bin.data", ec) == file.data.size();
            fs::remove(dir / "big.bin.data", ec);
            return ok;
        });
        std::printf("%-28s %8.0f MB/s of article text (zema %.2fx)\n", "hexbin -d (macutils)", text_mb / peer,
                    peer / program);
    }
    fs::current_path("/");
    fs::remove_all(dir);
    return 0;
}
