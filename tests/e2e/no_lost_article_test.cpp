// No article is ever lost. For many seeded random folders of articles (whole,
// missing, repeated, extra and damaged parts, names in any order, CR LF and
// LF, Ctrl-Z endings, long header lines, no Subject, stray binary files) and
// random switch sets, the real program runs without a terminal; afterwards
// every article must still be there, unchanged, unless /d removed it after
// its target was decoded; every decoded file must equal its source; the
// articles of every failed target must be in the error folder (unless /c or
// no folder was given); the report must name every input; the summary must
// count the failed targets; and nothing else may have appeared. With /s a
// repeated part's second copy is passed over: it stays, and its target decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <sys/stat.h>

#include "support/articles.h"
#include "support/program.h"

namespace {

enum class Damage {
    None,
    MissingPart,
    RepeatedPart,
    ExtraPart,
    TruncatedLine,
    GarbageLine,
    NoEnd,
    NoSubject,
    OutputTaken
};

const char* const kDamageNames[] = {"none",         "missing part", "repeated part", "extra part",  "truncated line",
                                    "garbage line", "no end line",  "no subject",    "output taken"};

struct Article {
    std::string file;     // its name in the input folder
    std::string content;  // its bytes
    bool decodes;         // the target it is filed under succeeds
    int target = -1;      // the number of its target; -1 for a stray file
    bool repeat = false;  // one of two equal copies of a part
    bool passed = false;  // passed over as the same as an article filed before it (/s)
};

struct Source {
    std::string name;       // the begin line's name
    std::string data;       // the file it carries
    bool decodes;           // its output must equal `data`
    std::string taken;      // what stood at `name` before the run, or empty
    bool repeated = false;  // one of its parts is there twice, byte for byte
};

struct Folder {
    std::vector<Article> articles;
    std::vector<Source> sources;
    unsigned failed_targets = 0;
    std::string description;
};

// How one article is written out.
struct Style {
    bool crlf = false;
    bool ctrl_z = false;   // a byte 26 after the last line, with text behind it
    size_t long_line = 0;  // length of an extra header line, 0 for none
    bool subject = true;
};

using Rng = std::mt19937;

size_t pick(Rng& rng, size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); }
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

std::string build_article(const std::string& subject, const std::vector<std::string>& body, const Style& style) {
    std::vector<std::string> lines{"From: tester@example.org"};
    if (style.long_line > 0) lines.push_back("X-Long: " + std::string(style.long_line - 8, 'x'));
    if (style.subject) lines.push_back("Subject: " + subject);
    lines.insert(lines.end(), {"Message-ID: <1@example.org>", "", "Some text above the data."});
    lines.insert(lines.end(), body.begin(), body.end());
    std::string text;
    for (const std::string& line : lines) text += line + (style.crlf ? "\r\n" : "\n");
    if (style.ctrl_z) text += "\032text after the end of the file\n";
    return text;
}

Style random_style(Rng& rng) {
    Style s;
    s.crlf = chance(rng, 0.3);
    s.ctrl_z = chance(rng, 0.25);
    // Pieces of 199 characters, the last one at least 100 long: no piece of
    // such a line can pass for a data line at any level of checking.
    if (chance(rng, 0.25)) s.long_line = 199 * pick(rng, 1, 4) + pick(rng, 100, 190);
    return s;
}

std::string random_file_name(Rng& rng, std::set<std::string>& used) {
    static const char* const kExt[] = {".txt", ".TXT", ".Txt"};
    for (;;) {
        std::string name = "n" + std::to_string(pick(rng, 10000, 99999)) + kExt[pick(rng, 0, 2)];
        std::string folded = name;
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (used.insert(folded).second) return name;
    }
}

