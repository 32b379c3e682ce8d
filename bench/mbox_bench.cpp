// Speed of the mailbox boundary scan against `grep -c '^From '` over the same
// file: a mailbox of 50,000 messages, 90 % discussion of 2 to 5 KB and 10 %
// larger (long threads, or uuencoded files, of 10 to 60 KB), made once in a
// folder under TMPDIR and kept while its message count matches. The scan
// reads the file with read(2) in blocks of 1 MiB, as the analysis pass does,
// and is also timed alone over the bytes already in memory, and the read
// without the scan. Everything runs warm: one untimed run first, then the
// best of five.
//
//   mbox_bench [messages]        default 50000
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mbox/mbox.h"
#include "support/articles.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = size_t{1} << 20;
constexpr int kRounds = 5;

const char* const kWords[] = {
    "the",   "of",     "and",   "to",      "in",     "is",     "that",  "it",     "for",     "on",      "was",
    "with",  "as",     "be",    "by",      "this",   "have",   "from",  "or",     "one",     "had",     "not",
    "but",   "what",   "all",   "were",    "when",   "we",     "there", "can",    "an",      "your",    "which",
    "said",  "if",     "do",    "will",    "each",   "about",  "how",   "up",     "out",     "then",    "many",
    "some",  "so",     "would", "other",   "into",   "has",    "more",  "two",    "like",    "time",    "could",
    "make",  "than",   "first", "people",  "made",   "over",   "down",  "only",   "way",     "find",    "use",
    "after", "called", "just",  "where",   "most",   "know",   "File",  "Files",  "Fine",    "For",     "posted",
    "group", "binary", "parts", "missing", "repost", "thanks", "again", "server", "decoder", "article", "Fred",
};

// One paragraph of a discussion: lines of 40 to 72 characters, some quoted,
// now and then a line that begins with "From " quoted as mail tools do.
void paragraph(std::mt19937& random, std::string& out) {
    const bool quoted = random() % 4 == 0;
    for (unsigned lines = 2 + random() % 5; lines > 0; --lines) {
        std::string line = quoted ? "> " : "";
        if (random() % 40 == 0) line = ">From ";
        const size_t width = 40 + random() % 33;
        while (line.size() < width) {
            line += kWords[random() % std::size(kWords)];
            line += ' ';
        }
        line.back() = '\n';
        out += line;
    }
    out += '\n';
}

void message(std::mt19937& random, size_t k, std::string& out) {
    char head[512];
    std::snprintf(head, sizeof head,
                  "From poster%zu@example.org Mon Jan  1 00:%02zu:%02zu 2024\n"
                  "Path: news.example!not-for-mail\nFrom: Poster %zu <poster%zu@example.org>\n"
                  "Newsgroups: alt.binaries.misc\nSubject: Re: thread %zu\nDate: Mon, 1 Jan 2024 00:00:00 +0000\n"
                  "Message-ID: <%zu@example.org>\nLines: 42\n\n",
                  k % 1000, k / 60 % 60, k % 60, k, k % 1000, k / 7, k);
    out += head;
    const size_t from = out.size();
    const bool larger = random() % 10 == 0;
    const size_t size = larger ? 10000 + random() % 50001 : 2000 + random() % 3001;
    if (larger && random() % 2 == 0) {
        paragraph(random, out);
        for (const std::string& line : uu_lines("file" + std::to_string(k) + ".bin", test_bytes(size * 3 / 4, k))) {
            out += line;
            out += '\n';
        }
    }
    while (out.size() - from < size) paragraph(random, out);
    if (!out.ends_with("\n\n")) out += '\n';  // the empty line that mail tools put between messages
}

