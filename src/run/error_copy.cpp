#include "run/error_copy.h"

#include <string>
#include <unordered_map>

#include "console/messages.h"
#include "console/open_guarded.h"
#include "console/prompts.h"
#include "format/format.h"
#include "output/output_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "run/options.h"
#include "run/run_state.h"

namespace {

// The articles offered for copying so far, by the path they are shown by,
// and whether the copy was made: an article that carries several failed
// targets (MIME attachments) is offered once.
std::unordered_map<std::string, bool> g_offered;

bool g_error_dir_tested = false;  // whether the directory was looked for

// Asks once for the error directory; false when no copies are to be made.
bool ask_error_dir() {
    before_asking();
    show_message(START_FRESH, END_OPEN, 0, "Please enter Error Directory (ESC for no copy): ");
    std::string typed;
    uint16_t confirmed = (g_options & OPT_BATCH) != 0 ? 0 : edit_line(typed, 80);
    show_message(START_APPEND, END_LINE, 0, "%s", "");
    if (confirmed == 0) {
        g_error_copies = ErrorCopies::None;
        return false;
    }
    g_error_dir = make_dir_prefix(typed);
    g_error_dir_len = g_error_dir.size();
    g_error_copies = ErrorCopies::ToErrorDir;
    return true;
}

// Creates the error directory when nothing stands there at the first copy
// of the run, so that a folder named for the copies need not be made first.
// A directory that cannot be made fails every copy, each with its reason.
void make_error_dir() {
    if (g_error_dir_tested) return;
    g_error_dir_tested = true;
    g_error_dir.resize(g_error_dir_len);
    if (g_error_dir.empty() || !make_missing_folder(g_error_dir)) return;
    show_message(START_FRESH, END_LINE, 1, "Error directory \"%s\" created.", g_error_dir.c_str());
}

void show_part_line(const CatalogNode& part, const CatalogTarget& target) {
    show_message_keeping_lf(format_of(target).named_by_subject ? 2 : 0, START_FRESH, END_OPEN, 1,
                            "  File \"%s\": \"%s\" part %u of %u", part.input_name, target.target_name,
                            part.part_number, part.part_total);
}

void copy_part(const CatalogNode& part, const CatalogTarget& target, size_t index) {
    g_error_dir.resize(g_error_dir_len);
    g_error_dir += part.input_name;
    auto [offered, first] = g_offered.try_emplace(input_shown(part), false);
    if (!first) {
        // Offered before: nothing more to say when that copy was declined or failed.
        if (offered->second) {
            show_part_line(part, target);
            show_message(START_APPEND, END_LINE, 1, "  -> Already in \"%s\"", g_error_dir.c_str());
        }
        return;
    }
    // The error directory may be the input directory: never copy a file onto
    // itself (a message of a mailbox never is its own copy).
    if (catalog_message(part) == nullptr && same_file(g_error_dir, input_path(part))) {
        show_part_line(part, target);
        show_message(START_APPEND, END_LINE, 1, "  -> Already in \"%s\"", g_error_dir.c_str());
        offered->second = true;
        g_articles_in_error_dir = true;
        return;
    }
    if (open_guarded(g_error_dir, "wb", g_out, 1, nullptr) != 0) return;
    if (open_article(index, input_shown(part), "rb", g_in) != 0) {
        if (stream_close(g_out) != 0) fail_disk_full();
        return;
    }
    show_part_line(part, target);
    for (;;) {
        size_t got = stream_read(*g_in, g_io_buffer, sizeof g_io_buffer);
        if (got == 0) break;
        if (!stream_write(*g_out, g_io_buffer, got)) fail_disk_full();
    }
    // The note follows only a copy that reached the disk.
    if (stream_close(g_out) != 0) fail_disk_full();
    stream_close(g_in);
    show_message(START_APPEND, END_LINE, 1, "  -> Copied to \"%s\"", g_error_dir.c_str());
    offered->second = true;
    g_articles_in_error_dir = true;
}

}  // namespace

void copy_to_error_dir(const CatalogTarget& target, size_t first_index) {
    if (g_error_copies == ErrorCopies::None) return;
    if (g_error_copies == ErrorCopies::Ask && !ask_error_dir()) return;
    make_error_dir();
    size_t index = first_index;
    for (const CatalogNode* part = target.next_part; part != nullptr; part = part->next_part, ++index) {
        copy_part(*part, target, index);
        poll_escape();
    }
}