// Adds one target: its data, split into parts of at least three full data
// lines each, the articles written in random styles, then at most one damage.
void add_target(Folder& folder, Rng& rng, size_t index, std::set<std::string>& used) {
    const size_t mine = folder.articles.size();  // this target's articles start here
    const size_t n = pick(rng, 1, 4);
    const size_t full = 3 * n + pick(rng, 0, 6);
    Source src{"out" + std::to_string(index) + ".bin",
               test_bytes(45 * full + pick(rng, 0, 44), static_cast<unsigned>(rng())), true, ""};
    std::vector<std::string> lines = uu_lines(src.name, src.data);  // begin, full lines, [short], "`", "end"

    std::vector<size_t> sizes(n, 3);
    for (size_t extra = full - 3 * n; extra > 0; --extra) ++sizes[pick(rng, 0, n - 1)];
    std::vector<std::vector<std::string>> bodies(n);
    size_t at = 1;
    for (size_t k = 0; k < n; ++k) {
        if (k == 0) bodies[k].push_back(lines[0]);
        for (size_t i = 0; i < sizes[k]; ++i) bodies[k].push_back(lines[at++]);
    }
    bodies[n - 1].insert(bodies[n - 1].end(), lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end());
    if (chance(rng, 0.2)) bodies[n - 1].push_back("-- a signature after the end line");

    const std::string word = "file" + std::to_string(index) + ".dat";
    auto subject = [&](size_t k, size_t total) {
        std::string nums = std::to_string(k) + "/" + std::to_string(total);
        switch (pick(rng, 0, 2)) {
            case 0: return word + " (" + nums + ")";
            case 1: return "REPOST: " + word + " [" + nums + "]";
            default: return word + " part " + std::to_string(k) + " of " + std::to_string(total);
        }
    };

    Damage damage = Damage::None;
    if (chance(rng, 0.45)) damage = static_cast<Damage>(pick(rng, 1, 8));
    if (damage == Damage::MissingPart && n == 1) damage = Damage::None;
    const size_t p = pick(rng, 0, n - 1);  // the part the damage strikes
    // Full lines of part p sit at [first, first + sizes[p]) in its body. A
    // damaged line is found only between two full lines of the same part:
    // before a part's first data line (headers may stand there) and after its
    // last one (a signature may) the rules pass it over.
    const size_t first = p == 0 ? 1 : 0;
    const size_t line = first + pick(rng, 1, sizes[p] - 2);
    if (damage == Damage::TruncatedLine) bodies[p][line].resize(50);
    if (damage == Damage::GarbageLine)
        bodies[p].insert(bodies[p].begin() + static_cast<std::ptrdiff_t>(line), "This line is damage.");
    if (damage == Damage::NoEnd) bodies[n - 1].erase(std::find(bodies[n - 1].begin(), bodies[n - 1].end(), "end"));
    if (damage == Damage::OutputTaken) src.taken = "an older " + src.name;

    for (size_t k = 0; k < n; ++k) {
        if (damage == Damage::MissingPart && k == p) continue;
        Style style = random_style(rng);
        style.subject = !(damage == Damage::NoSubject && k == p);
        std::string content = build_article(subject(k + 1, n), bodies[k], style);
        const bool repeat = damage == Damage::RepeatedPart && k == p;
        folder.articles.push_back({random_file_name(rng, used), content, true, static_cast<int>(index), repeat});
        if (repeat) {
            folder.articles.push_back({random_file_name(rng, used), content, true, static_cast<int>(index), true});
            src.repeated = true;
        }
    }
    if (damage == Damage::ExtraPart)
        folder.articles.push_back({random_file_name(rng, used),
                                   build_article(subject(n + 1, n), {"Just some text."}, random_style(rng)), true,
                                   static_cast<int>(index)});

    // A subjectless part of a one-part target is a target of its own that succeeds.
    bool fails = damage != Damage::None && !(damage == Damage::NoSubject && n == 1);
    if (fails) {
        src.decodes = false;
        for (size_t i = mine; i < folder.articles.size(); ++i) folder.articles[i].decodes = false;
        folder.failed_targets += damage == Damage::NoSubject ? 2 : 1;
    }
    folder.sources.push_back(src);
    folder.description += "  " + word + ": " + std::to_string(n) + " parts, " + std::to_string(src.data.size()) +
                          " bytes, damage: " + kDamageNames[static_cast<int>(damage)] + "\n";
}

