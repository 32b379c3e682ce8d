#include "output/output_file.h"

#include <algorithm>

#include "console/flags.h"
#include "console/messages.h"
#include "console/open_guarded.h"
#include "output/target_name.h"
#include "platform/files.h"
#include "platform/made_files.h"
#include "platform/run_end.h"

std::string g_target_path;
char g_io_buffer[IO_BUFFER_SIZE];
std::vector<std::string> g_target_files;

namespace {

size_t g_target_index = 0;          // the target's file among those created ahead
std::vector<size_t> g_target_kept;  // of g_target_files, those that stay

constexpr uint16_t kDeclined = 2;  // open_guarded's result when the existing file stays

// A name as read, for a message: a NUL in it (a BinHex header's name may
// hold one) would end the text, so it is shown as '?', as the other control
// bytes are.
std::string shown(std::string_view as_read) {
    std::string text(as_read);
    for (char& c : text)
        if (c == '\0') c = '?';
    return text;
}

}  // namespace

void start_target_files(size_t index) {
    g_target_index = index;
    g_target_files.clear();
    g_target_kept.clear();
    made_files_forget();
}

void keep_target_file() {
    if (g_target_files.empty()) return;
    g_target_kept.push_back(g_target_files.size() - 1);
    made_files_forget_last();
}

bool target_file_kept(size_t index) {
    return std::find(g_target_kept.begin(), g_target_kept.end(), index) != g_target_kept.end();
}

void end_target_files(bool failed) {
    // A close that fails ends the run, so no input is deleted unless its output is on disk.
    if (g_out) close_output();
    if (failed && (g_options & OPT_KEEP_PARTIAL) == 0)
        for (size_t i = 0; i < g_target_files.size(); ++i)
            if (!target_file_kept(i)) delete_file(g_target_files[i]);
    made_files_forget();
}

void remove_unfinished_outputs() {
    stream_close(g_out);
    made_files_remove();
}

bool take_target_name(std::string_view as_read) {
    g_target_path = safe_target_name(as_read);
    // "dir/a.txt" becomes "a.txt" and warns; "a.txt" passes silently.
    if (g_target_path != as_read) {
        show_message(START_FRESH, END_OPEN, 1, "**WARNING** Invalid filename \"%s\" changed ", shown(as_read).c_str());
        show_message(START_APPEND, END_LINE, 1, "to \"%s\".", g_target_path.c_str());
    }
    return !names_no_file(g_target_path);
}

uint16_t open_target_output() {
    // Unless /k, a file of the target stands recorded among those an early
    // end removes as soon as it is the target's, a signal's end too.
    const bool recorded = (g_options & OPT_KEEP_PARTIAL) == 0;
    g_out = stream_take_ahead(g_target_index, g_target_path, "wb", recorded);
    if (!g_out) {
        const uint16_t result = open_guarded(g_target_path, "wb", g_out, kDeclined, &g_target_path, recorded);
        // The report tells why the target failed: the question never reaches it.
        if (result == kDeclined)
            show_message(START_FRESH, END_REPORT_ONLY, 1, "  File \"%s\" exists and was not replaced.",
                         g_target_path.c_str());
        if (result != 0) return 1;
    }
    g_target_files.push_back(g_target_path);
    stream_set_buffer(*g_out, g_io_buffer, sizeof g_io_buffer);
    show_message(START_APPEND, END_OPEN, 0, "  Writing \"%s\"", g_target_path.c_str());
    show_message(START_FRESH, END_REPORT_ONLY, 1, "  Begin of file \"%s\".", g_target_path.c_str());
    return 0;
}

uint16_t open_named_output(std::string_view as_read, const InvalidName& invalid) {
    if (!take_target_name(as_read)) {
        // For "dir/.." the message names either "dir/.." or the reduced "..".
        show_error(invalid.format, (invalid.as_read ? shown(as_read) : g_target_path).c_str());
        return 1;
    }
    return open_target_output();
}

void show_end_of_file() {
    show_message(START_FRESH, END_REPORT_ONLY, 1, "  End   of file \"%s\".", g_target_path.c_str());
}

void fail_disk_full() {
    show_error("**ERROR** Cannot write to disk.  Disk maybe full.");
    end_run(1);
}

uint16_t close_output() {
    // Buffered data may reach the disk only now, so a full disk can first show here.
    if (stream_close(g_out) != 0) fail_disk_full();
    return 0;
}

void discard_output() {
    close_output();
    delete_file(g_target_path);
    // It is the last file the target made, and not one that stays.
    if (!g_target_files.empty() && g_target_files.back() == g_target_path) {
        g_target_files.pop_back();
        made_files_forget_last();
    }
}
