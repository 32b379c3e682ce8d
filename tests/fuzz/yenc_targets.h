// The bodies of the yEnc fuzz targets, shared by their libFuzzer entry points
// (yenc_fuzz.cpp, yenc_part_fuzz.cpp) and the test that replays the corpora.
// They check what must hold whatever the bytes. The first (yenc): the
// keyword parser's name never holds a NUL nor ends in a blank, and a NUL ends
// every line; each data decoder gives the same bytes, consumed count,
// end-line stop and pending escape whether its input comes whole or in blocks
// cut where the input says, keeps the contract on what a block may leave, and
// agrees with the byte-by-byte model. The second (yenc_part) runs whole
// articles through the per-part engine as the decode pass does, or each in
// pieces as a text inside MIME parts comes, and checks the file it writes
// against the model, its size and CRC against what the engine counted, and
// its failures against the analysis pass's scan.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "run/formats.h"
#include "yenc/analysis.h"
#include "yenc/crc32.h"
#include "yenc/data.h"
#include "yenc/decode_model.h"
#include "yenc/engine.h"
#include "yenc/format.h"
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

/// The model of one article's data: raw lines (CR LF, LF, CR) passed over up
/// to the first that begins with "=ybegin " before any NUL, the line after it
/// too when it has part=, then the rest decoded byte by byte. Null without
/// such a line.
inline std::optional<YencDecoded> yenc_model_part(std::string_view article) {
    size_t pos = 0;
    auto next_line = [&](std::string_view& line) {
        if (pos >= article.size()) return false;
        size_t end = article.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = article.size();
        line = article.substr(pos, end - pos);
        pos = end;
        if (pos < article.size()) {
            const bool cr = article[pos++] == '\r';
            if (cr && pos < article.size() && article[pos] == '\n') ++pos;
        }
        return true;
    };
    std::string_view line;
    while (next_line(line)) {
        if (!line.substr(0, line.find('\0')).starts_with("=ybegin ")) continue;
        if (yenc_parse_keywords(line).part) next_line(line);
        return yenc_model_decode(article.substr(pos));
    }
    return std::nullopt;
}

/// Hands `part` to the engine in pieces of `step` bytes, each behind what
/// the engine left of the one before, as a text inside MIME parts comes.
inline uint16_t yenc_part_in_pieces(const std::string& part, size_t step, uint16_t number, YencTarget& target) {
    YencPartProgress progress;
    std::string left;
    for (size_t at = 0;; at += step) {
        const bool more = at + step < part.size();
        left.append(part, std::min(at, part.size()), step);
        auto bytes = std::make_shared<char[]>(left.size() + 1);
        std::memcpy(bytes.get(), left.data(), left.size());
        StreamSlot in = stream_from_read(-1, FileId{}, 0, left.size(), bytes, left.size(), "rb");
        if (yenc_feed_part(*in, more, number, target, progress) != 0) return 1;
        if (!more) return 0;
        left.erase(0, in->read_position());
    }
}

