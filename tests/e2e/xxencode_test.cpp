// The whole program with /e over xxencoded articles. Guards against an
// xxencoded line judged or decoded by other rules than the uuencoded line
// it stands for (every line case at every level, the same screen, report
// and files), a choice of alphabet that is not the target's first data
// line's, a decoded file that differs from what a real encoder (uuenview -x
// from Debian's uudeview) wrote, a signature line taken for data, and any
// change to a run of uuencoded articles that /e brings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/articles.h"
#include "support/program.h"

namespace {

// A line of an article: data (translated for xxencode) or other text (as it is).
struct Line {
    std::string text;
    bool data;
};

std::vector<Line> data_lines(const std::vector<std::string>& lines) {
    std::vector<Line> out;
    for (const std::string& l : lines) out.push_back({l, !(l.starts_with("begin ") || l == "end")});
    return out;
}

std::string join(const std::vector<Line>& lines, bool xx, const std::string& eol) {
    std::string text;
    for (const Line& l : lines) text += (l.data && xx ? xx_line(l.text) : l.text) + eol;
    return text;
}

std::map<std::string, std::string> folder(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), dir).string()] = read_file(e.path().string());
    files.erase("ZEMA.REP");
    return files;
}

struct LineCase {
    const char* what;
    std::vector<std::vector<Line>> parts;  // each an article's body after its headers
};

