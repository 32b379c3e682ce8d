// Times the decoder against the system's uudecode on the same data: a file of
// random bytes, uuencoded and split into articles of 5,000 lines with header
// lines on top (as the decode pass feeds them), and the same encoded lines
// without headers for uudecode. Each side runs as a fresh process, so its
// peak memory (ru_maxrss) is its own. The corpus is kept in a scratch folder
// under TMPDIR and reused while its size matches.
//
//   decode_bench [megabytes]        default 200
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/messages.h"
#include "output/output_file.h"
#include "output/target_name.h"
#include "platform/run_end.h"
#include "uu/begin_line.h"
#include "uu/uudecode.h"

namespace fs = std::filesystem;

namespace {

// Part of the corpus on disk but not of its stamp, so after a change here the scratch folder has
// to be deleted before the new cut shows.
constexpr size_t kLinesPerArticle = 5000;

// make_corpus writes under these names and run_decoder opens them again, both counting from 1: k =
// 7 gives art00007.txt. The zero padding makes order by name equal order by number up to 99999.
std::string article_name(const fs::path& dir, size_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "art%05zu.txt", k);
    return (dir / name).string();
}

// The decode pass's part loop, reduced to what the engine needs: every
// article in order through one target's progress, then the output closed.
int run_decoder(const fs::path& articles, size_t count, const fs::path& out_dir) {
    // The output lands in the current folder, where main looks for big.bin. The article paths are
    // opened after this change, so `articles` has to be absolute.
    fs::current_path(out_dir);
    // One progress for all the articles: only the first holds the begin line, and the later ones
    // go on from the state it left.
    UuProgress progress;
    try {
        // A failed part ends the loop early and comes out as exit code 3, like a file that never
        // reached its end; 2 means an article could not be opened.
        for (size_t k = 1; k <= count && progress.status != DECODE_FAILED; ++k) {
            StreamSlot in = stream_open(article_name(articles, k), "rt");
            if (!in) return 2;
            decode_part(*in, progress);
        }
        close_output();
    } catch (const RunEnd& end) {
        return end.code;
    }
    return progress.status == DECODE_DONE ? 0 : 3;
}

// Here `status` is the exit code already taken out of the wait status, or -1 when the child did
// not exit by itself.
struct Timing {
    double seconds;
    long max_rss_kb;
    int status;
};

// Runs `argv` as a child with standard output discarded.
Timing time_child(const std::vector<std::string>& argv) {
    // Text still buffered at the fork would be copied into the child and written a second time
    // when freopen flushes its stdout.
    std::fflush(stdout);
    ::sync();  // the last run's dirty pages are not this run's work
    // Started after the sync, so the clock covers fork, exec, the run and the wait, but not the
    // writing back of old data.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        // execv wants a null-terminated array and a real path, as it does not search PATH. It
        // returns only on failure, and the child then leaves with 127.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int wstatus = 0;
    // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would give the largest peak
    // among all those waited for so far.
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, usage.ru_maxrss, WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1};
}

// A missing file also makes cmp return non-zero, so it counts as different.
bool same_contents(const fs::path& a, const fs::path& b) {
    return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

// Writes the random file, encodes it, and cuts the encoding into articles.
// Returns the number of articles.
size_t make_corpus(const fs::path& dir, size_t megabytes) {
    fs::path stamp = dir / "stamp";
    std::string want = std::to_string(megabytes);
    // The stamp holds the size and the article count, so a matching corpus is reused without
    // counting its lines again.
    if (FILE* f = std::fopen(stamp.c_str(), "r")) {
        char have[32] = "";
        size_t count = 0;
        bool ok = std::fscanf(f, "%31s %zu", have, &count) == 2 && want == have;
        std::fclose(f);
        if (ok) return count;
    }
    // Takes the old stamp and the output folders along, which is why main creates those folders
    // only after this call.
    fs::remove_all(dir);
    fs::create_directories(dir / "articles");
    std::fprintf(stderr, "making a %zu MB corpus in %s\n", megabytes, dir.c_str());

    FILE* bin = std::fopen((dir / "big.bin").c_str(), "wb");
    std::mt19937_64 random(20240601);
    // 2^17 words of 8 bytes are 1 MiB, so whole blocks add up to exactly the size asked for. The
    // fixed seed gives the same bytes each time.
    std::vector<uint64_t> block(1 << 17);
    for (size_t done = 0; done < megabytes << 20; done += block.size() * 8) {
        for (uint64_t& w : block) w = random();
        std::fwrite(block.data(), 8, block.size(), bin);
    }
    std::fclose(bin);
    // The second big.bin is the name put in the begin line, which the engine and zema give to
    // their output.
    std::string encode = "cd '" + dir.string() + "' && uuencode big.bin big.bin > big.uue";
    if (std::system(encode.c_str()) != 0) return 0;

    FILE* uue = std::fopen((dir / "big.uue").c_str(), "r");
    size_t lines = 0;
    for (int c; (c = std::fgetc(uue)) != EOF;) lines += c == '\n';
    // Rounded up, so a short last article is counted: 200 MiB at 45 bytes a line is 4,660,338 data
    // lines, 4,660,341 with begin, the empty line and end, and so 933 articles, the last of 341
    // lines.
    size_t count = (lines + kLinesPerArticle - 1) / kLinesPerArticle;
    std::rewind(uue);
    char line[256];
    for (size_t k = 1; k <= count; ++k) {
        FILE* art = std::fopen(article_name(dir / "articles", k).c_str(), "w");
        std::fprintf(art,
                     "Path: news.example!not-for-mail\nFrom: poster@example.org\nNewsgroups: alt.binaries.test\n"
                     "Subject: big.bin (%zu/%zu)\nMessage-ID: <part%zu@example.org>\n\n"
                     "This is part %zu of big.bin, cut after every %zu lines.\n",
                     k, count, k, k, kLinesPerArticle);
        // The limit is tested before fgets; the other way round, a line would be read and lost at
        // each cut.
        for (size_t i = 0; i < kLinesPerArticle && std::fgets(line, sizeof line, uue); ++i) std::fputs(line, art);
        std::fclose(art);
    }
    std::fclose(uue);
    // Written last, so a run broken off earlier leaves no stamp and the next one starts afresh.
    FILE* f = std::fopen(stamp.c_str(), "w");
    std::fprintf(f, "%s %zu\n", want.c_str(), count);
    std::fclose(f);
    return count;
}

uintmax_t articles_size(const fs::path& dir) {
    uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(dir)) total += e.file_size();
    return total;
}

}  // namespace

