#include "binhex/format.h"

#include "binhex/engine.h"
#include "binhex/lines.h"

namespace {

uint16_t file_binhex(const Article& article, const SubjectParts& subject, std::string_view /*line*/) {
    file_by_subject(article.name, article.dir, article.message, subject, format_index(BINHEX_FORMAT), " (BinHex)");
    return 0;
}

struct BinhexTargetDecoder : TargetDecoder {
    BinhexTarget target;
    uint16_t decode(Stream* input, const CatalogNode& part) override {
        return binhex_decode_part(*input, part.part_number, target);
    }
    uint16_t finish() override { return binhex_finish_target(target); }
};

}  // namespace

// A first part may hold only the start line: it carries BinHex data as a data line does.
constinit const Format BINHEX_FORMAT = {
    .letter = 'h',
    .usage = "Also decode BinHex files",
    .read_mode = "rt",
    .starts_data = binhex_starts_data,
    .file_article = file_binhex,
    .carries_data = binhex_starts_data,
    .start_target = start_decoder<BinhexTargetDecoder>,
    .named_by_subject = true,
};
