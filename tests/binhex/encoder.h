// A small BinHex 4.0 encoder for the tests and the benchmark, written from
// the format's rules alone, with a CRC of its own taken bit by bit: it writes
// resource forks and runs wherever it is told to, and spoils a CRC on demand,
// so that every field and failure of the decoder can be reached. The tests
// check it against Debian's hexbin.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// What a BinHex file holds.
struct BinhexFile {
    std::string name = "file.bin";
    std::string type = "TEXT";     // four bytes
    std::string creator = "MACA";  // four bytes
    uint16_t flags = 0;
    std::string data;
    std::string resource;
    bool spoil_header_crc = false;  // each stores its CRC with its low bit flipped
    bool spoil_data_crc = false;
    bool spoil_resource_crc = false;
};

/// The characters of the code, value 0 first.
constexpr std::string_view BINHEX_TEST_TABLE = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

/// CRC-16/XMODEM, a bit at a time.
inline uint16_t binhex_test_crc(std::string_view bytes, uint16_t crc = 0) {
    for (const char c : bytes) {
        crc = static_cast<uint16_t>(crc ^ static_cast<unsigned char>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

inline void binhex_put_be(std::string& out, uint32_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out += static_cast<char>(value >> (8 * k));
}

/// The stream before its runs are coded: header, data fork, resource fork,
/// each closed by its CRC.
inline std::string binhex_stream(const BinhexFile& f) {
    std::string header;
    header += static_cast<char>(f.name.size());
    header += f.name;
    header += '\0';
    header += f.type.substr(0, 4);
    header += f.creator.substr(0, 4);
    binhex_put_be(header, f.flags, 2);
    binhex_put_be(header, static_cast<uint32_t>(f.data.size()), 4);
    binhex_put_be(header, static_cast<uint32_t>(f.resource.size()), 4);
    std::string out = header;
    binhex_put_be(out, binhex_test_crc(header) ^ (f.spoil_header_crc ? 1 : 0), 2);
    out += f.data;
    binhex_put_be(out, binhex_test_crc(f.data) ^ (f.spoil_data_crc ? 1 : 0), 2);
    out += f.resource;
    binhex_put_be(out, binhex_test_crc(f.resource) ^ (f.spoil_resource_crc ? 1 : 0), 2);
    return out;
}

/// The run-length code: each run of `min_run` or more equal bytes (at most
/// 255 a run) as the byte, 0x90 and the run's length; 0x90 itself as 0x90 0x00.
inline std::string binhex_run_length(std::string_view bytes, size_t min_run = 4) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        size_t run = 1;
        while (i + run < bytes.size() && run < 255 && bytes[i + run] == bytes[i]) ++run;
        if (bytes[i] == '\x90') {
            out += "\x90";
            out += '\0';
        } else {
            out += bytes[i];
        }
        if (run >= min_run) {
            out += '\x90';
            out += static_cast<char>(run);
            i += run;
        } else {
            ++i;
        }
    }
    return out;
}

/// `bytes` as characters of the table, six bits each; a last group of fewer
/// than three bytes gives only the characters that hold its bits.
inline std::string binhex_chars(std::string_view bytes) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : bytes) {
        bits = bits << 8 | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += BINHEX_TEST_TABLE[(bits >> count) & 63];
        }
    }
    if (count > 0) out += BINHEX_TEST_TABLE[(bits << (6 - count)) & 63];
    return out;
}

/// The text of a BinHex file: the start line, an empty line, then ':' and
/// the characters in lines of `line` characters (the first counting its
/// ':'), the closing ':' after the last, each line ended by `eol`.
inline std::vector<std::string> binhex_lines(std::string_view chars, size_t line = 64) {
    std::vector<std::string> lines = {"(This file must be converted with BinHex 4.0)", ""};
    std::string all = ":";
    all += chars;
    all += ':';
    for (size_t at = 0; at < all.size(); at += line) lines.push_back(all.substr(at, line));
    // The closing ':' ends the last full line rather than standing alone.
    if (lines.size() > 3 && lines.back() == ":") {
        lines.pop_back();
        lines.back() += ":";
    }
    return lines;
}

/// The whole text of `f`, runs of four or more coded, lines of 64 ended by `eol`.
inline std::string binhex_text(const BinhexFile& f, std::string_view eol = "\n") {
    std::string out;
    for (const std::string& l : binhex_lines(binhex_chars(binhex_run_length(binhex_stream(f))))) {
        out += l;
        out += eol;
    }
    return out;
}
