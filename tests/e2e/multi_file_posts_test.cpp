// The whole program over folders saved from a newsgroup: multi-file posts
// whose subjects number the file in the set before its name and the part
// after it, uuencoded and yEnc (=ybegin lines without total=, which take the
// subject's total), and the line that says which parts a target failed with.
// Guards against a post filed under the set's numbers, a yEnc part given the
// wrong total, and a failure that does not tell what is missing.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/articles.h"
#include "support/program.h"
#include "yenc/crc32.h"
#include "yenc/encoder.h"

namespace {

const std::string kClear = "\r" + std::string(78, ' ') + "\r";

// The file `name` in `parts` yEnc posts as posters that leave total= off
// their =ybegin lines write them, CR LF line ends.
std::vector<std::string> yenc_parts_without_total(const std::string& name, const std::string& file, size_t parts) {
    const size_t per = (file.size() + parts - 1) / parts;
    const auto crc = [](std::string_view bytes) {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", yenc_crc32(0, bytes.data(), bytes.size()));
        return std::string(text);
    };
    std::vector<std::string> posts;
    for (size_t k = 1; k <= parts; ++k) {
        const std::string piece = file.substr((k - 1) * per, per), number = std::to_string(k);
        posts.push_back("=ybegin part=" + number + " line=128 size=" + std::to_string(file.size()) + " name=" + name +
                        "\r\n=ypart begin=" + std::to_string((k - 1) * per + 1) +
                        " end=" + std::to_string((k - 1) * per + piece.size()) + "\r\n" + yenc_encode_lines(piece) +
                        "=yend size=" + std::to_string(piece.size()) + " part=" + number + " pcrc32=" + crc(piece) +
                        " crc32=" + crc(file) + "\r\n");
    }
    return posts;
}

std::string with_subject(const std::string& subject, const std::string& body) {
    return "From: poster@example.org\r\nNewsgroups: alt.binaries.test\r\nSubject: " + subject + "\r\n\r\n" + body;
}

// The bodies of `parts` uuencoded articles that carry `file` as `name`.
std::vector<std::string> uu_parts(const std::string& name, const std::string& file, size_t parts) {
    const std::vector<std::string> lines = uu_lines(name, file);
    const size_t per = (lines.size() + parts - 1) / parts;
    std::vector<std::string> bodies;
    for (size_t k = 0; k < parts; ++k) {
        std::string body;
        for (const std::string& line : slice(lines, k * per, (k + 1) * per)) body += line + "\n";
        bodies.push_back(body);
    }
    return bodies;
}

struct PostForm {
    const char* what;
    bool yenc;
    // The subject: I and F stand for the file's number in the set and the
    // set's size (two digits), NAME for its name, K and N for the part and
    // the file's total.
    const char* subject;
};

const PostForm kForms[] = {
    {"uuencoded, quoted name", false, "[I/F] - \"NAME\" (K/N)"},
    {"uuencoded, bare name", false, "[I/F] - NAME (K/N)"},
    {"uuencoded, the classic form", false, "Part K of N: NAME"},
    {"yEnc, quoted name, yEnc in the subject", true, "My holiday [I/F] - \"NAME\" yEnc (K/N) 4000"},
    {"yEnc, quoted name, no yEnc in the subject", true, "[I/F] - \"NAME\" (K/N)"},
    {"yEnc, bare name", true, "[I of F] NAME yEnc [K/N]"},
};

std::string two(size_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string subject_of(const PostForm& form, const std::string& name, size_t k, size_t n, size_t i, size_t files) {
    std::string out;
    for (const char* c = form.subject; *c != '\0'; ++c) {
        if (std::string_view(c).starts_with("NAME")) {
            out += name;
            c += 3;
        } else if (*c == 'I' || *c == 'F' || *c == 'K' || *c == 'N') {
            out += *c == 'I' ? two(i) : *c == 'F' ? two(files) : std::to_string(*c == 'K' ? k : n);
        } else {
            out += *c;
        }
    }
    return out;
}

std::string pair(size_t k, size_t n) { return std::to_string(k) + "/" + std::to_string(n); }

// A set of two files, one in three parts and one in two, each set smaller
// than the parts of its first file: filed by the set's pair, every article
// would be part 1 or 2 of 2 and both files would fail.
TEST(MultiFilePosts, EachPartIsFiledByThePairAfterItsName) {
    const std::vector<std::pair<std::string, std::string>> files = {{"a.part01.rar", test_bytes(4000, 1)},
                                                                    {"b.part02.rar", test_bytes(2500, 2)}};
    const size_t parts[] = {3, 2};
    for (const PostForm& form : kForms) {
        SCOPED_TRACE(form.what);
        ScratchDir dir;
        std::vector<std::string> report_lines;
        for (size_t i = 0; i < files.size(); ++i) {
            const auto& [name, bytes] = files[i];
            const std::vector<std::string> bodies =
                form.yenc ? yenc_parts_without_total(name, bytes, parts[i]) : uu_parts(name, bytes, parts[i]);
            for (size_t k = 1; k <= parts[i]; ++k) {
                // Saved in the order the set was posted: file by file, part by part.
                const std::string input = "p" + std::to_string(i + 1) + std::to_string(k) + ".txt";
                write_file(dir.file(input), with_subject(subject_of(form, name, k, parts[i], i + 1, 2), bodies[k - 1]));
                std::string target = name;
                if (!form.yenc)
                    for (char& c : target) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                report_lines.push_back("File \"" + input + "\":  " + target + " part " + std::to_string(k) + " of " +
                                       std::to_string(parts[i]) + (form.yenc ? " (yEnc)." : "."));
            }
        }
        std::vector<std::string> args = {"*.txt"};
        if (form.yenc) args.emplace_back("/y");
        ProgramRun run = run_batch(dir.path, args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.screen.ends_with(kClear + "ZEMA finished 5 files successfully.\n")) << run.screen;
        const std::string report = read_file(dir.file("ZEMA.REP"));
        for (const std::string& line : report_lines)
            EXPECT_NE(report.find("\n" + line + "\n"), std::string::npos) << line;
        for (const auto& [name, bytes] : files) EXPECT_TRUE(read_file(dir.file(name)) == bytes) << name;
    }
}

// -- What is missing ------------------------------------------------------------

const std::string kWrongParts = "**ERROR** Too many or too few parts than expected.";

// Two targets, both failed at a part out of sequence: a gap, and a part that
// announces another total. The line follows the error on the screen and in
// the report.
TEST(PartsFound, FollowsTheErrorAtAPartOutOfSequence) {
    ScratchDir dir;
    const std::vector<std::string> a = uu_parts("a.rar", test_bytes(6000, 3), 5);
    for (size_t k : {1, 3, 4, 5})
        write_file(dir.file("a" + std::to_string(k) + ".txt"),
                   with_subject("[1/2] - \"a.rar\" (" + pair(k, 5) + ")", a[k - 1]));
    const std::vector<std::string> b = uu_parts("b.rar", test_bytes(3000, 4), 3);
    write_file(dir.file("b1.txt"), with_subject("[2/2] - \"b.rar\" (1/3)", b[0]));
    write_file(dir.file("b2.txt"), with_subject("[2/2] - \"b.rar\" (2/4)", b[1]));
    ProgramRun run = run_batch(dir.path, {"*.txt", "/c"});
    const std::string a_failed =
        "Decoding \"a3.txt\" part 3 of 5.\n" + kWrongParts + "\n  Parts found: 1, 3-5 of 5; missing 2.\n";
    const std::string b_failed = "Decoding \"b2.txt\" part 2 of 4.\n" + kWrongParts +
                                 "\n  Parts found: 1, 2 of 3; missing 3; announced totals 3, 4.\n";
    EXPECT_NE(run.screen.find(kClear + a_failed + kClear + "Decoding \"b1.txt\" part 1 of 3.  Writing \"b.rar\"" +
                              kClear + b_failed),
              std::string::npos)
        << run.screen;
    const std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_NE(
        report.find("\n" + a_failed + "Decoding \"b1.txt\" part 1 of 3.\n  Begin of file \"b.rar\".\n" + b_failed),
        std::string::npos)
        << report;
}

// After the part loop, with /s and a repeat answered Yes: the repeat that was
// passed by still counts among the parts found.
TEST(PartsFound, FollowsTheErrorAfterThePartsAndCountsAnIgnoredRepeat) {
    ScratchDir dir;
    // The end line falls in part 3 of the four the subjects announce.
    const std::vector<std::string> c = uu_parts("c.rar", test_bytes(3000, 5), 3);
    for (size_t k : {1, 2, 3})
        write_file(dir.file("c" + std::to_string(k) + ".txt"), with_subject("c.rar (" + pair(k, 4) + ")", c[k - 1]));
    // The first post of part 2 holds a line more than its repost, so that /s asks about it.
    write_file(dir.file("c2.txt"), with_subject("c.rar (" + pair(2, 4) + ")", c[1] + "A line the repost lacks.\n"));
    write_file(dir.file("c2b.txt"), with_subject("c.rar (2/4)", c[1]));
    ProgramRun run = run_in_pty(dir.path, {"*.txt", "/s", "/c"}, {{"Ignore (Yes/No)? ", "y"}});
    const std::string failed = kWrongParts + "\n  Parts found: 1-3 of 4; missing 4; repeated 2.\n";
    EXPECT_NE(run.screen.find("Decoding \"c3.txt\" part 3 of 4.  Writing \"c.rar\"\n" + failed), std::string::npos)
        << run.screen;
    const std::string report = read_file(dir.file("ZEMA.REP"));
    EXPECT_NE(report.find("\nDecoding \"c3.txt\" part 3 of 4.\n  End   of file \"c.rar\".\n" + failed),
              std::string::npos)
        << report;
}

}  // namespace
