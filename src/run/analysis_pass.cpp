#include "run/analysis_pass.h"

#include <cerrno>
#include <deque>

#include "console/messages.h"
#include "console/open_guarded.h"
#include "console/prompts.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "run/run_frame.h"
#include "subject/catalog.h"
#include "subject/subject_line.h"

namespace {

// The directory prefix of every pattern, kept for the catalogue's entries.
std::deque<std::string> g_input_dirs;

void analyse_input(const char* name, const std::string& dir) {
    std::string target;
    uint16_t total = 0;
    uint16_t part = 0;
    if (analyse_subject(target, total, part) == 0) {
        show_message(START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  %s part %u of %u.", name, target.c_str(), part,
                     total);
    } else {
        show_message(START_OVERWRITE, END_LINE, 0, "Cannot find the part number from \"%s\".  Assuming one-part file.",
                     name);
        show_message(START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  %s part 1 of 1 assumed.", name, target.c_str());
        total = 1;
        part = 1;
    }
    catalog_add(name, target, total, part, &dir);
}

}  // namespace

void analysis_pass(const std::vector<std::string>& inputs) {
    catalog_clear();
    files_found = 0;
    FileIdSet seen;
    for (const std::string& pattern : inputs) {
        const std::string& dir = g_input_dirs.emplace_back(pattern_dir(pattern));
        for (const char* name : find_files(pattern)) {
            std::string path = dir + name;
            // The report file, in any letter case, is counted but never read.
            bool is_report = wildcard_match("ZEMA.REP", name);
            // A file's identity comes from the file opened, so that the same
            // file is known on every file system; one that cannot be opened
            // is known by its path.
            int open_error = 0;
            if (!is_report) {
                g_in = stream_open(path, "rt");
                if (!g_in) open_error = errno;
            }
            FileId id;
            bool known = g_in ? (id = g_in->id, true) : file_id(path, id);
            if (known && !seen.insert(id)) {
                stream_close(g_in);
                continue;
            }
            ++files_found;
            show_message(START_OVERWRITE, END_OPEN, 0, "Please wait.  Analyzing \"%s\"...", name);
            if (g_in) {
                analyse_input(name, dir);
                stream_close(g_in);
            } else if (!is_report) {
                errno = open_error;
                show_open_failure(path, "r");
                ++fatal_errors;
            }
            poll_escape();
        }
    }
    catalog_finish();
}
