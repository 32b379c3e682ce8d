// The body of the BinHex fuzz target, shared by its libFuzzer entry point
// (binhex_fuzz.cpp) and the test that replays the corpora. It checks what
// must hold whatever the bytes. The stream decoder gives the same stops,
// header, forks and CRCs however its characters are cut and whatever room it
// is given. The engine, run over the input as the parts of one target as the
// decode pass runs it, agrees with a model written plainly from the format's
// rules, line by line and byte by byte: the same outcome and last message,
// and files that hold exactly the fork bytes the model decoded, made only
// under the names the model made safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binhex/crc16.h"
#include "binhex/decoder.h"
#include "binhex/encoder.h"
#include "binhex/engine.h"
#include "console/flags.h"
#include "fuzz/fuzz_targets.h"

namespace fuzz {

/// What a stream of table characters decodes to, by the model or the decoder.
struct BinhexModel {
    std::string bytes;           // the stream with its runs undone
    bool header = false;         // the header is complete
    BinhexHeader h;              // then its fields
    std::string data, resource;  // the fork bytes that the characters give (at most each fork's length)
    bool data_done = false, resource_done = false;  // a fork and its CRC are in
    uint16_t data_crc = 0, data_stored = 0, resource_crc = 0, resource_stored = 0;
    bool operator==(const BinhexModel& o) const {
        return header == o.header && data == o.data && resource == o.resource && data_done == o.data_done &&
               resource_done == o.resource_done && data_crc == o.data_crc && data_stored == o.data_stored &&
               resource_crc == o.resource_crc && resource_stored == o.resource_stored &&
               (!header ||
                (h.name == o.h.name && h.type == o.h.type && h.creator == o.h.creator && h.version == o.h.version &&
                 h.flags == o.h.flags && h.data_length == o.h.data_length && h.resource_length == o.h.resource_length &&
                 h.crc == o.h.crc && h.stored_crc == o.h.stored_crc));
    }
};

inline uint32_t binhex_model_be(std::string_view s, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

/// The model: six bits a character (whole groups of four, and with `ended`
/// the whole bytes of a last short group), then the runs, then the fields.
inline BinhexModel binhex_model(std::string_view chars, bool ended) {
    std::string raw;
    uint32_t bits = 0;
    int count = 0;
    const size_t whole = ended ? chars.size() : chars.size() / 4 * 4;
    for (size_t i = 0; i < whole; ++i) {
        const size_t v = BINHEX_TEST_TABLE.find(chars[i]);
        bits = bits << 6 | static_cast<uint32_t>(v == std::string_view::npos ? 0 : v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            raw += static_cast<char>(bits >> count);
        }
    }
    BinhexModel m;
    char last = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\x90') {
            m.bytes += last = raw[i];
        } else if (i + 1 < raw.size()) {
            const auto n = static_cast<unsigned char>(raw[++i]);
            if (n == 0) {
                m.bytes += last = '\x90';
            } else {
                m.bytes.append(n - 1, last);
            }
        }
    }
    const std::string_view s = m.bytes;
    if (s.empty() || s.size() < static_cast<unsigned char>(s[0]) + 22U) return m;
    m.header = true;
    const size_t n = static_cast<unsigned char>(s[0]);
    m.h.name = std::string(s.substr(1, n));
    m.h.version = static_cast<uint8_t>(s[n + 1]);
    std::memcpy(m.h.type.data(), s.data() + n + 2, 4);
    std::memcpy(m.h.creator.data(), s.data() + n + 6, 4);
    m.h.flags = static_cast<uint16_t>(binhex_model_be(s, n + 10, 2));
    m.h.data_length = binhex_model_be(s, n + 12, 4);
    m.h.resource_length = binhex_model_be(s, n + 16, 4);
    m.h.stored_crc = static_cast<uint16_t>(binhex_model_be(s, n + 20, 2));
    m.h.crc = binhex_test_crc(s.substr(0, n + 20));
    size_t at = n + 22;
    const auto fork = [&](uint32_t length, std::string& bytes, bool& done, uint16_t& crc, uint16_t& stored) {
        bytes = std::string(s.substr(std::min(at, s.size()), length));
        if (s.size() < at + length + 2) return false;
        done = true;
        crc = binhex_test_crc(bytes);
        stored = static_cast<uint16_t>(binhex_model_be(s, at + length, 2));
        at += length + 2;
        return true;
    };
    if (fork(m.h.data_length, m.data, m.data_done, m.data_crc, m.data_stored))
        fork(m.h.resource_length, m.resource, m.resource_done, m.resource_crc, m.resource_stored);
    return m;
}

