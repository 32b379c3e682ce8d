// Whole runs of zema /y side by side with a newsreader's decoder: one 200 MB
// file posted as yEnc parts of 700 KiB (lines of 128, CR LF, with headers),
// decoded by zema /y /b /n and by bench/sabyenc_decode.py (Debian's
// python3-sabyenc), best of five runs each into an emptied folder, with cat
// reading the articles for scale; both outputs are checked by size and
// CRC-32. With valgrind on the machine, both also run once under callgrind
// over a 20 MB corpus, which counts the instructions per byte of article
// text (a run over no article subtracted, so that start-up does not count).
// Then one file in parts of 20 KB, from 10 to 10,000 parts, with the
// read-ahead's worker threads and with none, shows the cost of a part.
// Usage: yenc_whole_run [scratch-folder]   (zema is the build's own binary, or $ZEMA)
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "yenc/crc32.h"
#include "yenc/encoder.h"

namespace fs = std::filesystem;

namespace {

const char* const kPython = "/usr/bin/python3";

struct Corpus {
    std::vector<std::string> names;  // the articles, in order
    size_t text_bytes = 0;           // their bytes
    size_t size = 0;                 // the file posted
    uint32_t crc = 0;                // and its CRC-32
};

// Posts `size` random bytes as big.bin in parts of `part_size` bytes into
// dir/articles, one article per part, headers and all.
void write_corpus(const fs::path& dir, size_t size, size_t part_size) {
    const std::string file = random_bytes(size);
    const size_t parts = (size + part_size - 1) / part_size;
    const uint32_t crc = yenc_crc32(0, file.data(), file.size());
    size_t text_bytes = 0;
    for (size_t k = 1; k <= parts; ++k) {
        const std::string_view piece = std::string_view(file).substr((k - 1) * part_size, part_size);
        const std::string n = std::to_string(k), total = std::to_string(parts);
        std::string text = "From: poster@example.org\r\nNewsgroups: alt.binaries.test\r\nSubject: \"big.bin\" yEnc (" +
                           n + "/" + total + ")\r\nMessage-ID: <" + n + "@example.org>\r\n\r\n";
        text +=
            "=ybegin part=" + n + " total=" + total + " line=128 size=" + std::to_string(size) + " name=big.bin\r\n";
        text += "=ypart begin=" + std::to_string((k - 1) * part_size + 1) +
                " end=" + std::to_string((k - 1) * part_size + piece.size()) + "\r\n";
        text += yenc_encode_lines(piece);
        text += "=yend size=" + std::to_string(piece.size()) + " part=" + n +
                " pcrc32=" + crc_hex(yenc_crc32(0, piece.data(), piece.size())) + " crc32=" + crc_hex(crc) + "\r\n";
        char name[32];
        std::snprintf(name, sizeof name, "a%05zu.txt", k);
        std::ofstream(dir / "articles" / name, std::ios::binary) << text;
        text_bytes += text.size();
    }
    std::ofstream(dir / "corpus.txt") << text_bytes << " " << crc << "\n";
}

// The corpus is made in a child process: a child started later inherits the
// peak memory of this one, so this one must stay small.
Corpus make_corpus(const fs::path& dir, size_t size, size_t part_size) {
    fs::remove_all(dir);
    fs::create_directories(dir / "articles");
    if (!in_child([&] {
            write_corpus(dir, size, part_size);
            return true;
        })) {
        std::printf("the corpus could not be made\n");
        std::exit(1);
    }
    Corpus c;
    c.size = size;
    std::ifstream(dir / "corpus.txt") >> c.text_bytes >> c.crc;
    for (size_t k = 1; k <= (size + part_size - 1) / part_size; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "a%05zu.txt", k);
        c.names.push_back((dir / "articles" / name).string());
    }
    return c;
}

// A corpus of no article, for the runs that measure start-up.
Corpus no_corpus(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir / "articles");
    return Corpus{};
}

// True when the file at `path` is the corpus's file, read a block at a time.
bool is_posted_file(const fs::path& path, const Corpus& c) {
    size_t size = 0;
    const uint32_t crc = file_crc32(path, size);
    return size == c.size && crc == c.crc && c.size > 0;
}

std::vector<std::string> zema_argv(const std::string& zema) { return {zema, "../articles/*.txt", "/y", "/b", "/n"}; }

std::vector<std::string> python_argv(const std::string& script, const Corpus& c) {
    std::vector<std::string> argv{kPython, script, "big.bin"};
    argv.insert(argv.end(), c.names.begin(), c.names.end());
    return argv;
}

// Instructions of `argv` run in `cwd` under callgrind, every thread counted; negative when it cannot be run.
double instructions(const std::vector<std::string>& argv, const fs::path& cwd) {
    std::string command = "cd '" + cwd.string() + "' && valgrind --tool=callgrind --callgrind-out-file=/dev/null";
    for (const std::string& a : argv) command += " '" + a + "'";
    return callgrind_instructions(command);
}