Folder make_folder(Rng& rng) {
    Folder folder;
    std::set<std::string> used;
    const size_t targets = pick(rng, 1, 6);
    for (size_t i = 0; i < targets; ++i) add_target(folder, rng, i, used);
    for (size_t j = pick(rng, 0, 2); j > 0; --j) {
        std::string junk = chance(rng, 0.5) ? test_bytes(pick(rng, 1, 3000), static_cast<unsigned>(rng()))
                                            : std::string("A letter without a subject.\r\nBye.\n");
        folder.articles.push_back({random_file_name(rng, used), junk, false});
        ++folder.failed_targets;
        folder.description += "  a stray file without a subject\n";
    }
    std::shuffle(folder.articles.begin(), folder.articles.end(), rng);
    return folder;
}

struct Switches {
    std::vector<std::string> args;
    bool delete_inputs = false, keep_partial = false, no_report = false, no_copy = false, smart = false;
    std::string input_dir;  // "" or "in/"
    std::string folder;     // the error folder argument: none, "errs", or the input folder itself
};

Switches random_switches(Rng& rng) {
    Switches s;
    s.input_dir = chance(rng, 0.5) ? "in/" : "";
    std::vector<std::string> flags;
    for (const char* f : {"/b", "/c", "/d", "/k", "/n", "/s"})
        if (chance(rng, 0.35)) flags.push_back(chance(rng, 0.5) ? f : std::string("-") + (f + 1));
    if (size_t r = pick(rng, 0, 2); r > 0) flags.push_back(r == 1 ? "/r1" : "/r2");
    for (const std::string& f : flags) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[1])));
        s.delete_inputs |= c == 'd';
        s.keep_partial |= c == 'k';
        s.no_report |= c == 'n';
        s.no_copy |= c == 'c';
        s.smart |= c == 's';
    }
    if (chance(rng, 0.7))
        s.folder = "errs";
    else if (chance(rng, 0.5))
        s.folder = s.input_dir.empty() ? "." : "in";
    std::vector<std::string> plain{s.input_dir + "*.txt"};
    if (!s.folder.empty()) plain.push_back(s.folder);
    // Switches stand anywhere; the plain arguments keep their order.
    s.args = flags;
    size_t where = pick(rng, 0, s.args.size());
    s.args.insert(s.args.begin() + static_cast<std::ptrdiff_t>(where), plain[0]);
    if (!s.folder.empty())
        s.args.insert(s.args.begin() + static_cast<std::ptrdiff_t>(pick(rng, where + 1, s.args.size())), plain[1]);
    return s;
}

