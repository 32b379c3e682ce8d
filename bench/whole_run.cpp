// Whole runs of zema side by side with sharutils uudecode over the same
// encoded parts (prepared without headers, untimed), at 1, 2, 4 and 8
// threads and the default: one 200 MB target, many multi-part targets, and
// many one-part targets at two sizes to show the cost per article is flat;
// with each, the floors of the machine (reading the articles, creating the files).
// Usage: whole_run [scratch-folder [--keep]]   (zema is the build's own binary)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "support/articles.h"

namespace fs = std::filesystem;

namespace {

std::string random_bytes(size_t n, unsigned& x) {
    std::string s(n, '\0');
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

// Writes `targets` targets of `size(i)` bytes, each split into parts of at most
// `lines_per_part` encoded lines; returns the bytes of article text written.
template <typename SizeOf>
size_t make_corpus(const fs::path& dir, int targets, size_t lines_per_part, SizeOf size_of) {
    fs::remove_all(dir);
    fs::create_directories(dir / "articles");
    fs::create_directories(dir / "plain");
    fs::create_directories(dir / "out-zema");
    fs::create_directories(dir / "out-uudecode");
    unsigned x = 12345;
    size_t text_bytes = 0;
    for (int t = 0; t < targets; ++t) {
        char name[32];
        std::snprintf(name, sizeof name, "t%05d.bin", t);
        std::vector<std::string> lines = uu_lines(name, random_bytes(size_of(t), x));
        std::ofstream plain(dir / "plain" / (std::string(name) + ".uue"));
        for (const std::string& l : lines) plain << l << '\n';
        size_t parts = (lines.size() + lines_per_part - 1) / lines_per_part;
        for (size_t p = 0; p < parts; ++p) {
            char file[48];
            std::snprintf(file, sizeof file, "a%05d-%03zu.txt", t, p + 1);
            std::string text =
                "From: poster@example.org\nNewsgroups: alt.binaries.test\nSubject: " + std::string(name) + " (" +
                std::to_string(p + 1) + "/" + std::to_string(parts) + ")\nMessage-ID: <" + file +
                "@example.org>\n\nHere is the next part.\n";
            for (size_t i = p * lines_per_part; i < std::min(lines.size(), (p + 1) * lines_per_part); ++i)
                text += lines[i] + '\n';
            std::ofstream(dir / "articles" / file) << text;
            text_bytes += text.size();
        }
    }
    return text_bytes;
}

// make_corpus in a child process: a program started later would count the
// corpus held in this one's memory as its own peak.
template <typename SizeOf>
size_t make_corpus_apart(const fs::path& dir, int targets, size_t lines_per_part, SizeOf size_of) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) std::exit(1);
    pid_t pid = ::fork();
    if (pid == 0) {
        size_t bytes = make_corpus(dir, targets, lines_per_part, size_of);
        ssize_t put = ::write(pipe_ends[1], &bytes, sizeof bytes);
        ::_exit(put == static_cast<ssize_t>(sizeof bytes) ? 0 : 1);
    }
    size_t bytes = 0;
    ssize_t got = ::read(pipe_ends[0], &bytes, sizeof bytes);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    if (got != static_cast<ssize_t>(sizeof bytes) || status != 0) std::exit(1);
    return bytes;
}

// One run into an emptied output folder.
Timing once(const std::vector<std::string>& argv, const fs::path& out, const std::vector<std::string>& env = {}) {
    fs::remove_all(out);
    fs::create_directories(out);
    return run_timed(argv, out, env);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `work(i)` for i in [0, n) on `threads` threads, each taking every
// threads-th; returns the seconds it took.
template <typename Work>
double spread_over(size_t n, unsigned threads, Work work) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; ++k)
        pool.emplace_back([&work, k, n, threads] {
            for (size_t i = k; i < n; i += threads) work(i);
        });
    for (std::thread& t : pool) t.join();
    return seconds_since(start);
}

