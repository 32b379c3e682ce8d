// Whole runs of zema /a /y over uuencoded and yEnc text inside MIME
// messages: one file (500 MB, or $MIME_TEXT_MB) in ten message/partial parts
// cut inside lines, against the same text in one multipart message. Three
// texts: an x-uuencode attachment (the form `uuenview -p` posts), a uuencoded
// text in a text/plain part (found by its begin line), and a yEnc text in a
// text/plain part (found by its =ybegin line). Best of three runs each into
// an emptied folder, by default and at one thread, with the peak memory;
// every output is checked by size and CRC-32. The goal: the parts at the
// speed of the one message, below 16 MiB of peak memory.
// Usage: mime_text_run [scratch-folder]   (zema is the build's own binary, or $ZEMA)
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

constexpr size_t kParts = 10;

enum class Text { UuAttachment, UuInText, YencInText };

const char* text_name(Text t) {
    switch (t) {
        case Text::UuAttachment: return "an x-uuencode attachment";
        case Text::UuInText: return "uuencoded text in a text/plain part";
        case Text::YencInText: return "yEnc text in a text/plain part";
    }
    return "";
}

std::string uu_line(std::string_view bytes) {
    std::string line(1, static_cast<char>(32 + bytes.size()));
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) {
            const auto c = static_cast<char>(v >> shift & 63);
            line += c == 0 ? '`' : static_cast<char>(c + 32);
        }
    }
    return line + "\n";
}

// Writes the headers of the entity that holds the text, and the text itself, of a file of `size` bytes to `out`.
void write_text(std::ofstream& out, Text t, size_t size, std::string& headers) {
    headers = t == Text::UuAttachment ? "Content-Type: Application/Octet-Stream\nContent-Transfer-Encoding: "
                                        "x-uuencode\nContent-Disposition: attachment; filename=\"big.bin\"\n"
                                      : "Content-Type: text/plain\n";
    RandomBytes random;
    constexpr size_t kBlock = 45 * 1024 * 16;  // whole uuencoded lines; yEnc lines end at each block
    if (t == Text::YencInText) {
        out << "=ybegin line=128 size=" << size << " name=big.bin\n";
        uint32_t crc = 0;
        for (size_t at = 0; at < size; at += kBlock) {
            const std::string bytes = random.next(std::min(kBlock, size - at));
            crc = yenc_crc32(crc, bytes.data(), bytes.size());
            out << yenc_encode_lines(bytes, 128, "\n");
        }
        out << "=yend size=" << size << " crc32=" << crc_hex(crc) << "\n";
        return;
    }
    out << "begin 644 big.bin\n";
    for (size_t at = 0; at < size; at += kBlock) {
        const std::string bytes = random.next(std::min(kBlock, size - at));
        std::string lines;
        for (size_t i = 0; i < bytes.size(); i += 45) lines += uu_line(std::string_view(bytes).substr(i, 45));
        out << lines;
    }
    out << "`\nend\n";
}

struct Corpus {
    std::vector<std::string> articles;
    size_t text_bytes = 0;
    size_t size = 0;
    uint32_t crc = 0;
};

void copy_range(std::ifstream& in, std::ofstream& out, size_t n) {
    std::vector<char> block(size_t{1} << 20);
    while (n > 0) {
        const size_t k = std::min(n, block.size());
        in.read(block.data(), static_cast<std::streamsize>(k));
        out.write(block.data(), static_cast<std::streamsize>(k));
        n -= k;
    }
}

// Writes the corpora of text `t` into dir/parts (ten message/partial parts
// of the enclosed message, cut inside lines) and dir/one (the same text in
// one multipart message).
void write_corpora(const fs::path& dir, Text t, size_t size) {
    std::string headers;
    {
        std::ofstream text(dir / "text.tmp", std::ios::binary);
        write_text(text, t, size, headers);
    }
    const size_t text_size = fs::file_size(dir / "text.tmp");
    {
        std::ifstream in(dir / "text.tmp", std::ios::binary);
        std::ofstream one(dir / "one" / "a.txt", std::ios::binary);
        one << "Subject: big.bin\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"=_b\"\n\n--=_b\n"
            << headers << "\n";
        copy_range(in, one, text_size);
        one << "--=_b--\n";
    }
    const std::string enclosed = "MIME-Version: 1.0\n" + headers + "\n";
    const size_t message = enclosed.size() + text_size;
    std::ifstream in(dir / "text.tmp", std::ios::binary);
    size_t at = 0;
    for (size_t k = 1; k <= kParts; ++k) {
        const size_t end = k == kParts ? message : message / kParts * k + 7;
        char name[32];
        std::snprintf(name, sizeof name, "p%02zu.txt", k);
        std::ofstream part(dir / "parts" / name, std::ios::binary);
        part << "Subject: [ big.bin ] (" << k << "/" << kParts << ")\nMIME-Version: 1.0\n"
             << "Content-Type: Message/Partial; number=" << k << "; total=" << kParts
             << ";\n\tid=\"bench.big.bin@example.org\"\n\n";
        if (k == 1) {
            part << enclosed;
            at = enclosed.size();
        }
        copy_range(in, part, end - at);
        at = end;
    }
    fs::remove(dir / "text.tmp");
}