// With /s the second copy of a repeated part (in the search's order, which
// is the names' here) is passed over, and its target decodes.
void pass_over_repeats(Folder& folder) {
    for (size_t t = 0; t < folder.sources.size(); ++t) {
        Source& src = folder.sources[t];
        if (!src.repeated) continue;
        src.decodes = true;
        --folder.failed_targets;
        Article* later = nullptr;
        for (Article& a : folder.articles) {
            if (a.target != static_cast<int>(t)) continue;
            a.decodes = true;
            if (a.repeat && (later == nullptr || a.file > later->file)) later = &a;
        }
        later->decodes = false;
        later->passed = true;
    }
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

void check_one_folder(unsigned seed) {
    Rng rng(seed);
    Folder folder = make_folder(rng);
    Switches sw = random_switches(rng);
    if (sw.smart) pass_over_repeats(folder);
    std::string args_text;
    for (const std::string& a : sw.args) args_text += " " + a;
    SCOPED_TRACE("seed " + std::to_string(seed) + ": zema" + args_text + "\n" + folder.description);

    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0777), 0);
    if (sw.folder == "errs") {
        ASSERT_EQ(::mkdir(dir.file("errs").c_str(), 0777), 0);
    }
    for (const Article& a : folder.articles) write_file(dir.file(sw.input_dir + a.file), a.content);
    for (const Source& s : folder.sources)
        if (!s.taken.empty()) write_file(dir.file(s.name), s.taken);

    ProgramRun run = run_batch(dir.path, sw.args);
    ASSERT_EQ(run.exit_code, folder.failed_targets > 0 ? 2 : 0) << run.screen;

    // Into the input folder itself nothing is copied: every article is already there.
    const bool copies = !sw.folder.empty() && !sw.no_copy;
    std::string summary;
    if (folder.failed_targets > 0)
        summary = std::to_string(folder.failed_targets) + " error(s) occured." +
                  (copies ? "  Files with errors are in \"" + sw.folder + "/\"." : "");
    else
        summary = "ZEMA finished " + std::to_string(folder.articles.size()) + " files successfully.";
    EXPECT_TRUE(run.screen.ends_with(summary + "\n")) << "expected " << summary << "\n" << run.screen;

    for (const Article& a : folder.articles) {
        std::string path = dir.file(sw.input_dir + a.file);
        if (a.decodes && sw.delete_inputs)
            EXPECT_FALSE(file_exists_at(path)) << a.file << " should be deleted";
        else
            EXPECT_EQ(read_file(path), a.content) << a.file << " changed or lost";
    }
    for (const Source& s : folder.sources) {
        std::string path = dir.file(s.name);
        if (s.decodes) {
            EXPECT_EQ(read_file(path), s.data) << s.name;
        } else if (!s.taken.empty()) {
            EXPECT_EQ(read_file(path), s.taken) << s.name << " was written over";
        } else if (sw.keep_partial && file_exists_at(path)) {
            EXPECT_EQ(s.data.compare(0, read_file(path).size(), read_file(path)), 0) << s.name << " is no prefix";
        } else {
            EXPECT_FALSE(file_exists_at(path)) << s.name << " left behind";
        }
    }

    std::set<std::string> expected_copies;
    if (copies && sw.folder == "errs")
        for (const Article& a : folder.articles)
            if (!a.decodes && !a.passed) {
                expected_copies.insert(a.file);
                EXPECT_EQ(read_file(dir.file("errs/" + a.file)), a.content) << a.file;
            }
    if (sw.folder == "errs") {
        EXPECT_EQ(names_in(dir.file("errs")), expected_copies);
    }

    if (!sw.no_report) {
        std::string report = read_file(dir.file("ZEMA.REP"));
        for (const Article& a : folder.articles)
            EXPECT_NE(report.find("\nFile \"" + a.file + "\":  "), std::string::npos) << a.file << " not in the report";
        EXPECT_TRUE(report.ends_with("\n" + summary)) << report;
    } else {
        EXPECT_FALSE(file_exists_at(dir.file("ZEMA.REP")));
    }

    // Nothing else appeared: only the articles, the outputs, the report and the two folders.
    std::set<std::string> allowed{"in", "errs", "ZEMA.REP"};
    for (const Source& s : folder.sources) allowed.insert(s.name);
    if (sw.input_dir.empty())
        for (const Article& a : folder.articles) allowed.insert(a.file);
    for (const std::string& name : names_in(dir.path)) EXPECT_TRUE(allowed.count(name) == 1) << "stray file " << name;
    if (!sw.input_dir.empty()) {
        for (const std::string& name : names_in(dir.file("in"))) {
            EXPECT_TRUE(std::any_of(folder.articles.begin(), folder.articles.end(),
                                    [&](const Article& a) { return a.file == name; }))
                << "stray file in/" << name;
        }
    }
}

constexpr unsigned kFoldersPerCase = 40;

class NoLostArticle : public ::testing::TestWithParam<unsigned> {};

TEST_P(NoLostArticle, RandomFoldersAndSwitches) {
    for (unsigned i = 0; i < kFoldersPerCase; ++i) {
        check_one_folder(GetParam() * kFoldersPerCase + i);
        if (HasFailure()) break;  // the first failing seed tells enough
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, NoLostArticle, ::testing::Range(0u, 12u));

}  // namespace