// The benchmark starts itself in this mode to time the engine in a process of its own.
int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--decode") == 0)
        return run_decoder(argv[2], std::strtoul(argv[3], nullptr, 10), argv[4]);

    size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "zema_decode_bench";
    size_t count = make_corpus(dir, megabytes);
    if (count == 0) {
        std::fprintf(stderr, "could not make the corpus (is uuencode installed?)\n");
        return 1;
    }
    fs::path ours = dir / "out_zema", theirs = dir / "out_uudecode", program = dir / "out_program";
    fs::create_directories(ours);
    fs::create_directories(theirs);
    fs::create_directories(program);
    // Counts the header lines too, and serves as the size for all three rates, so their ratios are
    // those of the times.
    double text_mb = static_cast<double>(articles_size(dir / "articles")) / 1e6;
    // execv needs a full path, which argv[0] need not be, and the current folder changes below.
    std::string self = fs::read_symlink("/proc/self/exe").string();

    constexpr int kRounds = 5;
    Timing best_ours{1e9, 0, 0}, best_theirs{1e9, 0, 0}, best_program{1e9, 0, 0};
    // The whole program writes into its current folder.
    fs::current_path(program);
    for (int round = 0; round < kRounds; ++round) {
        // Each run creates its file anew, and the comparison at the end cannot pass on an older
        // output.
        fs::remove(ours / "big.bin");
        fs::remove(theirs / "big.bin");
        fs::remove(program / "big.bin");
        Timing a = time_child({self, "--decode", (dir / "articles").string(), std::to_string(count), ours.string()});
        Timing b = time_child({"/usr/bin/uudecode", "-o", (theirs / "big.bin").string(), (dir / "big.uue").string()});
        // No shell is involved, so zema receives the pattern as it stands and expands it itself.
        Timing c = time_child({ZEMA_BINARY, (dir / "articles").string() + "/*.txt", "/b", "/n"});
        if (a.status != 0 || b.status != 0 || c.status != 0) {
            std::fprintf(stderr, "a decoder failed: engine %d, uudecode %d, zema %d\n", a.status, b.status, c.status);
            return 1;
        }
        if (a.seconds < best_ours.seconds) best_ours = a;
        if (b.seconds < best_theirs.seconds) best_theirs = b;
        if (c.seconds < best_program.seconds) best_program = c;
        std::printf("round %d: zema %.3f s, engine alone %.3f s, uudecode %.3f s\n", round + 1, c.seconds, a.seconds,
                    b.seconds);
    }
    // Compares the files of the last round, the only ones left, outside the timed part.
    bool ok = same_contents(ours / "big.bin", dir / "big.bin") && same_contents(theirs / "big.bin", dir / "big.bin") &&
              same_contents(program / "big.bin", dir / "big.bin");
    std::printf("corpus: %zu MB random, %zu articles, %.1f MB of article text\n", megabytes, count, text_mb);
    std::printf("zema     %.3f s  %7.1f MB/s  peak %ld KB  (the whole program: both passes, report off)\n",
                best_program.seconds, text_mb / best_program.seconds, best_program.max_rss_kb);
    std::printf("engine   %.3f s  %7.1f MB/s  peak %ld KB  (the decoder alone over the same articles)\n",
                best_ours.seconds, text_mb / best_ours.seconds, best_ours.max_rss_kb);
    std::printf("uudecode %.3f s  %7.1f MB/s  peak %ld KB\n", best_theirs.seconds, text_mb / best_theirs.seconds,
                best_theirs.max_rss_kb);
    // The time of uudecode divided by ours: 2.0 s against 0.5 s prints 4.00x, and below 1 uudecode
    // was faster.
    std::printf("speed-up %.2fx for zema, %.2fx for the engine alone (best of %d rounds); outputs %s\n",
                best_theirs.seconds / best_program.seconds, best_theirs.seconds / best_ours.seconds, kRounds,
                ok ? "identical to the input" : "DIFFER");
    return ok ? 0 : 1;
}