/// The decoder over `chars` cut at `cuts` (rising), with `room` bytes of room at a time.
inline BinhexModel binhex_run_decoder(std::string_view chars, const std::vector<size_t>& cuts, size_t room,
                                      bool ended) {
    BinhexModel m;
    BinhexDecoder d;
    std::vector<char> buffer(room);
    const auto run = [&](std::string_view piece) {
        for (;;) {
            size_t stored = 0;
            const BinhexStop stop = binhex_decode(d, piece, buffer.data(), buffer.size(), stored);
            FUZZ_CHECK(stored <= room);
            (m.data_done ? m.resource : m.data).append(buffer.data(), stored);
            if (stop == BinhexStop::NeedInput) {
                FUZZ_CHECK(piece.empty());
                return;
            }
            if (stop == BinhexStop::Header) {
                FUZZ_CHECK(!m.header);
                m.header = true;
                m.h = d.header;
            } else if (stop == BinhexStop::DataFork) {
                FUZZ_CHECK(m.header && !m.data_done);
                m.data_done = true;
                m.data_crc = d.fork_crc;
                m.data_stored = d.fork_stored_crc;
            } else if (stop == BinhexStop::ResourceFork) {
                FUZZ_CHECK(m.data_done && !m.resource_done);
                m.resource_done = true;
                m.resource_crc = d.fork_crc;
                m.resource_stored = d.fork_stored_crc;
            }
        }
    };
    size_t from = 0;
    for (const size_t cut : cuts) {
        run(chars.substr(from, cut - from));
        from = cut;
    }
    run(chars.substr(from));
    if (ended) {
        binhex_end_input(d);
        run(std::string_view());
    }
    FUZZ_CHECK((d.field == BinhexField::Rest) == m.resource_done);
    return m;
}

// -- The engine's model ----------------------------------------------------------

/// A line as the model judges it: the bytes before its first NUL, less the
/// blanks and CRs at their end.
inline std::string binhex_model_judged(std::string_view line) {
    std::string s(line.substr(0, line.find('\0')));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

enum class ModelKind { Text, Data, Closing, LoneClosing };

inline ModelKind binhex_model_kind(const std::string& judged, bool opening, std::string& chars) {
    chars = opening ? judged.substr(1) : judged;
    const bool closing = !chars.empty() && chars.back() == ':';
    if (closing) chars.pop_back();
    for (const char c : chars)
        if (BINHEX_TEST_TABLE.find(c) == std::string_view::npos) return ModelKind::Text;
    if (closing) return chars.empty() && !opening ? ModelKind::LoneClosing : ModelKind::Closing;
    return chars.empty() && !opening ? ModelKind::Text : ModelKind::Data;
}

/// How a target stands in the model.
struct BinhexModelTarget {
    BinhexPhase phase = BinhexPhase::StartLine;
    std::string chars;  // the characters taken so far
    bool failed = false;
    std::string message;  // the last line of a failure
};

/// Where the model's stream leads once `chars` are in (`ended`: the closing
/// ':' came): the first failure of the header, the names or a fork, or none.
inline std::string binhex_model_failure(const BinhexModel& m, std::string& data_name) {
    data_name.clear();
    if (!m.header) return "";
    char text[96];
    if (m.h.crc != m.h.stored_crc) {
        std::snprintf(text, sizeof text, "**ERROR** BinHex header CRC is %04x, expected %04x.", m.h.crc,
                      m.h.stored_crc);
        return text;
    }
    std::string name = m.h.name;
    name =
        model_file_name(name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1));
    // A NUL ends the text a message shows; the program shows it as '?'.
    std::string shown = m.h.name;
    for (char& c : shown)
        if (c == '\0') c = '?';
    shown = model_shown(shown, g_screen_utf8);
    if (name.empty() || name == "." || name == "..")
        return "**ERROR** Invalid file name \"" + shown + "\" in BinHex header.";
    // In the scratch folder only "in" stands, a folder; a name too long cannot be made.
    if (name == "in") return "**ERROR** Cannot open \"in\" for output!\n  File exists.";
    if (name.size() > 255)
        return "**ERROR** Cannot open \"" + model_shown(name, g_screen_utf8) + "\" for output!\n  File name too long.";
    data_name = name;
    if (!m.data_done) return "";
    if (m.data_crc != m.data_stored) {
        std::snprintf(text, sizeof text, "**ERROR** BinHex data fork CRC is %04x, expected %04x.", m.data_crc,
                      m.data_stored);
        return text;
    }
    if (m.h.resource_length > 0 && name.size() + 5 > 255)
        return "**ERROR** Cannot open \"" + model_shown(name, g_screen_utf8) +
               ".rsrc\" for output!\n  File name too long.";
    if (m.resource_done && m.resource_crc != m.resource_stored) {
        std::snprintf(text, sizeof text, "**ERROR** BinHex resource fork CRC is %04x, expected %04x.", m.resource_crc,
                      m.resource_stored);
        return text;
    }
    return "";
}