void print_run(const char* who, const Timing& t, size_t bytes) {
    std::printf("  %-8s %7.3f s  %7.0f MB/s  peak %6.1f MiB  (exit %d)\n", who, t.seconds,
                static_cast<double>(bytes) / t.seconds / 1e6, static_cast<double>(t.peak_kb) / 1024.0,
                WEXITSTATUS(t.status));
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zema-yenc-whole-run";
    const std::string zema = std::getenv("ZEMA") != nullptr ? std::getenv("ZEMA") : ZEMA_BINARY;
    const std::string script = (fs::path(ZEMA_SOURCE_DIR) / "bench" / "sabyenc_decode.py").string();
    const bool sabyenc = std::system((std::string(kPython) + " -c 'import sabyenc3' 2>/dev/null").c_str()) == 0;
    const bool valgrind = std::system("valgrind --version >/dev/null 2>&1") == 0;
    if (!sabyenc) std::printf("(python3-sabyenc is not installed: apt-get install python3-sabyenc)\n");

    const Corpus big = make_corpus(scratch / "big", 200000000, 700 * 1024);
    std::printf("one 200 MB file in %zu yEnc articles of 700 KiB, lines of 128: %zu bytes of article text\n",
                big.names.size(), big.text_bytes);
    const Timing z = best_of(5, zema_argv(zema), scratch / "big" / "out-zema");
    const bool z_ok = is_posted_file(scratch / "big" / "out-zema" / "big.bin", big);
    print_run("zema", z, big.text_bytes);
    const std::vector<std::string> one_thread{"ZEMA_THREADS=1"};
    print_run("1 thread", best_of(5, zema_argv(zema), scratch / "big" / "out-zema", one_thread), big.text_bytes);
    if (sabyenc) {
        const Timing s = best_of(5, python_argv(script, big), scratch / "big" / "out-sabyenc");
        const bool s_ok = is_posted_file(scratch / "big" / "out-sabyenc" / "big.bin", big);
        print_run("sabyenc", s, big.text_bytes);
        std::printf("  zema is %.2fx the speed of the sabyenc script%s\n", s.seconds / z.seconds,
                    z_ok && s_ok ? "" : "  (AN OUTPUT DIFFERS)");
    } else if (!z_ok) {
        std::printf("  zema's output differs\n");
    }
    std::vector<std::string> cat{"/bin/cat"};
    cat.insert(cat.end(), big.names.begin(), big.names.end());
    print_run("cat", best_of(5, cat, scratch / "big" / "out-cat"), big.text_bytes);
    fs::remove_all(scratch / "big");

    if (valgrind) {
        const Corpus small = make_corpus(scratch / "small", 20000000, 700 * 1024);
        const Corpus none = no_corpus(scratch / "none");
        fs::create_directories(scratch / "small" / "out");
        fs::create_directories(scratch / "none" / "out");
        const double bytes = static_cast<double>(small.text_bytes);
        std::printf("instructions per byte of article text (callgrind, 20 MB in %zu articles, start-up subtracted):\n",
                    small.names.size());
        const double zi = instructions(zema_argv(zema), scratch / "small" / "out");
        const double z0 = instructions(zema_argv(zema), scratch / "none" / "out");
        std::printf("  zema     %6.2f\n", (zi - z0) / bytes);
        if (sabyenc) {
            const double si = instructions(python_argv(script, small), scratch / "small" / "out");
            const double s0 = instructions(python_argv(script, none), scratch / "none" / "out");
            std::printf("  sabyenc  %6.2f\n", (si - s0) / bytes);
        }
    }

    // With worker threads and without, since the read-ahead is the part of a
    // run whose cost per part could grow with the number of parts.
    std::printf("one file in parts of 20 KB: the cost of a part (start-up subtracted, best of three)\n");
    no_corpus(scratch / "parts");
    const double startup = best_of(3, zema_argv(zema), scratch / "parts" / "out").seconds;
    const double startup_1 = best_of(3, zema_argv(zema), scratch / "parts" / "out", one_thread).seconds;
    std::printf("%8s %10s %14s %10s %22s\n", "parts", "seconds", "us per part", "peak MiB", "us per part, 1 thread");
    for (size_t parts : {10, 100, 1000, 10000}) {
        const Corpus c = make_corpus(scratch / "parts", parts * 20000, 20000);
        const Timing t = best_of(3, zema_argv(zema), scratch / "parts" / "out");
        const bool ok = is_posted_file(scratch / "parts" / "out" / "big.bin", c);
        const Timing t1 = best_of(3, zema_argv(zema), scratch / "parts" / "out", one_thread);
        const auto n = static_cast<double>(parts);
        std::printf("%8zu %10.3f %14.1f %10.1f %22.1f%s\n", parts, t.seconds, 1e6 * (t.seconds - startup) / n,
                    static_cast<double>(t.peak_kb) / 1024.0, 1e6 * (t1.seconds - startup_1) / n,
                    ok && is_posted_file(scratch / "parts" / "out" / "big.bin", c) ? "" : "  (OUTPUT DIFFERS)");
    }
    fs::remove_all(scratch);
    return 0;
}