// The mailbox of `count` messages, made unless a file of that count stands at `path`.
bool make_mailbox(const fs::path& path, size_t count) {
    const fs::path stamp = path.string() + ".count";
    if (FILE* f = std::fopen(stamp.c_str(), "r")) {
        size_t have = 0;
        const bool same = std::fscanf(f, "%zu", &have) == 1 && have == count && fs::exists(path);
        std::fclose(f);
        if (same) return true;
    }
    std::fprintf(stderr, "making a mailbox of %zu messages in %s\n", count, path.c_str());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    std::mt19937 random(20240601);
    std::string text;
    for (size_t k = 1; k <= count; ++k) {
        message(random, k, text);
        if (text.size() > (size_t{8} << 20) || k == count) {
            std::fwrite(text.data(), 1, text.size(), out);
            text.clear();
        }
    }
    if (std::fclose(out) != 0) return false;
    FILE* f = std::fopen(stamp.c_str(), "w");
    std::fprintf(f, "%zu\n", count);
    std::fclose(f);
    return true;
}

// Counts the message starts over `bytes` in blocks, as a caller with the file in memory would.
size_t scan_memory(std::string_view bytes) {
    MboxScan scan;
    size_t starts = 0;
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
        const std::string_view block = bytes.substr(at, kBlock);
        uint64_t start = 0;
        while (mbox_next_start(scan, block, at, start)) ++starts;
    }
    return starts;
}

// Counts the message starts of the file at `path`, read in blocks of 1 MiB.
size_t scan_file(const fs::path& path, std::vector<char>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    MboxScan scan;
    size_t starts = 0;
    uint64_t at = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0; at += static_cast<uint64_t>(got)) {
        const std::string_view block(buffer.data(), static_cast<size_t>(got));
        uint64_t start = 0;
        while (mbox_next_start(scan, block, at, start)) ++starts;
    }
    ::close(fd);
    return starts;
}

// Reads the file at `path` in blocks of 1 MiB and does nothing with them; returns the byte count.
size_t read_file(const fs::path& path, std::vector<char>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t total = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<size_t>(got);
    ::close(fd);
    return total;
}

// Runs `grep -c '^From ' path` and returns the count it prints, or -1.
long run_grep(const fs::path& path) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execl("/usr/bin/grep", "grep", "-c", "^From ", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char text[64] = "";
    const ssize_t got = ::read(out[0], text, sizeof text - 1);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtol(text, nullptr, 10);
}

// The best time of kRounds runs of `work`, after one untimed run.
template <typename Work>
double best_seconds(Work work) {
    work();
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "zema_mbox_bench";
    fs::create_directories(dir);
    const fs::path path = dir / "box.mbox";
    if (!make_mailbox(path, count)) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return 1;
    }
    std::string bytes;
    bytes.resize(fs::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    const bool read_all = f != nullptr && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr) std::fclose(f);
    if (!read_all) return 1;
    const double mb = static_cast<double>(bytes.size()) / 1e6;

    std::vector<char> buffer(kBlock);
    size_t in_memory = 0;
    size_t from_file = 0;
    long grep_count = -1;
    const double memory_s = best_seconds([&] { in_memory = scan_memory(bytes); });
    const double file_s = best_seconds([&] { from_file = scan_file(path, buffer); });
    const double grep_s = best_seconds([&] { grep_count = run_grep(path); });
    size_t read_bytes = 0;
    const double read_s = best_seconds([&] { read_bytes = read_file(path, buffer); });

    std::printf("mailbox: %zu messages, %.1f MB\n", count, mb);
    std::printf("scan in memory   %.3f s  %7.0f MB/s  %zu messages\n", memory_s, mb / memory_s, in_memory);
    std::printf("scan with read   %.3f s  %7.0f MB/s  %zu messages (blocks of 1 MiB)\n", file_s, mb / file_s,
                from_file);
    std::printf("grep -c '^From ' %.3f s  %7.0f MB/s  %ld lines\n", grep_s, mb / grep_s, grep_count);
    std::printf("read alone       %.3f s  %7.0f MB/s  (the same blocks, not looked at)\n", read_s, mb / read_s);
    std::printf("scan with read is %.1fx the speed of grep (best of %d rounds, warm)\n", grep_s / file_s, kRounds);
    const bool ok = read_bytes == bytes.size() && in_memory == count && from_file == count &&
                    grep_count == static_cast<long>(count);
    if (!ok) std::printf("COUNTS DIFFER: expected %zu\n", count);
    return ok ? 0 : 1;
}
