/*
 * Recognises a yEnc article by its =ybegin line and turns that line's keywords into a catalog
 * entry and a report line. Filing and the name lookup share yenc_begin_keywords, so both reject a
 * line lacking size= or name=.
 */
#include "yenc/analysis.h"

#include "console/messages.h"
#include "platform/raw_lines.h"

bool yenc_starts_data(std::string_view line) { return line.starts_with("=ybegin "); }

bool yenc_begin_keywords(std::string_view line, YencKeywords& begin) {
    if (!yenc_starts_data(line)) return false;
    // Overwrites `begin` even when the result is false; a line of another kind leaves it
    // untouched.
    begin = yenc_parse_keywords(line);
    return begin.size.has_value() && begin.name.has_value();
}

std::string yenc_output_name(std::string_view article) {
    while (!article.empty()) {
        const std::string_view line = before_nul(next_raw_line(article));
        if (!yenc_starts_data(line)) continue;
        YencKeywords begin;
        // The first =ybegin line decides: if it is incomplete, later ones are not tried.
        return yenc_begin_keywords(line, begin) ? *begin.name : std::string();
    }
    return std::string();
}

uint16_t yenc_file_article(const char* input_name, const std::string* input_dir, const MessagePlace* message,
                           uint16_t subject_total, std::string_view line, FormatIndex format) {
    YencKeywords begin;
    if (!yenc_begin_keywords(line, begin)) return 1;
    // Numbers wrap to 16 bits as the subject's do; the byte ranges still tell a part from another.
    const auto part = static_cast<uint16_t>(begin.part.value_or(1));
    uint16_t total = 1;
    // The line's own total= wins over the subject's: part=3 without total= and a subject total of
    // 12 gives 3 of 12, while neither keyword gives 1 of 1.
    if (begin.total) {
        total = static_cast<uint16_t>(*begin.total);
    } else if (begin.part) {
        total = subject_total;
    }
    show_message(START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  %s part %u of %u (yEnc).", input_name,
                 begin.name->c_str(), part, total);
    catalog_add(input_name, *begin.name, total, part, input_dir, format, message);
    return 0;
}
