// Times xxencoded text against uuencoded text of the same file: one file of
// random bytes, uuencoded by sharutils' uuencode and xxencoded by uudeview's
// uuenview -x, each cut into articles of 5,000 lines with header lines on
// top. zema runs over the uuencoded articles and, with /e, over the
// xxencoded ones; uudeview (Debian's uudeview, a multi-format decoder) runs
// over the same xxencoded articles. Each side runs as a fresh process, so
// its peak memory is its own; best of five rounds, each running all three.
// With valgrind on the machine both zema runs are also counted under
// callgrind on 20 MB, in instructions per byte of article text.
//
//   xx_bench [megabytes]        default 200
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kLinesPerArticle = 5000;

// Cuts the encoded file `encoded` into articles of kLinesPerArticle lines in
// `out`; returns their count.
size_t cut_into_articles(const fs::path& encoded, const fs::path& out) {
    fs::create_directories(out);
    FILE* in = std::fopen(encoded.c_str(), "r");
    if (in == nullptr) return 0;
    size_t lines = 0;
    for (int c; (c = std::fgetc(in)) != EOF;) lines += c == '\n';
    const size_t count = (lines + kLinesPerArticle - 1) / kLinesPerArticle;
    std::rewind(in);
    char line[256];
    for (size_t k = 1; k <= count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "art%05zu.txt", k);
        FILE* art = std::fopen((out / name).c_str(), "w");
        std::fprintf(art,
                     "From: poster@example.org\nNewsgroups: alt.binaries.test\nSubject: big.bin (%zu/%zu)\n"
                     "Message-ID: <part%zu@example.org>\n\n",
                     k, count, k);
        for (size_t i = 0; i < kLinesPerArticle && std::fgets(line, sizeof line, in); ++i) std::fputs(line, art);
        std::fclose(art);
    }
    std::fclose(in);
    return count;
}

// The corpus of `megabytes` in `dir`: big.bin, and its articles in uu/ and xx/.
bool make_corpus(const fs::path& dir, size_t megabytes) {
    const fs::path stamp = dir / "stamp";
    const std::string want = std::to_string(megabytes);
    if (FILE* f = std::fopen(stamp.c_str(), "r")) {
        char have[32] = "";
        const bool ok = std::fscanf(f, "%31s", have) == 1 && want == have;
        std::fclose(f);
        if (ok) return true;
    }
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::fprintf(stderr, "making a %zu MB corpus in %s\n", megabytes, dir.c_str());
    FILE* bin = std::fopen((dir / "big.bin").c_str(), "wb");
    std::mt19937_64 random(20261225);
    std::vector<uint64_t> block(1 << 17);
    for (size_t done = 0; done < megabytes << 20; done += block.size() * 8) {
        for (uint64_t& w : block) w = random();
        std::fwrite(block.data(), 8, block.size(), bin);
    }
    std::fclose(bin);
    const std::string encode =
        "cd '" + dir.string() + "' && uuencode big.bin big.bin > big.uue && uuenview -x big.bin > big.xxe 2>/dev/null";
    if (std::system(encode.c_str()) != 0) return false;
    if (cut_into_articles(dir / "big.uue", dir / "uu") == 0 || cut_into_articles(dir / "big.xxe", dir / "xx") == 0)
        return false;
    fs::remove(dir / "big.uue");
    fs::remove(dir / "big.xxe");
    FILE* f = std::fopen(stamp.c_str(), "w");
    std::fprintf(f, "%s\n", want.c_str());
    std::fclose(f);
    return true;
}

uintmax_t folder_size(const fs::path& dir) {
    uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(dir)) total += e.file_size();
    return total;
}

