#include "uu/format.h"

#include "console/messages.h"
#include "uu/begin_line.h"
#include "uu/data_line.h"
#include "uu/uudecode.h"

namespace {

// A begin line, then data lines, then "end"; filed by its subject.

uint16_t file_uuencoded(const Article& article, const SubjectParts& subject, std::string_view /*line*/) {
    file_by_subject(article.name, article.dir, article.message, subject, format_index(UU_FORMAT), "");
    return 0;
}

struct UuTargetDecoder : TargetDecoder {
    UuProgress progress;
    uint16_t decode(Stream* input, const CatalogNode& part) override {
        if (decode_part(*input, progress) == 0) return 0;
        // A failure on a line whose 16-bit number wrapped to 0 fails the
        // target only where its next part would begin or, after its last
        // part, at the end check, as the number 0 has always told "no failure".
        if (progress.line != 0) return 1;
        if (part.next_part == nullptr) return 0;
        show_error("**ERROR** Decoding ended earlier than expected.");
        return 1;
    }
    uint16_t end_check() override {
        if (progress.status == DECODE_DONE) return 0;
        show_error("**ERROR** Decoding did not end properly.");
        return 1;
    }
};

// Inside a MIME body: a begin line ("begin", blanks and an octal mode) to "end".

bool text_begins(std::string_view line) {
    if (!line.starts_with("begin ")) return false;
    size_t i = 6;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < line.size() && line[i] >= '0' && line[i] <= '7';
}

bool text_ends(std::string_view line) { return line == "end"; }

struct UuTextDecoder : TextDecoder {
    UuProgress progress;
    uint16_t take(Stream& text, bool /*more*/) override { return decode_lines(text, progress); }
    bool done() const override { return progress.status == DECODE_DONE || progress.status == DECODE_FAILED; }
    void number_after(uint16_t line) override { progress.line = line; }
};

constexpr BodyText kBodyText = {
    .begins = text_begins,
    .name = begin_line_name,
    .ends = text_ends,
    .start = start_text_decoder<UuTextDecoder>,
    .line_read = UU_READ_CHARS,
    .x_uuencode = true,
};

}  // namespace

constinit const Format UU_FORMAT = {
    .letter = XX_SWITCH,
    .usage = "Also decode xxencoded files",
    .always_on = true,
    .read_mode = "rt",
    .starts_data = uu_starts_data,
    .file_article = file_uuencoded,
    .carries_data = uu_carries_data,
    .start_target = start_decoder<UuTargetDecoder>,
    .named_by_subject = true,
    .output_name = uu_output_name,
    .body_text = &kBodyText,
};