/// One part through the model, from its text as a text stream reads it.
inline void binhex_model_lines(std::string_view part, bool strict, BinhexModelTarget& t) {
    part = part.substr(0, part.find('\x1a'));
    std::vector<std::string> lines;
    for (size_t at = 0; at < part.size();) {
        const size_t end = std::min(part.find('\n', at), part.size());
        lines.push_back(binhex_model_judged(part.substr(at, end - at)));
        at = end + 1;
    }
    std::string name;
    const auto fail = [&](const std::string& message) {
        t.failed = true;
        t.message = message;
    };
    // The stream's failures come before a line's own, and at the closing ':'.
    const auto stream_failed = [&](bool ended) {
        const std::string m = binhex_model_failure(binhex_model(t.chars, ended), name);
        if (!m.empty()) fail(m);
        return !m.empty();
    };
    size_t i = 0;
    if (t.phase == BinhexPhase::StartLine) {
        while (i < lines.size() && !lines[i].starts_with("(This file must be converted")) ++i;
        if (i == lines.size()) return fail("**ERROR** BinHex part 1 has no start line.");
        ++i;
        t.phase = BinhexPhase::Opening;
    }
    std::string chars;
    bool opening = false;
    for (;; ++i) {
        if (i == lines.size()) return;
        if (t.phase == BinhexPhase::Opening && lines[i].starts_with(':')) {
            opening = true;
            break;
        }
        if (t.phase == BinhexPhase::Data && binhex_model_kind(lines[i], false, chars) != ModelKind::Text) break;
    }
    t.phase = BinhexPhase::Data;
    bool taken = opening;
    for (;;) {
        const ModelKind kind = binhex_model_kind(lines[i], opening, chars);
        if (kind == ModelKind::Text) return;
        if (kind != ModelKind::Data) {
            t.chars += chars;
            t.phase = BinhexPhase::Closed;
            if (stream_failed(true)) return;
            if (!binhex_model(t.chars, true).resource_done) fail("**ERROR** Decoding did not end properly.");
            return;
        }
        std::string next_chars;
        const ModelKind next =
            i + 1 < lines.size() ? binhex_model_kind(lines[i + 1], false, next_chars) : ModelKind::Text;
        if (next == ModelKind::Text && lines[i].size() < 64) {
            if (taken) return;
            do {
                if (++i == lines.size()) return;
            } while (binhex_model_kind(lines[i], false, next_chars) == ModelKind::Text);
            opening = false;
            continue;
        }
        if ((next == ModelKind::Data || next == ModelKind::Closing) && strict && lines[i].size() != 64) {
            if (stream_failed(false)) return;
            return fail("**ERROR** Error at line #" + std::to_string(static_cast<uint16_t>(i + 1)));
        }
        t.chars += chars;
        taken = true;
        if (next == ModelKind::Text) return;
        ++i;
        opening = false;
    }
}

/// One part through the model; the characters it took are fed at its end.
inline void binhex_model_part(std::string_view part, bool strict, BinhexModelTarget& t) {
    if (t.phase == BinhexPhase::Closed || t.failed) return;
    binhex_model_lines(part, strict, t);
    std::string name;
    if (t.failed || t.phase == BinhexPhase::Closed) return;
    const std::string message = binhex_model_failure(binhex_model(t.chars, false), name);
    if (!message.empty()) {
        t.failed = true;
        t.message = message;
    }
}

