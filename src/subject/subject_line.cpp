#include "subject/subject_line.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/messages.h"
#include "platform/stream.h"
#include "subject/tokenizer.h"

uint16_t g_noname_counter = 1;

namespace {

char g_line_buffer[220];
char g_token_buffer[220];

constexpr size_t LINE_LIMIT = 200;
constexpr std::string_view SUBJECT_TAG = "Subject:";

char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(const char* token, std::string_view word) {
    size_t i = 0;
    for (; i < word.size(); ++i)
        if (token[i] == '\0' || to_upper(token[i]) != to_upper(word[i])) return false;
    return token[i] == '\0';
}

bool is_skipped(const char* token) {
    return equals_ignoring_case(token, "REPOST") || equals_ignoring_case(token, "POST") ||
           std::strcmp(token, "-") == 0 || std::strcmp(token, ":") == 0;
}

// A file name has a dot with something after it, as in foo.zip or 1.0.
bool names_file(const char* token) {
    const char* dot = std::strchr(token, '.');
    return dot != nullptr && dot[1] != '\0';
}

bool is_connector(const char* token) { return equals_ignoring_case(token, "of") || std::strcmp(token, "/") == 0; }

// The first number from `cursor` on that is followed by a connector and a second number.
uint16_t find_part_numbers(const char* cursor, uint16_t& total, uint16_t& part) {
    char* token = g_token_buffer;
    if (next_token(cursor, token, TOKEN_NUMBER) != 0) return 1;
    for (;;) {
        while (parse_decimal(token, part) != 0)
            if (next_token(cursor, token, TOKEN_NUMBER) != 0) return 1;
        const char* after_candidate = cursor;
        if (next_token(cursor, token, TOKEN_ALPHA) != 0) return 1;
        if (is_connector(token)) {
            if (next_token(cursor, token, TOKEN_NUMBER) != 0) return 1;
            if (parse_decimal(token, total) == 0) return 0;
        }
        // What followed the candidate is the next candidate. An over-long run
        // leaves the token empty, which is rejected, and the search goes on inside it.
        cursor = after_candidate;
        next_token(cursor, token, TOKEN_NUMBER);
    }
}

// Reads up to the first subject line; returns the text after its tag, or null.
const char* read_subject_text(Stream& article) {
    std::string_view line;
    bool newline = false;
    while (stream_read_line(article, LINE_LIMIT, line, newline)) {
        // The line as read, its newline included; a NUL in it ends the text.
        size_t n = line.size();
        std::memcpy(g_line_buffer, line.data(), n);
        if (newline) g_line_buffer[n++] = '\n';
        g_line_buffer[n] = '\0';
        if (std::strncmp(g_line_buffer, SUBJECT_TAG.data(), SUBJECT_TAG.size()) == 0)
            return g_line_buffer + SUBJECT_TAG.size();
    }
    return nullptr;
}

}  // namespace

uint16_t find_target_word(const char*& cursor, char* out) {
    const char* scan = cursor;
    if (next_token(scan, out, TOKEN_WORD) != 0) return 1;
    while (is_skipped(out)) {
        cursor = scan;
        if (next_token(scan, out, TOKEN_WORD) != 0) return 1;
    }
    do {
        if (names_file(out)) {
            cursor = scan;
            return 0;
        }
    } while (next_token(scan, out, TOKEN_WORD) == 0);
    return next_token(cursor, out, TOKEN_WORD);
}

uint16_t analyse_subject(Stream& article, std::string& name, uint16_t& total, uint16_t& part) {
    const char* subject = read_subject_text(article);
    const char* cursor = subject;
    if (subject != nullptr && find_target_word(cursor, g_token_buffer) == 0) {
        std::string word(g_token_buffer);
        for (char& c : word) c = to_upper(c);
        name = std::move(word);
        // A pair after the name comes first: a multi-file post numbers the
        // file in the set before the name and the part of the file after it.
        // Without one, the numbers may also stand before the name.
        if (find_part_numbers(cursor, total, part) == 0) return 0;
        return find_part_numbers(subject, total, part);
    }
    char noname[20];
    std::snprintf(noname, sizeof noname, "NONAME.%03u", static_cast<unsigned>(g_noname_counter));
    name = noname;
    ++g_noname_counter;
    return 1;
}