bool same_contents(const fs::path& a, const fs::path& b) {
    return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "zema_xx_bench";
    if (!make_corpus(dir, megabytes)) {
        std::fprintf(stderr, "could not make the corpus (are uuencode and uuenview installed?)\n");
        return 1;
    }
    const double uu_mb = static_cast<double>(folder_size(dir / "uu")) / 1e6;
    const double xx_mb = static_cast<double>(folder_size(dir / "xx")) / 1e6;
    const fs::path out_uu = dir / "out_uu", out_xx = dir / "out_xx", out_peer = dir / "out_uudeview";
    for (const fs::path& out : {out_uu, out_xx, out_peer}) fs::create_directories(out);

    Timing best_uu{1e9, 0, 0}, best_xx{1e9, 0, 0}, best_peer{1e9, 0, 0};
    for (int round = 1; round <= 5; ++round) {
        for (const fs::path& out : {out_uu, out_xx, out_peer}) fs::remove(out / "big.bin");
        const Timing uu = run_timed({ZEMA_BINARY, (dir / "uu").string() + "/*.txt", "/b", "/n"}, out_uu);
        const Timing xx = run_timed({ZEMA_BINARY, (dir / "xx").string() + "/*.txt", "/b", "/n", "/e"}, out_xx);
        std::vector<std::string> peer{"/usr/bin/uudeview", "-i", "-o", "-q", "-p", out_peer.string() + "/"};
        for (const auto& e : fs::directory_iterator(dir / "xx")) peer.push_back(e.path().string());
        const Timing theirs = run_timed(peer, out_peer);
        if (uu.status != 0 || xx.status != 0 || theirs.status != 0) {
            std::fprintf(stderr, "a decoder failed: zema %d, zema /e %d, uudeview %d\n", uu.status, xx.status,
                         theirs.status);
            return 1;
        }
        if (uu.seconds < best_uu.seconds) best_uu = uu;
        if (xx.seconds < best_xx.seconds) best_xx = xx;
        if (theirs.seconds < best_peer.seconds) best_peer = theirs;
        std::printf("round %d: zema uu %.3f s, zema /e xx %.3f s, uudeview xx %.3f s\n", round, uu.seconds, xx.seconds,
                    theirs.seconds);
    }
    const bool ok = same_contents(out_uu / "big.bin", dir / "big.bin") &&
                    same_contents(out_xx / "big.bin", dir / "big.bin") &&
                    same_contents(out_peer / "big.bin", dir / "big.bin");
    std::printf("corpus: %zu MB random; %.1f MB of uuencoded and %.1f MB of xxencoded article text\n", megabytes, uu_mb,
                xx_mb);
    std::printf("zema uu     %.3f s  %7.1f MB/s  peak %ld KB\n", best_uu.seconds, uu_mb / best_uu.seconds,
                best_uu.peak_kb);
    std::printf("zema /e xx  %.3f s  %7.1f MB/s  peak %ld KB  (%.2f times the uuencoded run)\n", best_xx.seconds,
                xx_mb / best_xx.seconds, best_xx.peak_kb, best_xx.seconds / best_uu.seconds);
    std::printf("uudeview xx %.3f s  %7.1f MB/s  peak %ld KB  (zema /e %.2fx as fast)\n", best_peer.seconds,
                xx_mb / best_peer.seconds, best_peer.peak_kb, best_peer.seconds / best_xx.seconds);
    std::printf("outputs %s\n", ok ? "identical to the input" : "DIFFER");

    if (std::system("command -v valgrind >/dev/null 2>&1") == 0) {
        // 20 MB of each: the first articles of the corpus, which hold the file's first 20 MB.
        const size_t articles = 20 * 1000 * 1000 / (kLinesPerArticle * 62) + 1;
        double per_byte[2] = {0, 0};
        for (int xx = 0; xx < 2; ++xx) {
            const fs::path part = dir / (xx ? "cg_xx" : "cg_uu");
            fs::remove_all(part);
            fs::create_directories(part);
            uintmax_t bytes = 0;
            for (size_t k = 1; k <= articles; ++k) {
                char name[32];
                std::snprintf(name, sizeof name, "art%05zu.txt", k);
                fs::copy_file(dir / (xx ? "xx" : "uu") / name, part / name);
                bytes += fs::file_size(part / name);
            }
            const std::string command =
                "cd '" + part.string() +
                "' && ZEMA_THREADS=1 valgrind --tool=callgrind --callgrind-out-file=/dev/null " + ZEMA_BINARY +
                " '*.txt' /b /n" + (xx ? " /e" : "");
            per_byte[xx] = callgrind_instructions(command) / static_cast<double>(bytes);
            fs::remove_all(part);
        }
        std::printf("instructions per byte of article text (callgrind, 20 MB, one thread): uu %.2f, xx %.2f\n",
                    per_byte[0], per_byte[1]);
    }
    return ok ? 0 : 1;
}
