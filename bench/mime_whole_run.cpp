// Whole runs of zema /a side by side with Debian's munpack, over messages that
// mpack made: 100 messages of one 1 MB attachment each (Base64, Content-MD5),
// and one 100 MB file split by mpack -m 700000 into message/partial parts
// (which Debian's munpack fails to put together, so zema runs alone there).
// Best of five runs each into an emptied folder, with the peak memory of each
// program; every output is checked against the file that went in, and cat
// reads the articles for scale. The goals: zema at most 0.10 times munpack's
// time on the first corpus, at least 800 MB/s of articles on the second,
// under 10 MiB of peak memory on both.
// Usage: mime_whole_run [scratch-folder]   (zema is the build's own binary, or $ZEMA)
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

struct Corpus {
    std::vector<std::string> articles;  // their paths
    std::vector<std::string> files;     // the names of the files they carry
    size_t text_bytes = 0;
};

bool run_shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// `count` files of `size` bytes, each sent by mpack (in parts of `split` bytes, or whole for 0) into dir/articles.
// Made in a child process, so that the peak memory of the programs timed later is their own.
Corpus make_corpus(const fs::path& dir, size_t count, size_t size, size_t split) {
    fs::remove_all(dir);
    fs::create_directories(dir / "articles");
    fs::create_directories(dir / "files");
    const bool made = in_child([&] {
        for (size_t k = 0; k < count; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "f%03zu.bin", k);
            std::ofstream(dir / "files" / name, std::ios::binary) << random_bytes(size, k);
            std::string command = "cd '" + (dir / "files").string() + "' && mpack -s files ";
            if (split != 0) command += "-m " + std::to_string(split) + " ";
            command += "-o '" + (dir / "articles" / name).string() + ".msg' " + name;
            if (!run_shell(command)) return false;
        }
        return true;
    });
    if (!made) {
        std::printf("the corpus could not be made (is mpack installed?  apt-get install mpack)\n");
        std::exit(1);
    }
    Corpus c;
    for (const auto& e : fs::directory_iterator(dir / "articles")) {
        c.articles.push_back(e.path().string());
        c.text_bytes += fs::file_size(e.path());
    }
    std::sort(c.articles.begin(), c.articles.end());
    for (const auto& e : fs::directory_iterator(dir / "files")) c.files.push_back(e.path().filename().string());
    return c;
}

bool outputs_match(const fs::path& dir, const fs::path& out, const Corpus& c) {
    for (const std::string& name : c.files)
        if (!run_shell("cmp -s '" + (dir / "files" / name).string() + "' '" + (out / name).string() + "'"))
            return false;
    return true;
}

void print_run(const char* who, const Timing& t, size_t bytes, bool ok) {
    std::printf("  %-9s %7.3f s  %7.0f MB/s  peak %5.1f MiB  (exit %d)%s\n", who, t.seconds,
                static_cast<double>(bytes) / t.seconds / 1e6, static_cast<double>(t.peak_kb) / 1024.0,
                WEXITSTATUS(t.status), ok ? "" : "  OUTPUT DIFFERS");
}

// Runs zema at the default threads and at one, then (with `munpack`) munpack, and cat for scale.
void compare(const fs::path& dir, const Corpus& c, const std::string& zema, bool munpack) {
    std::vector<std::string> z{zema, "../articles/*", "/a", "/b", "/n"};
    const Timing tz = best_of(5, z, dir / "out-zema");
    print_run("zema", tz, c.text_bytes, outputs_match(dir, dir / "out-zema", c));
    const Timing t1 = best_of(5, z, dir / "out-zema", {"ZEMA_THREADS=1"});
    print_run("1 thread", t1, c.text_bytes, outputs_match(dir, dir / "out-zema", c));
    std::vector<std::string> cat{"/bin/cat"};
    cat.insert(cat.end(), c.articles.begin(), c.articles.end());
    print_run("cat", best_of(5, cat, dir / "out-cat"), c.text_bytes, true);
    if (!munpack) return;
    std::vector<std::string> m{"/usr/bin/munpack", "-q", "-f"};
    m.insert(m.end(), c.articles.begin(), c.articles.end());
    const Timing tm = best_of(5, m, dir / "out-munpack", {"TMPDIR=" + (dir / "out-munpack").string()});
    print_run("munpack", tm, c.text_bytes, outputs_match(dir, dir / "out-munpack", c));
    std::printf("  zema takes %.3f times munpack's time (1 thread %.3f); the goal is at most 0.10\n",
                tz.seconds / tm.seconds, t1.seconds / tm.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zema-mime-whole-run";
    const std::string zema = std::getenv("ZEMA") != nullptr ? std::getenv("ZEMA") : ZEMA_BINARY;

    const Corpus many = make_corpus(scratch / "many", 100, 1000000, 0);
    std::printf("100 messages of one 1 MB attachment (mpack, Base64, Content-MD5): %zu bytes of articles\n",
                many.text_bytes);
    compare(scratch / "many", many, zema, true);
    fs::remove_all(scratch / "many");

    const Corpus big = make_corpus(scratch / "big", 1, 100000000, 700000);
    std::printf("one 100 MB file in %zu message/partial parts (mpack -m 700000): %zu bytes of articles\n",
                big.articles.size(), big.text_bytes);
    // Debian's munpack does not put mpack's message/partial parts together ("CT: File exists"): zema alone.
    compare(scratch / "big", big, zema, false);
    std::printf("  the goal is at least 800 MB/s of articles\n");
    fs::remove_all(scratch);
    return 0;
}