/// Input: a flags byte (bit 0: 128 KiB less a little of plain lines before
/// the first article, so that its lines straddle the reader's blocks; bit 1:
/// each article read from memory, as the read-ahead hands it over, instead of
/// from its file; bit 2: each article handed over in pieces of 1 to 32 bytes,
/// by the top five bits, 4 KiB times as many with the plain lines), then the
/// articles of one target, split at each line that holds only "~~~".
inline int yenc_part(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool filler = (data[0] & 1) != 0;
    const bool from_memory = (data[0] & 2) != 0;
    const size_t piece = (data[0] & 4) == 0 ? 0 : (size_t{data[0]} / 8 + 1) * (filler ? 4096 : 1);
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> parts;
    for (size_t at; (at = rest.find("\n~~~\n")) != std::string_view::npos; rest.remove_prefix(at + 5))
        parts.emplace_back(rest.substr(0, at + 1));
    parts.emplace_back(rest);
    if (filler) {
        std::string lines;
        while (lines.size() < 131072 - 200) lines += std::string(99, 'a') + "\r\n";
        lines.resize(131072 - data[0] / 4 % 64);
        parts.front().insert(0, lines);
    }

    std::string screen;
    reset_globals(screen, format_option(YENC_FORMAT));  // the scan of the analysis looks for =ybegin lines only with /y
    InScratch here;
    YencTarget target;
    std::string model;
    bool failed = false;
    uint16_t result = 0;
    without_run_end([&] {
        for (size_t i = 0; i < parts.size() && !failed; ++i) {
            const std::string name = "part" + std::to_string(i) + ".txt";
            open_article(name, parts[i]).reset();
            StreamSlot in;
            if (from_memory) {
                auto bytes = std::make_shared<char[]>(parts[i].size() + 1);
                std::memcpy(bytes.get(), parts[i].data(), parts[i].size());
                in = stream_from_read(-1, FileId{}, 0, parts[i].size(), bytes, parts[i].size(), "rb");
            } else {
                in = stream_open("in/" + name, "rb");
            }
            FUZZ_CHECK(in != nullptr);
            // As the analysis pass finds a yEnc article: by the line its scan stops at.
            StreamSlot scan = stream_open("in/" + name, "rb");
            std::string line;
            YencKeywords begin;
            const Format* at = find_data_start(Article{name.c_str(), nullptr, nullptr, *scan}, line);
            const bool found = at != nullptr && at == &YENC_FORMAT && yenc_begin_keywords(line, begin);
            if (found) FUZZ_CHECK(begin.size && begin.name);
            const size_t screen_before = screen.size();
            const auto number = static_cast<uint16_t>(i + 1);
            failed = (piece != 0 ? yenc_part_in_pieces(parts[i], piece, number, target)
                                 : yenc_decode_part(*in, number, target)) != 0;
            const std::string shown = screen.substr(screen_before);
            if (failed) {
                // The last line shown says why, and it cannot be the want of
                // a =ybegin line in a post that the analysis pass files as yEnc.
                // An output that cannot be made is followed by the system's reason.
                FUZZ_CHECK(shown.ends_with("\n"));
                size_t last = shown.rfind('\n', shown.size() - 2);
                if (last != std::string::npos && shown.compare(last + 1, 2, "  ") == 0) {
                    constexpr std::string_view kCannotOpen = "**ERROR** Cannot open \"";
                    const size_t error = shown.rfind('\n', last - 1);
                    FUZZ_CHECK(shown.compare(error == std::string::npos ? 0 : error + 1, kCannotOpen.size(),
                                             kCannotOpen) == 0);
                    last = error;
                }
                FUZZ_CHECK(shown.compare(last == std::string::npos ? 0 : last + 1, 10, "**ERROR** ") == 0);
                if (found) FUZZ_CHECK(!shown.ends_with(" has no =ybegin line.\n"));
            } else {
                FUZZ_CHECK(target.opened && g_out != nullptr && is_plain_name(g_target_path));
                const std::optional<YencDecoded> m = yenc_model_part(parts[i]);
                FUZZ_CHECK(m && m->at_end);
                model += m->out;
                FUZZ_CHECK(target.written == model.size());
            }
        }
        if (!failed) result = yenc_finish_target(target);
    });
    FUZZ_CHECK(result == 0 || result == 1);
    if (g_out == nullptr) {
        for (const std::string& name : scratch_names()) FUZZ_CHECK(name == "in");
        return 0;
    }
    FUZZ_CHECK(stream_close(g_out) == 0);
    for (const std::string& name : scratch_names()) FUZZ_CHECK(name == g_target_path);
    // Every byte the engine counted is in the file, and nothing else.
    std::string written;
    StreamSlot out = stream_open(g_target_path, "rb");
    FUZZ_CHECK(out != nullptr);
    char block[4096];
    for (size_t n; (n = stream_read(*out, block, sizeof block)) > 0;) written.append(block, n);
    if (!failed) {
        FUZZ_CHECK(written == model);
        FUZZ_CHECK(yenc_crc32(0, written.data(), written.size()) == target.crc);
        if (result == 0) FUZZ_CHECK(written.size() == target.size);
    } else {
        FUZZ_CHECK(written.starts_with(model));
    }
    return 0;
}

}  // namespace fuzz
