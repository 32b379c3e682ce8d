// The bodies of the fuzz targets, shared by the libFuzzer entry points
// (*_fuzz.cpp) and by the test that replays their seed and regression
// corpora. Each takes one input of any bytes, resets the globals it touches,
// runs the routine under test and checks what must hold whatever the bytes:
// a broken property prints itself and aborts, which both a fuzzer and a test
// run report as a failure. Files that a routine writes land in a scratch
// folder of their own, which is emptied after every input.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/messages.h"
#include "output/output_file.h"
#include "output/target_name.h"
#include "platform/keyboard.h"
#include "platform/run_end.h"
#include "platform/screen.h"
#include "run/options.h"
#include "subject/catalog.h"
#include "subject/subject_line.h"
#include "subject/tokenizer.h"
#include "support/control_model.h"
#include "uu/begin_line.h"
#include "uu/uudecode.h"

#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "broken property: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

namespace fuzz {

/// The scratch folder of this process (under $TMPDIR or /tmp), made on first use, removed at exit.
inline const std::string& scratch_dir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zema-fuzz.XXXXXX";
        FUZZ_CHECK(::mkdtemp(templ.data()) != nullptr);
        return templ;
    }();
    static const bool removed_at_exit = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch_dir(), ec);
        });
        return true;
    }();
    (void)removed_at_exit;
    return dir;
}

/// The names in `dir` (relative to the scratch folder), "in" left out.
inline std::vector<std::string> scratch_names(const std::string& dir = "") {
    std::vector<std::string> names;
    DIR* d = ::opendir((scratch_dir() + "/" + dir).c_str());
    FUZZ_CHECK(d != nullptr);
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && (name != "in" || !dir.empty())) names.push_back(name);
    }
    ::closedir(d);
    return names;
}

/// Makes the scratch folder the current directory for its lifetime, and
/// afterwards closes every stream, empties the folder and goes back. Inputs
/// go into its folder "in", out of reach of any name a begin line gives.
class InScratch {
public:
    InScratch() : back_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        FUZZ_CHECK(back_ >= 0 && ::chdir(scratch_dir().c_str()) == 0);
        ::mkdir("in", 0700);
    }
    ~InScratch() {
        g_out.reset();
        g_in.reset();
        for (const std::string& name : scratch_names()) ::unlink(name.c_str());
        for (const std::string& name : scratch_names("in")) ::unlink(("in/" + name).c_str());
        FUZZ_CHECK(::fchdir(back_) == 0);
        ::close(back_);
    }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;

private:
    int back_;
};

/// Puts the globals the routines read back to a quiet start: no options, no
/// report, every question answered N at once, the screen into `screen`.
inline void reset_globals(std::string& screen, uint64_t options) {
    g_options = options;
    screen.clear();
    g_screen_capture = &screen;
    g_last_ending = END_LINE;
    g_report.reset();
    g_out.reset();
    g_in.reset();
    g_target_path.clear();
    start_target_files(0);
    keyboard_use_script({});
    catalog_clear();
}

/// Writes `bytes` to `name` in the folder "in" and opens it as the passes do ("rt").
inline StreamSlot open_article(const std::string& name, std::string_view bytes) {
    std::string path = "in/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    StreamSlot in = stream_open(path, "rt");
    FUZZ_CHECK(in != nullptr);
    return in;
}

/// Runs `work`; a fatal path ends the run by throwing RunEnd, and on these
/// inputs none may (only a failed write or exhausted memory ends a run).
template <typename Work>
auto without_run_end(Work work) {
    try {
        return work();
    } catch (const RunEnd&) {
        std::fprintf(stderr, "broken property: the run ended\n");
        std::abort();
    }
}

/// A name from a begin line may never leave the current directory.
inline bool is_plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

