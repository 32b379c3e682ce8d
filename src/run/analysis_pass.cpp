#include "run/analysis_pass.h"

#include <deque>

#include "console/flags.h"
#include "console/messages.h"
#include "console/open_guarded.h"
#include "console/prompts.h"
#include "mbox/mailbox.h"
#include "mbox/mbox_reader.h"
#include "output/target_name.h"
#include "platform/arena.h"
#include "platform/create_ahead.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/read_ahead.h"
#include "run/formats.h"
#include "run/repeats.h"
#include "run/run_state.h"
#include "subject/catalog.h"

namespace {

// An input found by the search: its name in the directory of its pattern.
struct Found {
    const std::string* dir;
    const char* name;
};

// The directory prefix of every pattern, kept for the catalogue's entries.
std::deque<std::string> g_input_dirs;

// The decode pass will create outputs ahead: it has the threads to.
bool g_outputs_ahead = false;

// The report file, in any letter case, is counted but never read.
bool is_report(const char* name) { return wildcard_match("ZEMA.REP", name); }

// Files the article by its own headers when a format that is on reads them
// (its subject then plays no part); false when none takes it.
bool file_by_headers(const Article& article) {
    for (const Format* f : formats()) {
        if (!format_active(*f) || f->file_by_headers == nullptr) continue;
        stream_rewind(article.bytes, "rb");
        if (f->file_by_headers(article) == 0) return true;
    }
    return false;
}

// Keeps with the part just filed, when it may be its target's first, the
// name its data gives the output (its begin line's), from the first bytes
// the article was read with: the decode pass creates the output ahead under
// it, when it has the threads to.
void note_output_name(const Article& article) {
    CatalogNode* part = catalog_last_part();
    const Format& format = format_at(part->format);
    if (!g_outputs_ahead || format.output_name == nullptr || part->part_number > 1) return;
    stream_rewind(article.bytes, "rb");
    const std::string name =
        format.output_name(stream_peek(article.bytes, STREAM_FIRST_READ).substr(0, STREAM_FIRST_READ));
    if (name.empty()) return;
    part->output_name = keep_string(name);
    // A one-part target's output may be made already: its one article names it.
    if (part->part_number == 1 && part->part_total == 1) create_ahead_early(name_ahead(name));
}

// Files the article that article.bytes reads: by the first format that its
// scan stops at and that takes it, else by the first format of all.
void analyse_by_lines(const Article& article) {
    stream_rewind(article.bytes, "rt");
    const SubjectParts subject = read_subject_parts(article.bytes);
    std::string line;
    const Format* found = find_data_start(article, line);
    if (found == nullptr || found->file_article(article, subject, line) != 0)
        formats()[0]->file_article(article, subject, std::string_view());
    note_output_name(article);
}

// A stream over a message of the mailbox at `path`: over its bytes when the
// reader holds them, else over its range of the file.
StreamSlot open_message(const std::string& path, const MboxMessage& m, FileId id, const char* mode) {
    if (m.bytes) return stream_from_read(-1, id, m.offset, m.length, m.bytes, m.length, mode);
    return stream_open_range(path, m.offset, m.length, mode);
}

// Analyses every message of the mailbox file `raw` reads, each as an article
// of its own named after the file and its number; those without encoded data
// are counted and passed over.
void analyse_mailbox(Stream& raw, const std::string& path, const char* name, const std::string& dir) {
    MboxReader reader;
    mbox_open(reader, raw);
    MboxMessage m;
    while (mbox_next_message(reader, m)) {
        const std::string shown = message_name(name, m.number);
        ++files_found;
        show_message(START_OVERWRITE, END_OPEN, 0, "Please wait.  Analyzing \"%s\"...", shown.c_str());
        g_in = open_message(path, m, raw.id(), "rb");
        MessagePlace place{name, m.offset, m.length};
        if (!g_in) {
            show_open_failure(dir + shown, "r");
            ++fatal_errors;
        } else if (!file_by_headers(Article{shown.c_str(), &dir, &place, *g_in, false})) {
            // A message filed by its headers carries encoded data; any other is looked at line by line.
            stream_rewind(*g_in, "rb");
            if (carries_encoded_data(*g_in, true)) {
                analyse_by_lines(Article{keep_string(shown), &dir, &place, *g_in});
            } else {
                show_message(START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  no encoded data.", shown.c_str());
            }
        }
        stream_close(g_in);
        poll_escape();
    }
}

// With /m: true when what g_in reads begins as a mailbox does.
bool is_mailbox(Stream& in) { return (g_options & OPT_MBOX) != 0 && is_mbox_start(stream_peek(in, 5)); }

// Every input of every pattern, in argument order, each pattern's in name
// order. Tells the read-ahead whether one may lead into the current folder,
// where the run makes its files: a file made there is then watched.
std::vector<Found> search_all(const std::vector<std::string>& inputs) {
    std::vector<Found> found;
    bool links = false;
    bool here = false;
    FileId current{};
    const bool current_known = file_id(".", current);
    for (const std::string& pattern : inputs) {
        std::string dir = pattern_dir(pattern);
        if (g_input_dirs.empty() || g_input_dirs.back() != dir) g_input_dirs.push_back(std::move(dir));
        std::vector<const char*> names = find_files(pattern, &links);
        FileId id{};
        if (!names.empty() && !here) {
            const std::string& d = g_input_dirs.back();
            here = !current_known || !file_id(d.empty() ? "." : d, id) || id == current;
        }
        for (const char* name : names) found.push_back({&g_input_dirs.back(), name});
    }
    read_ahead_inputs_reach_here(links || here);
    return found;
}

}  // namespace

void analysis_pass(const std::vector<std::string>& inputs) {
    for (const Format* f : formats())
        if (format_active(*f) && f->start_run != nullptr) f->start_run();
    catalog_clear();
    files_found = 0;
    g_outputs_ahead = run_threads() > 1;
    FileIdSet seen;
    // Nothing is shown before the first input, so the search may run first
    // and the workers read ahead across patterns.
    std::vector<Found> found = search_all(inputs);
    read_ahead_start(
        found.size(),
        [&found](size_t i) { return is_report(found[i].name) ? std::string() : *found[i].dir + found[i].name; },
        ReadAmount::Head);
    for (size_t i = 0; i < found.size(); ++i) {
        const auto& [dir, name] = found[i];
        std::string path = *dir + name;
        // A file's identity comes from the file opened, so that the same file
        // is known on every file system; one that cannot be opened is known
        // by its path.
        if (!is_report(name)) g_in = read_ahead_open(i, "rb");
        FileId id;
        bool known = g_in ? (id = g_in->id(), true) : file_id(path, id);
        if (known && !seen.insert(id)) {
            stream_close(g_in);
            read_ahead_release(i + 1);
            continue;
        }
        if (g_in && is_mailbox(*g_in)) {
            // Its messages are counted, not the file.
            StreamSlot raw = std::move(g_in);
            analyse_mailbox(*raw, path, name, *dir);
            read_ahead_release(i + 1);
            continue;
        }
        ++files_found;
        show_message(START_OVERWRITE, END_OPEN, 0, "Please wait.  Analyzing \"%s\"...", name);
        if (g_in) {
            const Article article{name, dir, nullptr, *g_in};
            if (!file_by_headers(article)) analyse_by_lines(article);
            stream_close(g_in);
        } else if (!is_report(name)) {
            show_open_failure(path, "r");
            ++fatal_errors;
        }
        read_ahead_release(i + 1);
        poll_escape();
    }
    read_ahead_start(0, nullptr, ReadAmount::Head);
    catalog_finish();
    if ((g_options & OPT_SMART) != 0) pass_over_repeats();
    for (const Format* f : formats())
        if (format_active(*f) && f->finish_analysis != nullptr) f->finish_analysis();
}
