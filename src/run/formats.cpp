#include "run/formats.h"

#include <iterator>

#include "binhex/engine.h"
#include "binhex/lines.h"
#include "console/flags.h"
#include "console/messages.h"
#include "mbox/mailbox.h"
#include "mime/analysis.h"
#include "mime/engine.h"
#include "mime/libraries.h"
#include "platform/raw_lines.h"
#include "uu/begin_line.h"
#include "uu/data_line.h"
#include "uu/uudecode.h"
#include "yenc/analysis.h"
#include "yenc/engine.h"

namespace {

// uuencode (and xxencode): a begin line, then data lines, then "end"; filed by its subject.

uint16_t file_uuencoded(const Article& article, const SubjectParts& subject, std::string_view /*line*/) {
    file_by_subject(article.name, article.dir, article.message, subject, CatalogEngine::Uuencode, "");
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

// yEnc: filed and decoded by its =ybegin, =ypart and =yend lines.

uint16_t file_yenc(const Article& article, const SubjectParts& subject, std::string_view line) {
    return yenc_file_article(article.name, article.dir, article.message, subject.total, line);
}

struct YencTargetDecoder : TargetDecoder {
    YencTarget target;
    uint16_t decode(Stream* input, const CatalogNode& part) override {
        return yenc_decode_part(*input, part.part_number, target);
    }
    uint16_t finish() override { return yenc_finish_target(target); }
};

// BinHex: filed by its subject, its text from the start line to the closing
// ':', each fork checked by its CRC-16.

uint16_t file_binhex(const Article& article, const SubjectParts& subject, std::string_view /*line*/) {
    file_by_subject(article.name, article.dir, article.message, subject, CatalogEngine::Binhex, " (BinHex)");
    return 0;
}

struct BinhexTargetDecoder : TargetDecoder {
    BinhexTarget target;
    uint16_t decode(Stream* input, const CatalogNode& part) override {
        return binhex_decode_part(*input, part.part_number, target);
    }
    uint16_t finish() override { return binhex_finish_target(target); }
};

// MIME: attachments filed and decoded by their MIME headers, each a target
// of its own, and message/partial parts put back together by their id.

uint16_t file_mime(const Article& article) {
    return mime_file_article(article.bytes, article.name, article.name_kept, article.dir, article.message) ? 0 : 1;
}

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

template <typename T>
std::unique_ptr<TargetDecoder> start(const CatalogTarget& /*target*/) {
    return std::make_unique<T>();
}

std::unique_ptr<TargetDecoder> start_mime(const CatalogTarget& target) {
    return std::make_unique<MimeTargetDecoder>(target);
}

// In the order of the engines, which is the order of equal target names.
constexpr Format kFormats[] = {
    {CatalogEngine::Uuencode, 0, "rt", nullptr, uu_starts_data, file_uuencoded, uu_carries_data, nullptr,
     start<UuTargetDecoder>, false, uu_output_name, nullptr},
    // yEnc articles are bytes: byte 26 and CR are data or line ends, never text.
    {CatalogEngine::Yenc, OPT_YENC, "rb", nullptr, yenc_starts_data, file_yenc, yenc_starts_data, nullptr,
     start<YencTargetDecoder>, false, yenc_output_name, nullptr},
    // A first part may hold only the start line: it carries BinHex data as a data line does.
    {CatalogEngine::Binhex, OPT_BINHEX, "rt", nullptr, binhex_starts_data, file_binhex, binhex_starts_data, nullptr,
     start<BinhexTargetDecoder>, false, nullptr, nullptr},
    // A MIME article's headers say what it is; a message of a mailbox that is one carries encoded data.
    {CatalogEngine::Mime, OPT_MIME, nullptr, file_mime, nullptr, nullptr, nullptr, mime_fill_totals, start_mime, true,
     nullptr, mime_start_run},
};

constexpr bool in_engine_order() {
    for (size_t i = 0; i < std::size(kFormats); ++i)
        if (static_cast<size_t>(kFormats[i].engine) != i) return false;
    return true;
}
static_assert(in_engine_order(), "one entry per engine, in the engines' order");

// The line tests of the formats that are on.
std::span<const LineTest> carry_tests(LineTest (&tests)[std::size(kFormats)]) {
    size_t count = 0;
    for (const Format& f : kFormats)
        if (format_active(f) && f.carries_data != nullptr) tests[count++] = f.carries_data;
    return {tests, count};
}

}  // namespace

std::span<const Format> formats() { return kFormats; }

bool format_active(const Format& format) { return format.option == 0 || (g_options & format.option) != 0; }

const Format& format_of(CatalogEngine engine) { return kFormats[static_cast<size_t>(engine)]; }

const Format* find_data_start(const Article& article, std::string& line) {
    bool others = false;
    for (const Format& f : formats().subspan(1)) others = others || (format_active(f) && f.starts_data != nullptr);
    if (!others) return nullptr;
    stream_rewind(article.bytes, "rb");
    // A message's first line is the mailbox's "From " line, never the article's.
    if (article.message != nullptr) skip_envelope(article.bytes);
    while (read_raw_line(article.bytes, line)) {
        const std::string_view judged = before_nul(line);
        for (const Format& f : kFormats) {
            if (format_active(f) && f.starts_data != nullptr && f.starts_data(judged)) {
                line.resize(judged.size());
                return &f;
            }
        }
    }
    return nullptr;
}

bool carries_encoded_data(std::string_view message) {
    LineTest tests[std::size(kFormats)];
    return message_has_line(message, carry_tests(tests));
}

bool carries_encoded_data(Stream& message, bool skip_envelope) {
    LineTest tests[std::size(kFormats)];
    return message_has_line(message, skip_envelope, carry_tests(tests));
}