/// next_token over the input as text, with the class of every call taken from
/// the input's first bytes; parse_decimal on every token and on the whole text.
inline int tokenizer(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::string classes = size > 0 ? text.substr(0, size < 8 ? size : 8) : std::string(1, '\1');
    const char* const begin = text.c_str();  // an inner NUL ends the text, as it would a C string
    const char* const end = begin + std::strlen(begin);
    const char* cursor = begin;
    char out[TOKEN_MAX + 1 + 16];
    for (size_t call = 0; call <= size + 1; ++call) {
        unsigned choice = static_cast<unsigned char>(classes[call % classes.size()]);
        if (choice % 5 == 0 || choice % 5 == 4) {
            const char* kept = cursor;
            FUZZ_CHECK(next_token(cursor, out, static_cast<uint16_t>(choice % 5)) == 1);  // no such class
            cursor = kept;
        }
        auto cls = static_cast<uint16_t>(TOKEN_WORD + choice % 3);
        std::memset(out, '#', sizeof out);
        out[sizeof out - 1] = '\0';
        const char* before = cursor;
        while (*before == ' ') ++before;
        uint16_t result = next_token(cursor, out, cls);
        FUZZ_CHECK(cursor >= begin && cursor <= end);
        if (result == 0) {
            size_t n = std::strlen(out);
            FUZZ_CHECK(n >= 1 && n <= TOKEN_MAX);
            FUZZ_CHECK(cursor == before + n && std::memcmp(before, out, n) == 0);
            uint16_t value = 7;
            bool digits = std::strspn(out, "0123456789") == n;
            FUZZ_CHECK((parse_decimal(out, value) == 0) == digits);
            if (digits) {
                uint16_t expect = 0;
                for (size_t i = 0; i < n; ++i) expect = static_cast<uint16_t>(expect * 10 + (out[i] - '0'));
                FUZZ_CHECK(value == expect);
            }
        } else if (*before == '\0') {
            FUZZ_CHECK(cursor == before && out[0] == '#');  // the end: out untouched
            break;
        } else {
            FUZZ_CHECK(out[0] == '\0' && cursor == before + TOKEN_MAX);  // a run too long
        }
    }
    FUZZ_CHECK(*cursor == '\0');  // every call consumes something, so the loop reaches the end
    uint16_t whole = 0;
    size_t length = static_cast<size_t>(end - begin);
    FUZZ_CHECK((parse_decimal(begin, whole) == 0) == (length > 0 && std::strspn(begin, "0123456789") == length));
    return 0;
}

