#include "run/repeats.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "console/messages.h"
#include "console/prompts.h"
#include "format/format.h"
#include "mbox/mailbox.h"
#include "platform/stream.h"
#include "run/formats.h"
#include "subject/catalog.h"
#include "yenc/crc32.h"

namespace {

// What an article holds for the comparison.
enum class Text : uint8_t { Unreadable, NoData, Found };

// Opens the article of `part` as bytes (a message of a mailbox: its range) in
// `s`, standing at the start of the text that is compared: the first line
// that shows encoded data; for an article filed by its own headers, which
// say it carries data, its first line. An article that cannot be read whole
// is never passed over: the decode pass tells what is wrong with it.
Text open_text(const CatalogNode& part, bool by_headers, StreamSlot& s) {
    const MessagePlace* message = catalog_message(part);
    s = message != nullptr ? stream_open_range(input_path(part), message->offset, message->length, "rb")
                           : stream_open(input_path(part), "rb");
    if (!s) return Text::Unreadable;
    if (by_headers) {
        if (message != nullptr) skip_envelope(*s);
        return Text::Found;
    }
    if (carries_encoded_data(*s, message != nullptr)) return Text::Found;
    return s->left_in_file() == 0 ? Text::NoData : Text::Unreadable;
}

// An article kept under its part, and what its compared text gives: only
// texts of equal length and CRC-32 are compared byte by byte.
struct Kept {
    const CatalogNode* part;
    uint64_t length = 0;
    uint32_t crc = 0;
    bool whole = false;  // the text was read to its end
};

Kept fingerprint(const CatalogNode& part, Stream& s) {
    Kept k{&part};
    for (std::string_view bytes; !(bytes = stream_peek(s, STREAM_READ_BLOCK)).empty();) {
        k.crc = yenc_crc32(k.crc, bytes.data(), bytes.size());
        k.length += bytes.size();
        stream_skip(s, bytes.size());
    }
    k.whole = s.left_in_file() == 0;
    return k;
}

bool same_text(const CatalogNode& a, const CatalogNode& b, bool by_headers) {
    StreamSlot x;
    StreamSlot y;
    if (open_text(a, by_headers, x) != Text::Found || open_text(b, by_headers, y) != Text::Found) return false;
    for (;;) {
        const std::string_view p = stream_peek(*x, STREAM_READ_BLOCK);
        const std::string_view q = stream_peek(*y, STREAM_READ_BLOCK);
        if (p.empty() || q.empty()) return p.empty() && q.empty() && x->left_in_file() == 0 && y->left_in_file() == 0;
        const size_t n = std::min(p.size(), q.size());
        if (p.substr(0, n) != q.substr(0, n)) return false;
        stream_skip(*x, n);
        stream_skip(*y, n);
    }
}

// The articles of one part, in the order they were filed: each without
// encoded data, and each the same as one kept before it, goes to `passed`.
void pass_over_in(const std::vector<const CatalogNode*>& group, bool by_headers,
                  std::unordered_set<const CatalogNode*>& passed) {
    std::vector<Kept> kept;
    for (const CatalogNode* part : group) {
        StreamSlot s;
        const Text text = open_text(*part, by_headers, s);
        if (text == Text::NoData) {
            show_message(START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  no encoded data, passed over.",
                         part->input_name);
            passed.insert(part);
        } else if (text == Text::Found) {
            const Kept mine = fingerprint(*part, *s);
            stream_close(s);
            auto same = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) {
                return k.whole && mine.whole && k.length == mine.length && k.crc == mine.crc &&
                       same_text(*k.part, *part, by_headers);
            });
            if (same != kept.end()) {
                show_message(START_FRESH, END_REPORT_ONLY, 1, "File \"%s\":  the same as \"%s\", passed over.",
                             part->input_name, same->part->input_name);
                passed.insert(part);
            } else {
                kept.push_back(mine);
            }
        }
        stream_close(s);
        poll_escape();
    }
}

}  // namespace

void pass_over_repeats() {
    std::unordered_set<const CatalogNode*> passed;
    std::vector<const CatalogNode*> group;
    for (const CatalogTarget* target = g_catalog; target != nullptr; target = target->next_target) {
        const bool by_headers = format_of(*target).file_by_headers != nullptr;
        for (const CatalogNode* part = target->next_part; part != nullptr;) {
            group.clear();
            for (const CatalogNode* same = part; same != nullptr && same->part_number == part->part_number;
                 same = same->next_part)
                group.push_back(same);
            part = group.back()->next_part;
            if (group.size() < 2) continue;
            // Of equal numbers the catalogue holds the article filed last first.
            std::reverse(group.begin(), group.end());
            pass_over_in(group, by_headers, passed);
        }
    }
    if (!passed.empty()) catalog_take_out(passed);
}
