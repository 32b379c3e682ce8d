// The body of the mailbox fuzz target, shared by its libFuzzer entry point
// (mbox_fuzz.cpp) and the test that replays the corpora. It checks what must
// hold whatever the bytes: the message starts found over blocks cut where the
// input says are those found over the whole buffer and those of a plain
// line-by-line model; the messages tile the file from the first start on;
// the unquoting in blocks gives what it gives over the whole buffer and what
// the model gives, and holds back no more than it may.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "mbox/mbox.h"
#include "support/mbox_model.h"

namespace fuzz {

/// The boundary rule line by line: a line that begins with "From " starts a
/// message when it is the first or follows an empty line ("" or "\r").
inline std::vector<uint64_t> mbox_model_starts(std::string_view bytes) {
    std::vector<uint64_t> starts;
    bool after_empty = true;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = std::min(bytes.find('\n', at), bytes.size() - 1) + 1;
        std::string_view line = bytes.substr(at, end - at);
        if (after_empty && line.starts_with("From ")) starts.push_back(at);
        after_empty = line == "\n" || line == "\r\n";
        at = end;
    }
    return starts;
}

/// The message starts of `bytes` fed in the blocks that `cuts` (ascending offsets) mark.
inline std::vector<uint64_t> mbox_scan_in_blocks(std::string_view bytes, const std::vector<size_t>& cuts) {
    MboxScan scan;
    std::vector<uint64_t> starts;
    size_t at = 0;
    for (size_t k = 0; k <= cuts.size(); ++k) {
        const size_t end = k < cuts.size() ? cuts[k] : bytes.size();
        // A copy of its own, so that a read beyond the block shows under the sanitizer.
        const std::vector<char> block(bytes.begin() + static_cast<ptrdiff_t>(at),
                                      bytes.begin() + static_cast<ptrdiff_t>(end));
        const std::string_view view(block.data(), block.size());
        uint64_t start = 0;
        while (mbox_next_start(scan, view, at, start)) {
            FUZZ_CHECK(starts.empty() || start > starts.back());
            FUZZ_CHECK(start + 4 >= at && start + 5 <= end);
            starts.push_back(start);
        }
        FUZZ_CHECK(view.empty() || scan.next + 4 >= end);
        at = end;
    }
    return starts;
}

/// `message` unquoted in the blocks that `cuts` mark, each call given the held bytes first.
inline std::string mbox_unquote_in_blocks(std::string_view message, const std::vector<size_t>& cuts) {
    MboxUnquote state;
    std::string out;
    std::string held;
    size_t at = 0;
    for (size_t k = 0; k <= cuts.size(); ++k) {
        const size_t end = k < cuts.size() ? cuts[k] : message.size();
        const bool last = k == cuts.size();
        std::vector<char> block(held.begin(), held.end());
        block.insert(block.end(), message.begin() + static_cast<ptrdiff_t>(at),
                     message.begin() + static_cast<ptrdiff_t>(end));
        size_t kept = 0;
        const size_t done = mbox_unquote_block(state, block.data(), block.size(), last, kept);
        FUZZ_CHECK(kept <= kMboxUnquoteHeld && done + kept <= block.size());
        FUZZ_CHECK(!last || kept == 0);
        out.append(block.data(), done);
        held.assign(block.data() + done, kept);
        at = end;
    }
    return out;
}

/// Input: a flags byte (bit 0: "From " goes in front of the data, making it a
/// mailbox), a count of cuts (0 to 7), two bytes per cut, then the data.
inline int mbox(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool prefix = (data[0] & 1) != 0;
    const size_t ncuts = data[1] % 8;
    if (size < 2 + 2 * ncuts) return 0;
    std::string bytes = prefix ? "From " : "";
    bytes.append(reinterpret_cast<const char*>(data) + 2 + 2 * ncuts, size - 2 - 2 * ncuts);
    std::vector<size_t> cuts;
    for (size_t k = 0; k < ncuts; ++k) cuts.push_back((data[2 + 2 * k] << 8 | data[3 + 2 * k]) % (bytes.size() + 1));
    std::sort(cuts.begin(), cuts.end());

    const std::vector<uint64_t> whole = mbox_scan_in_blocks(bytes, {});
    FUZZ_CHECK(whole == mbox_model_starts(bytes));
    FUZZ_CHECK(mbox_scan_in_blocks(bytes, cuts) == whole);
    if (bytes.size() <= 512) {
        std::vector<size_t> every(bytes.size());
        for (size_t k = 0; k < every.size(); ++k) every[k] = k;
        FUZZ_CHECK(mbox_scan_in_blocks(bytes, every) == whole);
    }
    // The messages tile the file from the first start on, each beginning with
    // "From " and each but the last ending in an empty line.
    FUZZ_CHECK(is_mbox_start(bytes) == (!whole.empty() && whole[0] == 0));
    uint64_t covered = 0;
    for (size_t k = 0; k < whole.size(); ++k) {
        const uint64_t end = k + 1 < whole.size() ? whole[k + 1] : bytes.size();
        const std::string_view message = std::string_view(bytes).substr(whole[k], end - whole[k]);
        FUZZ_CHECK(message.starts_with("From "));
        if (k + 1 < whole.size()) FUZZ_CHECK(message.ends_with("\n\n") || message.ends_with("\n\r\n"));
        covered += message.size();
        FUZZ_CHECK(mbox_unquote(message) == mbox_model_unquote(message));
    }
    FUZZ_CHECK(covered == (whole.empty() ? 0 : bytes.size() - whole[0]));

    const std::string unquoted = mbox_unquote(bytes);
    FUZZ_CHECK(unquoted == mbox_model_unquote(bytes));
    FUZZ_CHECK(mbox_unquote_in_blocks(bytes, cuts) == unquoted);
    return 0;
}

}  // namespace fuzz
