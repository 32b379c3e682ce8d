// Peak memory of whole runs over many one-part articles, to show what the
// catalogue costs per article: 1,000, 20,000 and 65,535 small articles, each
// its own target, decoded by zema /b /n in a scratch folder.
// Usage: catalog_memory [scratch-folder]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/articles.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zema-catalog-memory";
    std::printf("%10s %12s %18s\n", "articles", "peak KB", "bytes per article");
    long base_kb = 0;
    for (int count : {1000, 20000, 65535}) {
        fs::remove_all(scratch);
        fs::create_directories(scratch / "out");
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%05d.bin", i);
            char file[32];
            std::snprintf(file, sizeof file, "article%05d.txt", i);
            std::ofstream out(scratch / file);
            out << article(std::string(name) + " (1/1)", uu_lines(name, test_bytes(40, static_cast<unsigned>(i))));
        }
        const char* zema = std::getenv("ZEMA") ? std::getenv("ZEMA") : ZEMA_BINARY;
        Timing t = run_timed({zema, "../*.txt", "/b", "/n"}, scratch / "out");
        if (count == 1000) base_kb = t.peak_kb;
        std::printf("%10d %12ld %18.0f   (exit %d)\n", count, t.peak_kb,
                    count == 1000 ? 0.0 : 1024.0 * static_cast<double>(t.peak_kb - base_kb) / (count - 1000),
                    WEXITSTATUS(t.status));
    }
    fs::remove_all(scratch);
    return 0;
}
