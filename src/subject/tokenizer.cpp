/*
 * Cuts subject text into tokens and reads numbers from them. The caller hands the same cursor from
 * call to call, and each token moves it on. A token asked for as a number may come back as a word
 * or a single sign, so parse_decimal has to settle whether it is one.
 */
#include "subject/tokenizer.h"

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_alnum(unsigned char c) { return is_digit(c) || is_letter(c); }

bool is_word(unsigned char c) {
    switch (c) {
        case '!':
        case '@':
        case '#':
        case '$':
        case '%':
        case '_':
        case '-':
        case '.': return true;
        default: return is_alnum(c);
    }
}

bool in_class(unsigned char c, uint16_t token_class) {
    if (token_class == TOKEN_NUMBER) return is_digit(c);
    if (token_class == TOKEN_ALPHA) return is_letter(c);
    return is_word(c);
}

}  // namespace

uint16_t next_token(const char*& cursor, char* out, uint16_t token_class) {
    if (cursor == nullptr || out == nullptr) return 1;
    if (token_class != TOKEN_WORD && token_class != TOKEN_NUMBER && token_class != TOKEN_ALPHA) return 1;
    while (*cursor == ' ') ++cursor;
    unsigned char first = static_cast<unsigned char>(*cursor);
    if (first == '\0') return 1;

    bool can_begin = token_class == TOKEN_WORD ? is_word(first) : is_alnum(first);
    if (!can_begin) {
        out[0] = static_cast<char>(first);
        out[1] = '\0';
        ++cursor;
        return 0;
    }
    // The first character overrides the class asked for: with TOKEN_NUMBER, "v12" comes back whole
    // as a word, while "12of" gives "12" and leaves "of".
    if (!in_class(first, token_class)) token_class = TOKEN_WORD;

    uint16_t n = 0;
    while (in_class(static_cast<unsigned char>(*cursor), token_class)) {
        if (n == TOKEN_MAX) {
            // The rest of the run is left for the next call.
            out[0] = '\0';
            return 1;
        }
        out[n++] = *cursor++;
    }
    out[n] = '\0';
    return 0;
}

uint16_t parse_decimal(const char* text, uint16_t& out) {
    if (text == nullptr || !is_digit(static_cast<unsigned char>(text[0]))) return 1;
    // Cleared before the text is known to be all digits, so a failure can leave a partial value:
    // "1a2" returns 1 with 2 in out.
    out = 0;
    uint16_t place = 1;
    const char* end = text;
    while (*end != '\0') ++end;
    // Walking from the right means the value wraps modulo 65536 with no overflow check.
    while (end != text) {
        unsigned char c = static_cast<unsigned char>(*--end);
        if (!is_digit(c)) return 1;
        // "65537" ends as 1.
        out = static_cast<uint16_t>(out + (c - '0') * place);
        place = static_cast<uint16_t>(place * 10);
    }
    return 0;
}
