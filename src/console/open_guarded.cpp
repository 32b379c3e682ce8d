/*
 * Opens files for the run and turns each failure into a message. open_guarded tries the open first
 * and asks only when a write meets an existing file; then Yes deletes it and a new name replaces
 * the old, both leading back to the open, while No ends the loop. open_article takes its stream
 * from the read-ahead plan and shares the failure message.
 */
#include "console/open_guarded.h"

#include <cerrno>

#include "console/messages.h"
#include "console/prompts.h"
#include "platform/files.h"
#include "platform/read_ahead.h"

uint16_t open_guarded(const std::string& path, const char* mode, StreamSlot& slot, uint16_t decline_result,
                      std::string* change_name, bool recorded) {
    bool write = mode[0] == 'w';
    std::string current = path;
    slot.reset();
    for (;;) {
        // A write creates the file with O_EXCL and O_NOFOLLOW, so the existence
        // test and the open are one step: nothing that appears in between,
        // and no link, is ever written through.
        slot = recorded ? stream_open_recorded(current, mode) : stream_open(current, mode);
        if (slot) return 0;
        // Saved at once, because the calls that follow may change errno.
        const int error = errno;
        if (!write || error != EEXIST || !file_exists(current)) return show_open_failure(current, mode, error);
        char answer;
        before_asking();
        if (change_name != nullptr) {
            show_message(START_FRESH, END_OPEN, 0, "File \"%s\" exists.  Replace (Yes/No/Change Name)? ",
                         current.c_str());
            answer = read_answer("YNC");
        } else {
            show_message(START_FRESH, END_OPEN, 0, "File \"%s\" exists.  Replace (Yes/No)? ", current.c_str());
            answer = read_answer("YN");
        }
        if (answer == 'C') {
            show_message(START_FRESH, END_OPEN, 0, "Please type in the new name: ");
            // On ESC `current` stays as it was, so the loop tries the same name and, if the file
            // still exists, asks again.
            if (edit_line(*change_name, 80) == 1) {
                current = *change_name;
                // edit_line echoes no newline on Enter; this empty message ends the line.
                show_message(START_APPEND, END_LINE, 0, "%s", "");
            }
        } else if (answer == 'Y') {
            delete_file(current);
        } else {
            return decline_result;
        }
    }
}

uint16_t open_article(size_t index, const std::string& path, const char* mode, StreamSlot& slot) {
    slot = read_ahead_open(index, mode);
    return slot ? 0 : show_open_failure(path, mode);
}

uint16_t show_open_failure(const std::string& path, const char* mode, int error) {
    const bool write = mode[0] == 'w';
    show_message(START_FRESH, END_LINE, 1,
                 write ? "**ERROR** Cannot open \"%s\" for output!" : "**ERROR** Cannot open \"%s\" for input!",
                 path.c_str());
    if (write && error != 0) show_message(START_FRESH, END_LINE, 1, "  %s.", system_reason(error).c_str());
    return 1;
}
