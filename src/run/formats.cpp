// The list of formats, one line each: a new format is a folder of its own,
// whose entry (format/format.h) is one more line here.
#include "run/formats.h"

#include <algorithm>
#include <iterator>

#include "binhex/format.h"
#include "mbox/mailbox.h"
#include "mime/format.h"
#include "platform/raw_lines.h"
#include "uu/format.h"
#include "yenc/format.h"

namespace {

// In the order of equal target names in the catalogue.
constexpr const Format* kFormats[] = {
    &UU_FORMAT,
    &YENC_FORMAT,
    &BINHEX_FORMAT,
    &MIME_FORMAT,
};

// The line tests of the formats that are on.
std::span<const LineTest> carry_tests(LineTest (&tests)[std::size(kFormats)]) {
    size_t count = 0;
    for (const Format* f : kFormats)
        if (format_active(*f) && f->carries_data != nullptr) tests[count++] = f->carries_data;
    return {tests, count};
}

}  // namespace

std::span<const Format* const> formats() { return kFormats; }

FormatIndex format_index(const Format& format) {
    return static_cast<FormatIndex>(std::find(std::begin(kFormats), std::end(kFormats), &format) -
                                    std::begin(kFormats));
}

const Format* find_data_start(const Article& article, std::string& line) {
    // The formats that are on and tell where their data begins, looked up once for all the lines.
    const Format* on[std::size(kFormats)];
    size_t count = 0;
    for (const Format* f : kFormats)
        if (format_active(*f) && f->starts_data != nullptr) on[count++] = f;
    if (count == 0 || on[count - 1] == kFormats[0]) return nullptr;  // the first alone needs no scan
    stream_rewind(article.bytes, "rb");
    // A message's first line is the mailbox's "From " line, never the article's.
    if (article.message != nullptr) skip_envelope(article.bytes);
    while (read_raw_line(article.bytes, line)) {
        const std::string_view judged = before_nul(line);
        for (size_t i = 0; i < count; ++i) {
            if (on[i]->starts_data(judged)) {
                line.resize(judged.size());
                return on[i];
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