std::vector<LineCase> line_cases() {
    const std::string data = test_bytes(45 * 6 + 20, 31);
    const std::vector<std::string> uu = uu_lines("x.bin", data);  // begin, 6 full, 1 short, "`", end
    const auto lines = [&](size_t from, size_t to) { return data_lines(slice(uu, from, to)); };
    const auto cat = [](std::vector<Line> a, const std::vector<Line>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::string long_line = uu[3] + "Q";     // one character beyond its last group
    std::string lost = uu[3].substr(0, 60);  // one character lost
    std::string damaged = uu[3];
    damaged[20] = '\xff';  // stands for 0 in both alphabets
    std::string last_damaged = uu[3];
    last_damaged.back() = '\xff';  // the last character is never tested
    return {
        {"a whole file", {lines(0, 10)}},
        {"three parts cut in the data", {lines(0, 3), lines(3, 6), lines(6, 10)}},
        {"a line one character long", {cat(cat(lines(0, 3), {{long_line, true}}), lines(4, 10))}},
        {"a line one character short", {cat(cat(lines(0, 3), {{lost, true}}), lines(4, 10))}},
        {"a damaged line", {cat(cat(lines(0, 3), {{damaged, true}}), lines(4, 10))}},
        {"a damaged last character", {cat(cat(lines(0, 3), {{last_damaged, true}}), lines(4, 10))}},
        {"a short line among the full ones", {cat(cat(lines(0, 3), lines(7, 8)), lines(3, 10))}},
        {"data after the last line", {cat(lines(0, 8), lines(3, 4))}},
        {"no end line", {lines(0, 9)}},
        {"text among the data", {cat(cat(lines(0, 3), {{"a line of text", false}}), lines(3, 10))}},
        {"a zero line among the full ones", {cat(cat(lines(0, 3), lines(8, 9)), lines(3, 10))}},
        {"a zero line right after the begin line", {cat(cat(lines(0, 1), lines(8, 9)), lines(1, 10))}},
        // "--" would be an xxencoded line of one byte, and a last line there would fail the target.
        {"a signature after a part's data",
         {cat(lines(0, 4), {{"-- ", false}, {"Poster", false}}), cat({{"--", false}}, lines(4, 10))}},
    };
}

// Each case once uuencoded and once xxencoded with /e, strict, with /r1 and
// with /k: the same screen, report and files.
TEST(Xxencode, EveryLineCaseAsForUuencode) {
    for (const LineCase& c : line_cases()) {
        for (const std::vector<std::string>& level : std::vector<std::vector<std::string>>{{}, {"/r1"}, {"/k"}}) {
            SCOPED_TRACE(std::string(c.what) + (level.empty() ? "" : " " + level[0]));
            std::map<std::string, std::string> files[2];
            std::string screen[2];
            std::string report[2];
            for (bool xx : {false, true}) {
                ScratchDir dir;
                std::filesystem::create_directory(dir.file("errs"));
                // Names whose order says nothing of the part order.
                for (size_t k = 0; k < c.parts.size(); ++k) {
                    const std::string subject =
                        "x.bin (" + std::to_string(k + 1) + "/" + std::to_string(c.parts.size()) + ")";
                    std::string body = join(c.parts[k], xx, "\n");
                    body.pop_back();
                    write_file(dir.file("p" + std::to_string(c.parts.size() - k) + ".txt"),
                               "Subject: " + subject + "\n\n" + body + "\n");
                }
                std::vector<std::string> args{"*.txt", "errs"};
                args.insert(args.end(), level.begin(), level.end());
                if (xx) args.emplace_back("/e");
                ProgramRun run = run_batch(dir.path, args);
                EXPECT_EQ(run.exit_code, run.screen.find("error(s) occured.") != std::string::npos ? 2 : 0);
                screen[xx] = run.screen;
                report[xx] = mask_time(read_file(dir.file("ZEMA.REP")));
                files[xx] = folder(dir.path);
                for (auto& [name, content] : files[xx])
                    if (name.ends_with(".txt")) content = name;  // the articles differ by their alphabet
            }
            EXPECT_EQ(screen[1], screen[0]);
            EXPECT_EQ(report[1], report[0]);
            EXPECT_EQ(files[1], files[0]);
        }
    }
}

// The alphabet is the target's first data line's, once: an xxencoded target
// stays xxencoded however its later lines would look, and without /e an
// xxencoded article fails as any other text would.
TEST(Xxencode, FirstDataLineChoosesTheAlphabet) {
    const std::string data = test_bytes(45 * 3 + 10, 32);
    std::vector<std::string> uu = uu_lines("c.bin", data);
    const std::vector<std::string> xx = xx_lines("c.bin", data);
    ScratchDir dir;
    write_file(dir.file("a.txt"), article("c.bin (1/1)", xx));
    ProgramRun run = run_batch(dir.path, {"*.txt", "/e", "/n", "/c"});
    EXPECT_EQ(read_file(dir.file("c.bin")), data) << run.screen;
    // A uuencoded line in an xxencoded target is no data line of it.
    std::vector<std::string> mixed = xx;
    mixed[2] = uu[2];
    write_file(dir.file("a.txt"), article("c.bin (1/1)", mixed));
    std::filesystem::remove(dir.file("c.bin"));
    run = run_batch(dir.path, {"*.txt", "/e", "/n", "/c"});
    EXPECT_NE(run.screen.find("**ERROR** Extraneous uuencode text found at line #10"), std::string::npos) << run.screen;
    EXPECT_FALSE(file_exists_at(dir.file("c.bin")));
    // Without /e: the line after the begin line is no data line.
    write_file(dir.file("a.txt"), article("c.bin (1/1)", xx));
    run = run_batch(dir.path, {"*.txt", "/n", "/c"});
    EXPECT_NE(run.screen.find("**ERROR** Error at line #8"), std::string::npos) << run.screen;
}

// Files that uuenview -x encoded, of several sizes, split at line boundaries
// into parts under names in reverse order, with LF and CR LF line ends.
TEST(Xxencode, DecodesWhatARealEncoderWrote) {
    if (std::system("command -v uuenview >/dev/null 2>&1") != 0) {
        if (std::getenv("CI") != nullptr) FAIL() << "uuenview (Debian uudeview) is missing";
        GTEST_SKIP() << "uuenview (Debian uudeview) is not installed";
    }
    for (size_t size : {size_t{1}, size_t{45}, size_t{46}, size_t{4099}, size_t{300001}}) {
        for (const std::string eol : {"\n", "\r\n"}) {
            SCOPED_TRACE(std::to_string(size) + (eol.size() == 2 ? " CR LF" : " LF"));
            ScratchDir dir;
            const std::string data = test_bytes(size, static_cast<unsigned>(size));
            write_file(dir.file("in.bin"), data);
            const std::string command = "cd '" + dir.path + "' && uuenview -x in.bin > enc.xx 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0);
            std::vector<std::string> lines;
            std::string all = read_file(dir.file("enc.xx"));
            for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
                lines.push_back(all.substr(at, nl - at));
            std::filesystem::remove(dir.file("enc.xx"));
            std::filesystem::remove(dir.file("in.bin"));
            const size_t parts = lines.size() > 40 ? 3 : 1;
            const size_t per = (lines.size() + parts - 1) / parts;
            for (size_t k = 0; k < parts; ++k) {
                std::string text = "Subject: in.bin (" + std::to_string(k + 1) + "/" + std::to_string(parts) + ")" +
                                   eol + eol + "text above the data" + eol;
                for (const std::string& l : slice(lines, k * per, (k + 1) * per)) text += l + eol;
                write_file(dir.file("z" + std::to_string(parts - k) + ".txt"), text);
            }
            ProgramRun run = run_batch(dir.path, {"*.txt", "/e", "/b", "/n"});
            EXPECT_EQ(read_file(dir.file("in.bin")), data) << run.screen;
        }
    }
}

// /e changes nothing in a run over uuencoded articles, nor in one over a
// mailbox of discussion with signatures, whose "--" lines would be
// xxencoded lines of one byte; its xxencoded message is found and decoded.
TEST(Xxencode, ChangesNothingForUuencodedArticlesAndFindsMailboxMessages) {
    ScratchDir dir;
    const std::string data = test_bytes(2000, 33);
    const std::vector<std::string> uu = uu_lines("u.bin", data);
    write_file(dir.file("u1.txt"), article("u.bin (1/2)", slice(uu, 0, 20)));
    write_file(dir.file("u2.txt"), article("u.bin (2/2)", slice(uu, 20, 100)));
    write_file(dir.file("bad.txt"), article("v.bin (1/2)", slice(uu, 0, 20)));
    std::string screen[2];
    std::map<std::string, std::string> files[2];
    for (bool e : {false, true}) {
        ScratchDir run_dir;
        for (const char* name : {"u1.txt", "u2.txt", "bad.txt"})
            write_file(run_dir.file(name), read_file(dir.file(name)));
        std::vector<std::string> args{"*.txt", "/b"};
        if (e) args.emplace_back("/e");
        screen[e] = run_batch(run_dir.path, args).screen;
        files[e] = folder(run_dir.path);
    }
    EXPECT_EQ(screen[1], screen[0]);
    EXPECT_EQ(files[1], files[0]);

    // The mailbox as Python's mailbox module writes it.
    ScratchDir mdir;
    std::string command =
        "/usr/bin/python3 " ZEMA_SOURCE_DIR "/tests/tools/mailbox_of.py '" + mdir.file("news.mbox") + "'";
    for (int k = 1; k <= 3; ++k) {
        const std::string name = mdir.file("talk" + std::to_string(k));
        write_file(name, "From: poster" + std::to_string(k) + "@example.org\nSubject: talk " + std::to_string(k) +
                             "\n\nA few words.\n\n-- \nPoster " + std::to_string(k) + "\n--\n+\n");
        command += " '" + name + "'";
    }
    std::string xx_body;
    for (const std::string& l : xx_lines("u.bin", data)) xx_body += l + "\n";
    write_file(mdir.file("part"), "From: poster4@example.org\nSubject: u.bin (1/1)\n\n" + xx_body);
    command += " '" + mdir.file("part") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"talk1", "talk2", "talk3", "part"}) std::filesystem::remove(mdir.file(name));
    ProgramRun run = run_batch(mdir.path, {"news.mbox", "/m", "/e", "/b"});
    const std::string report = read_file(mdir.file("ZEMA.REP"));
    for (int k = 1; k <= 3; ++k)
        EXPECT_NE(report.find("File \"news.mbox:" + std::to_string(k) + "\":  no encoded data."), std::string::npos)
            << report;
    EXPECT_EQ(read_file(mdir.file("u.bin")), data) << run.screen;
}

}  // namespace