/// analyse_subject over the input as a whole article.
inline int subject(const uint8_t* data, size_t size) {
    std::string screen;
    reset_globals(screen, 0);
    InScratch here;
    g_in = open_article("article.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    std::string name;
    uint16_t total = 0;
    uint16_t part = 0;
    uint16_t result = without_run_end([&] { return analyse_subject(*g_in, name, total, part); });
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(name.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos);
    FUZZ_CHECK(name.size() <= TOKEN_MAX);
    FUZZ_CHECK(screen.empty());
    return 0;
}

/// The input's first byte chooses the starting status (all six) and the
/// relaxing switches (all four combinations); the rest is one or more parts,
/// split at each line that holds only "~~~", decoded in order with one
/// carried status as the decode pass does, until a part fails.
inline int decode(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const DecodeStatus start = static_cast<DecodeStatus>(DECODE_SEEK_BEGIN + data[0] % 6);
    const uint32_t options =
        (data[0] / 6 % 2 != 0 ? OPT_RELAX_FULL : 0u) | (data[0] / 12 % 2 != 0 ? OPT_RELAX_LAST : 0u);
    std::string screen;
    reset_globals(screen, options);
    InScratch here;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string_view> parts;
    for (size_t at; (at = rest.find("\n~~~\n")) != std::string_view::npos; rest.remove_prefix(at + 5))
        parts.push_back(rest.substr(0, at + 1));
    parts.push_back(rest);

    UuProgress progress;
    DecodeStatus& status = progress.status;
    status = start;
    if (start != DECODE_SEEK_BEGIN) {
        // A later part of a target whose begin line has opened the output.
        g_target_path = "out.bin";
        g_out = stream_open(g_target_path, "wb");
        FUZZ_CHECK(g_out != nullptr);
        stream_set_buffer(*g_out, g_io_buffer, sizeof g_io_buffer);
    }
    without_run_end([&] {
        for (size_t i = 0; i < parts.size(); ++i) {
            StreamSlot in = open_article("part" + std::to_string(i) + ".txt", parts[i]);
            DecodeStatus before = status;
            const uint16_t failed = decode_part(*in, progress);
            FUZZ_CHECK(status >= DECODE_SEEK_BEGIN && status <= DECODE_FAILED);
            if (failed != 0) FUZZ_CHECK(status == DECODE_FAILED);
            if (status == DECODE_OPENED || status == DECODE_IN_BODY || status == DECODE_LAST_LINE)
                FUZZ_CHECK(g_out != nullptr);
            if (before == DECODE_SEEK_BEGIN && status != DECODE_SEEK_BEGIN && g_out != nullptr)
                FUZZ_CHECK(is_plain_name(g_target_path));
            if (status == DECODE_FAILED) break;
        }
    });
    FUZZ_CHECK(stream_close(g_out) == 0);
    // Nothing but the one output file may have been made beside the inputs.
    for (const std::string& name : scratch_names()) FUZZ_CHECK(name == g_target_path);
    return 0;
}

/// The begin line: its name, the rest of the line after the mode that the C
/// library's formatted input reads and the blanks, less trailing blanks and a
/// CR; its reduction to a plain name, and the open.
inline int begin_line(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    if (size_t nl = line.find('\n'); nl != std::string::npos) line.resize(nl);
    std::string as_read = begin_line_name(line);
    if (line.find('\0') == std::string::npos) {
        unsigned mode = 0;
        int end = -1;
        std::string name;
        if (std::sscanf(line.c_str(), "begin %o%n", &mode, &end) == 1 && end >= 0) {
            name = line.substr(static_cast<size_t>(end));
            const size_t start = name.find_first_not_of(" \t");
            name.erase(0, start == std::string::npos ? name.size() : start);
            if (name.ends_with('\r')) name.pop_back();
            while (name.ends_with(' ') || name.ends_with('\t')) name.pop_back();
        }
        FUZZ_CHECK(as_read == name);
    }
    std::string safe = safe_target_name(as_read);
    FUZZ_CHECK(safe.find_first_of("/\\") == std::string::npos);
    // Only a directory part is ever cut away, and control bytes become '_'; every dot stays.
    const size_t cut = as_read.find_last_of("/\\");
    FUZZ_CHECK(safe == model_file_name(cut == std::string::npos ? as_read : as_read.substr(cut + 1)));
    if (!line.starts_with("begin ")) return 0;

    std::string screen;
    reset_globals(screen, 0);
    InScratch here;
    DecodeStatus status = DECODE_SEEK_BEGIN;
    uint16_t result = without_run_end([&] { return open_begin_line(line, status); });
    FUZZ_CHECK(g_target_path == safe);
    std::vector<std::string> names = scratch_names();
    if (result == 0) {
        FUZZ_CHECK(status == DECODE_OPENED && g_out != nullptr && is_plain_name(safe));
        FUZZ_CHECK(names.size() == 1 && names[0] == safe);
    } else {
        FUZZ_CHECK(result == 1 && status == DECODE_FAILED && g_out == nullptr && names.empty());
        FUZZ_CHECK(screen.find("**ERROR** Cannot open \"") != std::string::npos);
    }
    // The screen shows control bytes from outside as '?'.
    const std::string shown = model_shown(as_read, g_screen_utf8);
    bool warned = screen.find("**WARNING** Invalid filename \"" + shown + "\" changed to \"" +
                              model_shown(safe, g_screen_utf8) + "\".") != std::string::npos;
    FUZZ_CHECK(warned == (safe != as_read));
    return 0;
}

/// The reads that every pass and every error-folder copy go through, against
/// a model: read in lines of limits taken from the input's first bytes, the
/// file must come back exactly as text mode gives it, CR LF as LF and nothing
/// from the first Ctrl-Z on; read in blocks of sizes taken from them, exactly
/// as it stands (a text stream still ending at the first Ctrl-Z).
/// The third byte may put plain lines in front, so that the input's own
/// bytes straddle the point where the reader fetches its next 128 KiB.
inline int stream(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool filler = data[2] % 4 == 1;
    // Over the filler, tiny blocks and lines would only make each run slow.
    const size_t block = (filler ? 4096 : 1) + (data[0] * 131u) % 40000;
    const size_t limit = (filler ? 100 : 2) + data[1] % 250;
    std::string file;
    if (filler) {
        std::string line(99, 'a');
        line += '\n';
        while (file.size() < 131072) file += line;
        file.resize(131072 - data[2] / 4 % 16);
    }
    file.append(reinterpret_cast<const char*>(data) + 3, size - 3);
    std::string_view bytes = file;
    std::string model;
    std::string_view rest = bytes.substr(0, bytes.find('\x1a'));
    for (size_t crlf; (crlf = rest.find("\r\n")) != std::string_view::npos; rest.remove_prefix(crlf + 1))
        model.append(rest.substr(0, crlf));
    model.append(rest);
    std::string screen;
    reset_globals(screen, 0);
    InScratch here;

    StreamSlot in = open_article("blocks.txt", bytes);
    std::string got;
    std::vector<char> buffer(block);
    for (size_t n; (n = stream_read(*in, buffer.data(), block)) > 0;) {
        FUZZ_CHECK(n <= block);
        got.append(buffer.data(), n);
    }
    FUZZ_CHECK(got == bytes.substr(0, bytes.find('\x1a')));
    stream_close(in);
    in = stream_open("in/blocks.txt", "rb");
    FUZZ_CHECK(in != nullptr);
    got.clear();
    for (size_t n; (n = stream_read(*in, buffer.data(), block)) > 0;) got.append(buffer.data(), n);
    FUZZ_CHECK(got == bytes);

    in = open_article("lines.txt", bytes);
    got.clear();
    std::string_view line;
    bool newline = false;
    while (stream_read_line(*in, limit, line, newline)) {
        FUZZ_CHECK(line.size() + (newline ? 1 : 0) >= 1 && line.size() + (newline ? 1 : 0) <= limit - 1);
        FUZZ_CHECK(line.find('\n') == std::string_view::npos);
        got.append(line);
        if (newline) got += '\n';
    }
    FUZZ_CHECK(got == model);
    return 0;
}

}  // namespace fuzz
