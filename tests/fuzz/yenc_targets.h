// The body of the yEnc fuzz target, shared by its libFuzzer entry point
// (yenc_fuzz.cpp) and the test that replays the corpora. It checks what must
// hold whatever the bytes: the keyword parser's name never holds a NUL nor
// ends in a blank, and a NUL ends every line; each data decoder gives the
// same bytes, consumed count, end-line stop and pending escape whether its
// input comes whole or in blocks cut where the input says, keeps the
// contract on what a block may leave, and agrees with the byte-by-byte model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "yenc/data.h"
#include "yenc/decode_model.h"
#include "yenc/keywords.h"

namespace fuzz {

/// Checks the keyword parser on one line.
inline void yenc_keyword_line(std::string_view line) {
    const YencKeywords k = yenc_parse_keywords(line);
    if (k.name) {
        FUZZ_CHECK(k.name->find('\0') == std::string::npos);
        FUZZ_CHECK(k.name->empty() || (k.name->back() != ' ' && k.name->back() != '\t'));
        FUZZ_CHECK(line.find(*k.name) != std::string_view::npos);
    }
    if (k.size) FUZZ_CHECK(line.find("size=") != std::string_view::npos);
    if (k.crc32) FUZZ_CHECK(line.find("crc32=") != std::string_view::npos);
    const std::string cut = std::string(line) + '\0' + " size=1 crc32=1 name=x";
    FUZZ_CHECK(yenc_parse_keywords(cut) == k);
}

/// Input: a flags byte (bit 0: more input may follow the last block), a
/// count of cuts (0 to 7), two bytes per cut, then the data.
inline int yenc(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool more = (data[0] & 1) != 0;
    const size_t count = data[1] % 8;
    if (size < 2 + 2 * count) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data) + 2 + 2 * count, size - 2 - 2 * count);
    std::vector<size_t> cuts;
    for (size_t k = 0; k < count; ++k) cuts.push_back((data[2 + 2 * k] | data[3 + 2 * k] << 8) % (in.size() + 1));
    std::sort(cuts.begin(), cuts.end());

    size_t start = 0;
    while (start <= in.size()) {
        size_t stop = in.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) stop = in.size();
        yenc_keyword_line(in.substr(start, stop - start));
        start = stop + 1;
    }

    const YencDecoded model = yenc_model_decode(in);
    std::vector<YencDecoded> results;
    for (const YencDataKernel& kernel : yenc_data_kernels()) {
        bool kept = false;
        const YencDecoded whole = yenc_feed(kernel, in, {}, kept, more);
        FUZZ_CHECK(kept);
        const YencDecoded split = yenc_feed(kernel, in, cuts, kept, more);
        FUZZ_CHECK(kept);
        FUZZ_CHECK(split == whole);
        if (!more) FUZZ_CHECK(whole == model);
        if (!results.empty()) FUZZ_CHECK(whole == results.front());
        results.push_back(whole);
    }
    return 0;
}

}  // namespace fuzz
