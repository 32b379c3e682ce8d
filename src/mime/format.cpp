#include "mime/format.h"

#include "mime/analysis.h"
#include "mime/engine.h"
#include "mime/libraries.h"

namespace {

uint16_t file_mime(const Article& article) {
    return mime_file_article(article.bytes, article.name, article.name_kept, article.dir, article.message,
                             format_index(MIME_FORMAT))
               ? 0
               : 1;
}

void fill_totals() { mime_fill_totals(format_index(MIME_FORMAT)); }

struct MimeTargetDecoder : TargetDecoder {
    explicit MimeTargetDecoder(const CatalogTarget& of) : target(of) {}
    const CatalogTarget& target;
    MimeTarget state;
    bool parts_known() const override { return mime_parts_known(target); }
    // A MIME part is read from the byte range of its body in its article.
    uint16_t decode(Stream* /*input*/, const CatalogNode& part) override {
        return mime_decode_part(part, target.target_name, state);
    }
    uint16_t finish() override { return mime_finish_target(target, state); }
};

std::unique_ptr<TargetDecoder> start_target(const CatalogTarget& target) {
    return std::make_unique<MimeTargetDecoder>(target);
}

}  // namespace

// A MIME article's headers say what it is; a message of a mailbox that is one carries encoded data.
constinit const Format MIME_FORMAT = {
    .letter = 'a',
    .usage = "Also decode MIME attachments",
    .file_by_headers = file_mime,
    .finish_analysis = fill_totals,
    .start_target = start_target,
    .several_per_article = true,
    .start_run = mime_start_run,
};