/// Input: a flags byte (bit 0: /r1; bit 1: each part read from memory, as
/// the read-ahead hands it over, instead of from its file; bit 2: 128 KiB
/// less a little of plain lines in front of the first part, so that its
/// lines straddle the reader's blocks; bits 3 to 5: how many cuts follow,
/// two bytes each, for the decoder's own check), then the parts of one
/// target, split at each line that holds only "~~~".
inline int binhex(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool relaxed = (data[0] & 1) != 0;
    const bool from_memory = (data[0] & 2) != 0;
    const bool filler = (data[0] & 4) != 0;
    const size_t cut_count = (data[0] >> 3) % 8;
    if (size < 1 + 2 * cut_count) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1 + 2 * cut_count, size - 1 - 2 * cut_count);

    // The decoder alone, over the table characters of the input.
    std::string chars;
    for (const char c : rest)
        if (BINHEX_TEST_TABLE.find(c) != std::string_view::npos) chars += c;
    std::vector<size_t> cuts;
    for (size_t k = 0; k < cut_count; ++k)
        cuts.push_back((data[1 + 2 * k] | data[2 + 2 * k] << 8) % (chars.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    for (const bool ended : {false, true}) {
        const BinhexModel model = binhex_model(chars, ended);
        FUZZ_CHECK(binhex_run_decoder(chars, {}, 65536, ended) == model);
        FUZZ_CHECK(binhex_run_decoder(chars, cuts, 1 + data[0] % 7, ended) == model);
    }

    // The engine over the parts, against the model.
    std::vector<std::string> parts;
    for (size_t at; (at = rest.find("\n~~~\n")) != std::string_view::npos; rest.remove_prefix(at + 5))
        parts.emplace_back(rest.substr(0, at + 1));
    parts.emplace_back(rest);
    if (filler) {
        std::string lines;
        while (lines.size() < 131072 - 200) lines += std::string(99, 'o') + "\r\n";
        lines.resize(131072 - data[0] / 8 % 64);
        parts.front().insert(0, lines);
    }
    std::string screen;
    reset_globals(screen, relaxed ? OPT_RELAX_FULL : 0);
    InScratch here;
    BinhexTarget target;
    BinhexModelTarget model;
    uint16_t result = 0;
    without_run_end([&] {
        for (size_t i = 0; i < parts.size() && result == 0; ++i) {
            const std::string name = "part" + std::to_string(i) + ".txt";
            StreamSlot in = open_article(name, parts[i]);
            if (from_memory) {
                auto bytes = std::make_shared<char[]>(parts[i].size() + 1);
                std::memcpy(bytes.get(), parts[i].data(), parts[i].size());
                in = stream_from_read(-1, FileId{}, 0, parts[i].size(), bytes, parts[i].size(), "rt");
            }
            result = binhex_decode_part(*in, static_cast<uint16_t>(i + 1), target);
            binhex_model_part(parts[i], !relaxed, model);
            FUZZ_CHECK((result != 0) == model.failed);
        }
        if (result == 0) {
            result = binhex_finish_target(target);
            if (!model.failed && model.phase != BinhexPhase::Closed) {
                model.failed = true;
                model.message = "**ERROR** Decoding did not end properly.";
            }
        }
    });
    FUZZ_CHECK((result != 0) == model.failed);
    if (model.failed) {
        FUZZ_CHECK(screen.ends_with(model.message + "\n"));
    } else {
        FUZZ_CHECK(screen.find("**ERROR**") == std::string::npos);
    }

    // The files hold exactly what the model's stream gave them, under the names it made.
    std::string data_name;
    const BinhexModel m = binhex_model(model.chars, model.phase == BinhexPhase::Closed);
    const bool stream_fine = binhex_model_failure(m, data_name).empty();
    FUZZ_CHECK(stream_close(g_out) == 0);
    std::vector<std::string> expected;
    if (!data_name.empty()) expected.push_back(data_name);
    if (!data_name.empty() && m.data_done && m.data_crc == m.data_stored && m.h.resource_length > 0 &&
        data_name.size() + 5 <= 255)
        expected.push_back(data_name + ".rsrc");
    std::vector<std::string> names = scratch_names();
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    FUZZ_CHECK(names == expected);
    const auto contents = [](const std::string& path) {
        std::string bytes;
        StreamSlot f = stream_open(path, "rb");
        FUZZ_CHECK(f != nullptr);
        char block[4096];
        for (size_t n; (n = stream_read(*f, block, sizeof block)) > 0;) bytes.append(block, n);
        return bytes;
    };
    if (!data_name.empty()) FUZZ_CHECK(contents(data_name) == m.data);
    if (expected.size() == 2) FUZZ_CHECK(contents(data_name + ".rsrc") == m.resource);
    if (!model.failed) FUZZ_CHECK(stream_fine && m.resource_done);
    return 0;
}

}  // namespace fuzz
