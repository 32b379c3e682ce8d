#include "yenc/format.h"

#include "platform/raw_lines.h"
#include "yenc/analysis.h"
#include "yenc/engine.h"
#include "yenc/keywords.h"

namespace {

uint16_t file_yenc(const Article& article, const SubjectParts& subject, std::string_view line) {
    return yenc_file_article(article.name, article.dir, article.message, subject.total, line,
                             format_index(YENC_FORMAT));
}

struct YencTargetDecoder : TargetDecoder {
    YencTarget target;
    uint16_t decode(Stream* input, const CatalogNode& part) override {
        return yenc_decode_part(*input, part.part_number, target);
    }
    uint16_t finish() override { return yenc_finish_target(target); }
};

// Inside a MIME body: a =ybegin line with size= and name= to a =yend line. A
// part of a file in several posts is for the yEnc analysis, which puts the
// parts together.

bool text_begins(std::string_view line) {
    if (!line.starts_with("=ybegin ")) return false;
    const YencKeywords begin = yenc_parse_keywords(line);
    return begin.size && begin.name && !begin.part;
}

std::string text_name(std::string_view line) { return *yenc_parse_keywords(before_nul(line)).name; }

bool text_ends(std::string_view line) { return line.starts_with("=yend"); }

// The text is part 1 of its file, handed over in pieces.
struct YencTextDecoder : TextDecoder {
    YencTarget target;
    YencPartProgress part;
    uint16_t take(Stream& text, bool more) override { return yenc_feed_part(text, more, 1, target, part); }
    bool done() const override { return part.stage == YencPartProgress::Stage::Done; }
    bool in_end_line() const override { return part.stage == YencPartProgress::Stage::End; }
    uint16_t finish() override { return yenc_finish_target(target); }
};

constexpr BodyText kBodyText = {
    .begins = text_begins,
    .name = text_name,
    .ends = text_ends,
    .start = start_text_decoder<YencTextDecoder>,
};

}  // namespace

// yEnc articles are bytes: byte 26 and CR are data or line ends, never text.
constinit const Format YENC_FORMAT = {
    .letter = 'y',
    .usage = "Also decode yEnc articles",
    .read_mode = "rb",
    .starts_data = yenc_starts_data,
    .file_article = file_yenc,
    .carries_data = yenc_starts_data,
    .start_target = start_decoder<YencTargetDecoder>,
    .output_name = yenc_output_name,
    .body_text = &kBodyText,
};
