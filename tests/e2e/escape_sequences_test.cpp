// Escape sequences through the C1 controls, and forged report lines. Guards
// against a name from a begin line, a =ybegin line, a BinHex header or MIME
// headers (raw, RFC 2231, RFC 2047) whose 0x9B, raw or as UTF-8 U+009B, an
// 8-bit terminal takes as CSI, and whose CR LF starts a line of the report
// that the run never wrote; under a UTF-8 locale and under the C locale,
// where every byte 0x80 to 0x9F is shown as '?'. Letters stay as they are.
#include <gtest/gtest.h>

#include <locale.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "binhex/encoder.h"
#include "support/articles.h"
#include "support/control_model.h"
#include "support/program.h"
#include "yenc/crc32.h"
#include "yenc/encoder.h"

namespace {

const std::string kClear = "\r" + std::string(78, ' ') + "\r";
const std::string kData = "hello world\n";
const std::string kData64 = "aGVsbG8gd29ybGQK";

// Sets LC_ALL for the runs of one scope.
class Locale {
public:
    explicit Locale(const char* name) {
        if (const char* was = std::getenv("LC_ALL")) saved_ = was;
        ::setenv("LC_ALL", name, 1);
    }
    ~Locale() {
        if (saved_.empty())
            ::unsetenv("LC_ALL");
        else
            ::setenv("LC_ALL", saved_.c_str(), 1);
    }
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

private:
    std::string saved_;
};

bool have_utf8_locale() {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (l == nullptr) return false;
    ::freelocale(l);
    return true;
}

// Every byte that is not a letter, digit or dot as %XX (RFC 2231) or =XX (RFC 2047's Q).
std::string escaped(const std::string& name, char mark) {
    std::string out;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.') {
            out += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%c%02X", mark, static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

std::string mime_article(const std::string& type, const std::string& more = "") {
    return "From: x@example.org\nSubject: m\nMIME-Version: 1.0\nContent-Type: " + type + "\n" + more +
           "Content-Transfer-Encoding: base64\n\n" + kData64 + "\n";
}

std::string uu_article(const std::string& name, size_t k) {
    return article("t" + std::to_string(k) + ".bin (1/1)", uu_lines(name, kData));
}

std::string yenc_article(const std::string& name, size_t k) {
    const std::string size = std::to_string(kData.size());
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", yenc_crc32(0, kData.data(), kData.size()));
    return "Subject: y" + std::to_string(k) + " (1/1)\r\n\r\n=ybegin line=128 size=" + size + " name=" + name + "\r\n" +
           yenc_encode_lines(kData, 128, "\r\n") + "=yend size=" + size + " crc32=" + crc + "\r\n";
}

std::string binhex_article(const std::string& name, size_t k) {
    BinhexFile f;
    f.name = name;
    f.data = kData;
    return "Subject: b" + std::to_string(k) + ".hqx\n\n" + binhex_text(f);
}

std::string mime_raw(const std::string& name, size_t /*k*/) {
    return mime_article("application/octet-stream; name=\"" + name + "\"");
}

std::string mime_rfc2231(const std::string& name, size_t /*k*/) {
    return mime_article("application/octet-stream",
                        "Content-Disposition: attachment; filename*=utf-8''" + escaped(name, '%') + "\n");
}

std::string mime_rfc2047(const std::string& name, size_t /*k*/) {
    return mime_article("application/octet-stream; name=\"=?utf-8?q?" + escaped(name, '=') + "?=\"");
}

struct Source {
    const char* what;
    std::vector<std::string> switches;
    bool line_ends;   // its names can hold CR and LF
    bool ill_formed;  // its names can hold bytes that are no UTF-8
    std::string (*article)(const std::string& name, size_t k);
};

// A value that RFC 2231 says is UTF-8 is given as UTF-8.
const Source kSources[] = {
    {"begin line", {}, false, true, uu_article},
    {"=ybegin name=", {"/y"}, false, true, yenc_article},
    {"BinHex header", {"/h"}, true, true, binhex_article},
    {"MIME name, raw", {"/a"}, false, true, mime_raw},
    {"MIME filename*, RFC 2231", {"/a"}, true, false, mime_rfc2231},
    {"MIME name, RFC 2047", {"/a"}, true, true, mime_rfc2047},
};

// The names of one run, each beginning with its own number.
std::vector<std::string> names_for(const Source& source) {
    std::vector<std::string> names = {
        "esc\x1b[2J.bin",
        "utf8 csi\xc2\x9b"
        "2J.bin",
        "R\xc3\xa9sum\xc3\xa9 Stra\xc3\x9f"
        "e.bin",
    };
    if (source.ill_formed) {
        names.emplace_back(
            "csi\x9b"
            "2J.bin");
        names.emplace_back("nel\xc2\x85 and \x85 \xe9t\xe9.bin");
        names.emplace_back("overlong\xc0\x9b surrogate\xed\xa0\x9b.bin");
    }
    if (source.line_ends) names.emplace_back("x.bin\".\r\n  End   of file \"x.bin");
    for (size_t k = 0; k < names.size(); ++k) names[k] = std::to_string(k) + names[k];
    return names;
}

// Fails when `text` holds a byte that the terminal would act on: any control
// byte but TAB and LF, and the C1 controls as the locale counts them.
void expect_shown_safely(const std::string& text, bool utf8, const char* where) {
    if (model_shows_safely(text, utf8)) return;
    ADD_FAILURE() << where << " holds a control byte: " << testing::PrintToString(text);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(EscapeSequences, NamesFromEverySourceUnderEitherLocale) {
    if (!have_utf8_locale()) GTEST_SKIP() << "no C.UTF-8 locale";
    for (const bool utf8 : {true, false}) {
        const Locale locale(utf8 ? "C.UTF-8" : "C");
        for (const Source& source : kSources) {
            SCOPED_TRACE(std::string(source.what) + (utf8 ? ", C.UTF-8" : ", C"));
            ScratchDir dir;
            const std::vector<std::string> names = names_for(source);
            std::set<std::string> expected_files = {"ZEMA.REP"};
            for (size_t k = 0; k < names.size(); ++k) {
                const std::string input = "a" + std::to_string(k) + ".txt";
                write_file(dir.file(input), source.article(names[k], k));
                expected_files.insert(input);
            }
            std::vector<std::string> args = {"*.txt"};
            args.insert(args.end(), source.switches.begin(), source.switches.end());
            const ProgramRun run = run_batch(dir.path, args);
            EXPECT_EQ(run.exit_code, 0) << run.screen;

            std::string screen = run.screen;
            for (size_t at = screen.find(kClear); at != std::string::npos; at = screen.find(kClear, at))
                screen.erase(at, kClear.size());
            const std::string report = read_file(dir.file("ZEMA.REP"));
            expect_shown_safely(screen, utf8, "the screen");
            expect_shown_safely(report, utf8, "the report");
            // One line per file, none forged by a name.
            EXPECT_EQ(count_of(report, "\n  End   of file \""), names.size()) << report;
            EXPECT_EQ(count_of(report, "\n  Begin of file \""), names.size()) << report;

            for (const std::string& name : names) {
                SCOPED_TRACE(testing::PrintToString(name));
                const std::string used = model_file_name(name);
                expected_files.insert(used);
                EXPECT_EQ(read_file(dir.file(used)), kData);
                const std::string warning = "**WARNING** Invalid filename \"" + model_shown(name, utf8) +
                                            "\" changed to \"" + model_shown(used, utf8) + "\".";
                const bool changed = used != name;
                EXPECT_EQ(screen.find(warning + "\n") != std::string::npos, changed) << screen;
                EXPECT_EQ(report.find("\n" + warning + "\n") != std::string::npos, changed) << report;
            }
            std::set<std::string> files;
            for (const auto& e : std::filesystem::directory_iterator(dir.path))
                files.insert(e.path().filename().string());
            EXPECT_EQ(files, expected_files);
        }
    }
}

// A target named by a subject of blanks only is named by its newline, and
// the lines that name it keep it; a name from an article's data that holds
// an LF is shown with '?' in the same lines.
TEST(EscapeSequences, OnlyATargetNameFromASubjectKeepsItsLineEnd) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("errs"));
    // Two parts 1 of the same target: it fails, and both are copied.
    write_file(dir.file("a.txt"), "Subject:   \n\n" + uu_article("a.bin", 0));
    write_file(dir.file("b.txt"), "Subject:   \n\n" + uu_article("b.bin", 1));
    // An attachment in an encoding that is not known fails.
    write_file(dir.file("m.txt"),
               "From: x@example.org\nSubject: m\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n"
               "--B\nContent-Type: application/octet-stream\n"
               "Content-Disposition: attachment; filename*=utf-8''m%0D%0Ab.bin\n"
               "Content-Transfer-Encoding: x-unknown\n\ndata\n--B--\n");
    const ProgramRun run = run_batch(dir.path, {"*.txt", "errs", "/a"});
    const std::string report = read_file(dir.file("ZEMA.REP"));
    for (const std::string& line :
         {std::string("File \"a.txt\":  \n part 1 of 1 assumed."),
          std::string("  File \"a.txt\": \"\n\" part 1 of 1  -> Copied to \"errs/a.txt\""),
          std::string("  File \"b.txt\": \"\n\" part 1 of 1  -> Copied to \"errs/b.txt\""),
          std::string("File \"m.txt\":  m??b.bin part 1 of 1 (MIME)."),
          std::string("  File \"m.txt\": \"m??b.bin\" part 1 of 1  -> Copied to \"errs/m.txt\"")})
        EXPECT_NE(report.find("\n" + line), std::string::npos) << testing::PrintToString(line) << "\n" << report;
    EXPECT_NE(run.screen.find("\n  File \"b.txt\": \"\n\" part 1 of 1  -> Copied to \"errs/b.txt\"\n"),
              std::string::npos)
        << run.screen;
}

}  // namespace