// What the machine needs at least for a corpus, best of five: reading every
// article (open, stat, read, close; from the page cache) at 1 and 4
// threads, and creating the decoded files (create, write, close) in one
// emptied folder at 1 and 2 threads.
void show_floors(const fs::path& dir) {
    std::vector<std::string> articles;
    for (const auto& e : fs::directory_iterator(dir / "articles")) articles.push_back(e.path().string());
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    for (const auto& e : fs::directory_iterator(dir / "out-uudecode")) {
        std::ifstream in(e.path(), std::ios::binary);
        files.emplace_back(e.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
    auto read_one = [&articles](size_t i) {
        static thread_local std::vector<char> buffer(1 << 20);
        int fd = ::open(articles[i].c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        for (off_t at = 0; at < st.st_size;) {
            ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
            if (got <= 0) break;
            at += got;
        }
        ::close(fd);
    };
    const fs::path out = dir / "out-floor";
    auto create_one = [&files, &out](size_t i) {
        const std::string path = (out / files[i].first).string();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, files[i].second.data(), files[i].second.size()) < 0) std::exit(1);
        ::close(fd);
    };
    double read[2] = {1e9, 1e9};
    double create[2] = {1e9, 1e9};
    for (int round = 0; round < 5; ++round) {
        for (int k = 0; k < 2; ++k) {
            read[k] = std::min(read[k], spread_over(articles.size(), k == 0 ? 1 : 4, read_one));
            fs::remove_all(out);
            fs::create_directories(out);
            create[k] = std::min(create[k], spread_over(files.size(), k == 0 ? 1 : 2, create_one));
        }
    }
    fs::remove_all(out);
    std::printf(
        "  floors: reading the articles %.3f s (4 threads %.3f s); creating the files %.3f s (2 threads %.3f s)\n",
        read[0], read[1], create[0], create[1]);
}

// zema at each thread count (and the default) against uudecode over the same
// parts: five rounds, each running every one of them in turn, so that a
// machine that slows down for a while slows all of them alike; best of five.
void compare(const char* title, const fs::path& dir, size_t text_bytes, const std::string& zema) {
    size_t articles = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "articles")) ++articles;
    std::vector<std::string> uu{"/usr/bin/uudecode"};
    for (const auto& e : fs::directory_iterator(dir / "plain")) uu.push_back(e.path().string());
    const std::vector<const char*> counts{"1", "2", "4", "8", ""};
    Timing u;
    std::vector<Timing> z(counts.size());
    for (int round = 0; round < 5; ++round) {
        Timing t = once(uu, dir / "out-uudecode");
        if (round == 0 || t.seconds < u.seconds) u = t;
        for (size_t k = 0; k < counts.size(); ++k) {
            std::vector<std::string> env;
            if (*counts[k] != '\0') env.push_back(std::string("ZEMA_THREADS=") + counts[k]);
            t = once({zema, "../articles/*.txt", "/b"}, dir / "out-zema", env);
            if (round == 0 || t.seconds < z[k].seconds) z[k] = t;
        }
    }
    double mb = static_cast<double>(text_bytes) / 1e6;
    std::printf("%s\n", title);
    std::printf("  uudecode            %7.3f s  %7.1f MB/s                      peak %6ld KB              cpu %.3f s\n",
                u.seconds, mb / u.seconds, u.peak_kb, u.cpu_seconds);
    for (size_t k = 0; k < counts.size(); ++k) {
        const char* threads = counts[k];
        std::printf(
            "  zema %-14s %7.3f s  %7.1f MB/s  %6.1f us/article  peak %6ld KB  ratio %.2f  cpu %.3f s (%.2f)  (exit "
            "%d)\n",
            *threads != '\0' ? (std::string(threads) + " thread(s)").c_str() : "default", z[k].seconds,
            mb / z[k].seconds, 1e6 * z[k].seconds / static_cast<double>(articles), z[k].peak_kb,
            z[k].seconds / u.seconds, z[k].cpu_seconds, z[k].cpu_seconds / u.cpu_seconds, WEXITSTATUS(z[k].status));
    }
    // In a child: the files it reads would otherwise count as the peak of every program started later.
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        show_floors(dir);
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zema-whole-run";
    std::string zema = ZEMA_BINARY;
    std::printf("zema's wall time over uudecode's (the ratio), best of five; the default is %s\n\n",
                "the usable cores, at most 4");
    size_t bytes = make_corpus_apart(scratch / "big", 1, 5000, [](int) { return size_t{200000000}; });
    compare("one 200 MB target in articles of 5,000 lines", scratch / "big", bytes, zema);
    fs::remove_all(scratch / "big");
    bytes = make_corpus_apart(scratch / "multi", 2000, 190, [](int) { return size_t{50000}; });
    compare("2,000 targets of 50 KB in 12,000 articles of about 200 lines", scratch / "multi", bytes, zema);
    for (int targets : {2000, 20000}) {
        auto sizes = [](int t) { return size_t{500} + static_cast<size_t>(t * 7919) % 4501; };
        bytes = make_corpus_apart(scratch / "single", targets, 1000, sizes);
        std::string title = std::to_string(targets) + " one-part targets of 500 to 5,000 bytes";
        compare(title.c_str(), scratch / "single", bytes, zema);
    }
    if (!(argc > 2 && std::string(argv[2]) == "--keep")) fs::remove_all(scratch);
    return 0;
}
