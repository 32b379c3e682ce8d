// Whole runs over a newsgroup archive, side by side: an mbox of 50,000
// messages (90 % discussion of 2 to 5 KB, 10 % parts of 50 KB files) decoded
// with /m, the same messages saved one per file and decoded without it, and
// grep -c '^From ' over the mbox; then the discussion alone, to time the
// analysis of a mailbox. Every run is warm (the files were just written).
// Usage: mbox_run [scratch-folder]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/articles.h"

namespace fs = std::filesystem;

namespace {

std::string discussion(std::mt19937& random, size_t size) {
    static const char* const words[] = {"the",  "news", "from", "a",    "post", "of", "yesterday", "was", "good", "and",
                                        "then", "some", "more", "text", "here", "is", "what",      "I",   "think"};
    std::string text;
    size_t line = 0;
    while (text.size() < size) {
        const char* w = words[random() % (sizeof words / sizeof *words)];
        text += w;
        line += std::string_view(w).size() + 1;
        if (line > 60 + random() % 12) {
            text += random() % 9 == 0 ? "\n\n" : "\n";
            line = 0;
        } else {
            text += ' ';
        }
    }
    return text + "\n";
}

// Writes the archive: `box` gets every message behind a "From " line, with
// "From " lines inside bodies quoted; `folder` (when given) gets each message
// as an article file. Returns the mbox's size.
size_t write_archive(const fs::path& box, const fs::path* folder, bool with_parts) {
    std::mt19937 random(2026);
    std::ofstream mbox(box, std::ios::binary);
    size_t size = 0;
    int target = 0;
    int part = 0;
    std::vector<std::string> lines;
    for (int m = 0; m < 50000; ++m) {
        std::string message;
        // Names made with snprintf: GCC 12 warns falsely on string concatenation at -O3.
        char text[96];
        if (m % 10 == 9) {
            if (!with_parts) continue;
            char name[32];
            std::snprintf(name, sizeof name, "t%d.bin", target);
            if (part == 0) lines = uu_lines(name, test_bytes(50000, static_cast<unsigned>(target)));
            size_t per = (lines.size() + 4) / 5;
            std::vector<std::string> body = slice(lines, part * per, std::min(lines.size(), (part + 1) * per));
            std::snprintf(text, sizeof text, "%s (%d/5)", name, part + 1);
            message = article(text, body);
            if (++part == 5) {
                part = 0;
                ++target;
            }
        } else {
            std::snprintf(text, sizeof text, "From: someone@example.org\nSubject: Re: thread %d\n\n", m / 40);
            message = text;
            message += discussion(random, 2000 + random() % 3000);
        }
        if (folder != nullptr) {
            char name[32];
            std::snprintf(name, sizeof name, "m%05d.txt", m);
            std::ofstream(*folder / name, std::ios::binary) << message;
        }
        std::string quoted;
        for (size_t at = 0; at < message.size();) {
            size_t nl = message.find('\n', at);
            std::string_view l(message.data() + at, (nl == std::string::npos ? message.size() : nl + 1) - at);
            if (l.starts_with("From ")) quoted += '>';
            quoted += l;
            at += l.size();
        }
        std::string entry = "From poster@example.org Mon Jan  1 00:00:00 2026\n";
        entry += quoted;
        entry += '\n';
        mbox << entry;
        size += entry.size();
    }
    return size;
}

void report(const char* what, const Timing& t, size_t bytes) {
    std::printf("  %-34s %7.3f s  %7.1f MB/s  peak %6ld KB  (exit %d)\n", what, t.seconds,
                static_cast<double>(bytes) / 1e6 / t.seconds, t.peak_kb, WEXITSTATUS(t.status));
}

// Best of three runs, each in an emptied output folder. grep writes to a
// file: it stops at the first match when it writes to /dev/null.
Timing best(const std::vector<std::string>& argv, const fs::path& out) {
    Timing fastest;
    const bool grep = argv[0].ends_with("grep");
    for (int i = 0; i < 3; ++i) {
        fs::remove_all(out);
        fs::create_directories(out);
        Timing t = run_timed(argv, out, {}, grep ? (out / "count").c_str() : "/dev/null");
        if (i == 0 || t.seconds < fastest.seconds) fastest = t;
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zema-mbox-run";
    fs::remove_all(scratch);
    fs::create_directories(scratch / "folder");
    std::string zema = ZEMA_BINARY;
    fs::path folder = scratch / "folder";
    size_t bytes = write_archive(scratch / "news.mbox", &folder, true);
    std::printf("50,000 messages, 1,000 files of 50 KB in 5 parts among them: %.1f MB\n",
                static_cast<double>(bytes) / 1e6);
    Timing box = best({zema, "../news.mbox", "/m", "/b", "/n"}, scratch / "out");
    Timing files = best({zema, "../folder/*.txt", "/b", "/n"}, scratch / "out");
    Timing grep = best({"/bin/grep", "-c", "^From ", "../news.mbox"}, scratch / "out");
    report("zema /m over the mbox", box, bytes);
    report("zema over the messages as files", files, bytes);
    report("grep -c '^From ' over the mbox", grep, bytes);
    std::printf("  the mbox run takes %.2f times the folder run\n", box.seconds / files.seconds);

    size_t talk = write_archive(scratch / "talk.mbox", nullptr, false);
    std::printf("45,000 discussion messages: %.1f MB\n", static_cast<double>(talk) / 1e6);
    Timing analysis = best({zema, "../talk.mbox", "/m", "/b", "/n"}, scratch / "out");
    Timing talk_grep = best({"/bin/grep", "-c", "^From ", "../talk.mbox"}, scratch / "out");
    report("zema /m (the analysis pass)", analysis, talk);
    report("grep -c '^From '", talk_grep, talk);
    std::printf("  the analysis takes %.2f times grep\n", analysis.seconds / talk_grep.seconds);
    fs::remove_all(scratch);
    return 0;
}
