#include "run/analysis_pass.h"

#include <set>
#include <utility>

#include "console/messages.h"
#include "console/open_guarded.h"
#include "console/prompts.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "run/run_frame.h"
#include "subject/catalog.h"
#include "subject/subject_line.h"

std::string g_input_dir;

namespace {

void analyse_input(const std::string& name) {
    if (open_guarded(g_input_dir + name, "rt", g_in, 1, nullptr) != 0) {
        ++fatal_errors;
        return;
    }
    std::string target;
    uint16_t total = 0;
    uint16_t part = 0;
    if (analyse_subject(target, total, part) == 0) {
        show_message(START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  %s part %u of %u.", name.c_str(), target.c_str(),
                     part, total);
    } else {
        show_message(START_OVERWRITE, END_LINE, 0, "Cannot find the part number from \"%s\".  Assuming one-part file.",
                     name.c_str());
        show_message(START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  %s part 1 of 1 assumed.", name.c_str(),
                     target.c_str());
        total = 1;
        part = 1;
    }
    catalog_add(name, std::move(target), total, part, g_input_dir);
    stream_close(g_in);
}

}  // namespace

void analysis_pass(const std::vector<std::string>& inputs) {
    catalog_clear();
    files_found = 0;
    std::set<FileId> seen;
    std::vector<FileId> ids;
    for (const std::string& pattern : inputs) {
        g_input_dir = pattern_dir(pattern);
        std::vector<std::string> names = find_files(pattern, &ids);
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            if (!seen.insert(ids[i]).second) continue;
            ++files_found;
            show_message(START_OVERWRITE, END_OPEN, 0, "Please wait.  Analyzing \"%s\"...", name.c_str());
            // The report file, in any letter case, is counted but never read.
            if (!wildcard_match("ZEMA.REP", name)) analyse_input(name);
            poll_escape();
        }
    }
}