Corpus corpus_in(const fs::path& folder, size_t size, uint32_t crc) {
    Corpus c;
    c.size = size;
    c.crc = crc;
    for (const auto& e : fs::directory_iterator(folder)) {
        c.articles.push_back(e.path().string());
        c.text_bytes += fs::file_size(e.path());
    }
    return c;
}

// The CRC-32 of the random bytes of a file of `size` bytes, as the corpora hold them.
uint32_t file_crc(size_t size) {
    RandomBytes random;
    uint32_t crc = 0;
    constexpr size_t kBlock = 45 * 1024 * 16;
    for (size_t at = 0; at < size; at += kBlock) {
        const std::string bytes = random.next(std::min(kBlock, size - at));
        crc = yenc_crc32(crc, bytes.data(), bytes.size());
    }
    return crc;
}

bool is_file(const fs::path& path, const Corpus& c) {
    size_t size = 0;
    const uint32_t crc = file_crc32(path, size);
    return size == c.size && crc == c.crc;
}

void print_run(const char* who, const Timing& t, size_t bytes, bool ok) {
    std::printf("    %-10s %7.3f s  %7.0f MB/s  peak %6.1f MiB  (exit %d)%s\n", who, t.seconds,
                static_cast<double>(bytes) / t.seconds / 1e6, static_cast<double>(t.peak_kb) / 1024.0,
                WEXITSTATUS(t.status), ok ? "" : "  OUTPUT DIFFERS");
}

void compare(const fs::path& dir, const char* which, const Corpus& c, const std::string& zema) {
    std::printf("  %s: %zu articles, %zu bytes\n", which, c.articles.size(), c.text_bytes);
    const std::vector<std::string> argv{zema, "../articles/*.txt", "/a", "/y", "/b", "/n"};
    const fs::path out = dir / "out";
    fs::remove_all(dir / "articles");
    fs::rename(dir / which, dir / "articles");
    const Timing t = best_of(3, argv, out);
    print_run("zema", t, c.text_bytes, is_file(out / "big.bin", c));
    const Timing t1 = best_of(3, argv, out, {"ZEMA_THREADS=1"});
    print_run("1 thread", t1, c.text_bytes, is_file(out / "big.bin", c));
    fs::remove_all(dir / "articles");
    fs::remove_all(out);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zema-mime-text-run";
    const std::string zema = std::getenv("ZEMA") != nullptr ? std::getenv("ZEMA") : ZEMA_BINARY;
    const size_t mb =
        std::getenv("MIME_TEXT_MB") != nullptr ? std::strtoull(std::getenv("MIME_TEXT_MB"), nullptr, 10) : 500;
    const size_t size = mb * 1000000;
    const uint32_t crc = file_crc(size);
    for (Text t : {Text::UuAttachment, Text::UuInText, Text::YencInText}) {
        fs::remove_all(scratch);
        fs::create_directories(scratch / "parts");
        fs::create_directories(scratch / "one");
        if (!in_child([&] {
                write_corpora(scratch, t, size);
                return true;
            })) {
            std::printf("the corpus could not be made\n");
            return 1;
        }
        std::printf("one %zu MB file as %s\n", mb, text_name(t));
        compare(scratch, "parts", corpus_in(scratch / "parts", size, crc), zema);
        compare(scratch, "one", corpus_in(scratch / "one", size, crc), zema);
    }
    fs::remove_all(scratch);
    std::printf("  the goal: the parts at the speed of the one message, below 16 MiB of peak memory\n");
    return 0;
}
