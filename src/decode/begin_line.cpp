/*
 * Goes from a begin line to an open output. The name is cut out of the line, reduced to a safe one
 * in g_target_path, and opened as g_out with g_io_buffer behind it. The later steps and their
 * messages all read g_target_path, so it must be set before open_target_output is called.
 * close_output ends the sequence.
 */
#include "decode/begin_line.h"

#include "console/messages.h"
#include "console/open_guarded.h"
#include "platform/paths.h"
#include "platform/run_end.h"

std::string g_target_path;
char g_io_buffer[IO_BUFFER_SIZE];

namespace {

// The white space of formatted input in the C locale.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

size_t skip_blanks(std::string_view s, size_t i) {
    while (i < s.size() && is_blank(s[i])) ++i;
    return i;
}

}  // namespace

// Follows scanf's rules: "begin 644 a.txt" gives "a.txt", blanks after "begin" are optional, and
// the name stops at the next blank, so "my file" gives "my".
std::string begin_line_name(std::string_view line) {
    // The line is read as a C string would be: a NUL byte ends it.
    line = line.substr(0, line.find('\0'));
    if (!line.starts_with("begin")) return std::string();
    size_t i = skip_blanks(line, 5);
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
    // Only octal digits belong to the mode. In "begin 684 x" it ends after the 6, and the name
    // read is "84".
    size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '7') ++i;
    if (i == digits) return std::string();  // no mode: nothing more is read
    size_t start = skip_blanks(line, i);
    size_t end = start;
    while (end < line.size() && !is_blank(line[end])) ++end;
    return std::string(line.substr(start, end - start));
}

// The cast to unsigned char keeps bytes from 128 up, as in UTF-8 names, from comparing as negative
// and being replaced.
std::string safe_target_name(std::string_view name) {
    std::string safe(last_component(name));
    // A control byte in a file name is a trap for every script and terminal that meets the file later.
    for (char& c : safe)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
    return safe;
}

bool names_no_file(std::string_view name) { return name.empty() || name == "." || name == ".."; }

bool take_target_name(std::string_view as_read) {
    g_target_path = safe_target_name(as_read);
    if (g_target_path != as_read) {
        // A string_view need not end in a NUL, which "%s" relies on, so the name is copied first.
        const std::string shown(as_read);
        show_message(START_FRESH, END_OPEN, 1, "**WARNING** Invalid filename \"%s\" changed ", shown.c_str());
        show_message(START_APPEND, END_LINE, 1, "to \"%s\".", g_target_path.c_str());
    }
    return !names_no_file(g_target_path);
}

uint16_t open_target_output() {
    // g_target_path is also passed by address, so a name changed during the open is the one shown
    // below.
    if (open_guarded(g_target_path, "wb", g_out, 1, &g_target_path) != 0) return 1;
    stream_set_buffer(*g_out, g_io_buffer, sizeof g_io_buffer);
    show_message(START_APPEND, END_OPEN, 0, "  Writing \"%s\"", g_target_path.c_str());
    show_message(START_FRESH, END_REPORT_ONLY, 1, "  Begin of file \"%s\".", g_target_path.c_str());
    return 0;
}

uint16_t open_begin_line(std::string_view line, DecodeStatus& status) {
    // A line without a mode or name yields an empty name and fails here, before any file is
    // opened.
    if (!take_target_name(begin_line_name(line))) {
        show_message(START_FRESH, END_LINE, 1, "**ERROR** Cannot open \"%s\" for output!", g_target_path.c_str());
        status = DECODE_FAILED;
        return 1;
    }
    if (open_target_output() != 0) {
        status = DECODE_FAILED;
        return 1;
    }
    status = DECODE_OPENED;
    return 0;
}

void fail_disk_full() {
    show_message(START_FRESH, END_LINE, 1, "**ERROR** Cannot write to disk.  Disk maybe full.");
    end_run(1);
}

uint16_t close_output() {
    // Buffered bytes may reach the disk only at the close, so its result must be checked like that
    // of a write.
    if (stream_close(g_out) != 0) fail_disk_full();
    return 0;
}
