// Why it is fast: the characters are turned into bytes a group of four at a
// time, by four table lookups that place each character's six bits where
// they lie in the group's three bytes, into a small buffer that stays in the
// cache. The run-length code is then undone on that buffer a span at a time:
// memchr finds the next 0x90, and every byte before it is copied straight
// into the caller's room (the output stream's buffer) by memcpy, a run by
// memset, so a fork byte costs no branch of its own. The fork's CRC is taken
// afterwards over what was stored, eight bytes a step, while it is still in
// the cache. Only the header and the CRC fields, a few bytes per file, go
// byte by byte.
#include "binhex/decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "binhex/crc16.h"
#include "binhex/table_ssse3.h"

namespace {

constexpr uint8_t kRunCode = 0x90;
constexpr uint8_t kNotTable = 0xFF;

constexpr std::array<uint8_t, 256> kValue = [] {
    std::array<uint8_t, 256> t{};
    t.fill(kNotTable);
    uint8_t value = 0;
    for (const char c : BINHEX_TABLE) t[static_cast<unsigned char>(c)] = value++;
    return t;
}();

// Six bits of a character; one outside the table counts as 0.
constexpr uint32_t six_bits(size_t c) { return kValue[c] == kNotTable ? 0 : kValue[c]; }

// `bits` placed in the byte at offset `k` of a 32-bit word as stored in memory.
constexpr uint32_t at_byte(uint32_t bits, int k) {
    return std::endian::native == std::endian::little ? bits << (8 * k) : bits << (24 - 8 * k);
}

// What a character adds to the three bytes of its group, by its place in the
// group: the bytes are W << 2 | X >> 4, X << 4 | Y >> 2 and Y << 6 | Z.
struct GroupTables {
    std::array<uint32_t, 256> w, x, y, z;
};

constexpr GroupTables kGroup = [] {
    GroupTables t{};
    for (size_t c = 0; c < 256; ++c) {
        const uint32_t v = six_bits(c);
        t.w[c] = at_byte(v << 2, 0);
        t.x[c] = at_byte(v >> 4, 0) | at_byte((v << 4) & 0xF0, 1);
        t.y[c] = at_byte(v >> 2, 1) | at_byte((v << 6) & 0xC0, 2);
        t.z[c] = at_byte(v, 2);
    }
    return t;
}();

// The header's bytes after the name: version, type, creator, flags, the two
// lengths and the CRC.
constexpr size_t kHeaderTail = 1 + 4 + 4 + 2 + 4 + 4 + 2;

uint32_t big_endian(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

void put_group(BinhexDecoder& d) {
    uint8_t* out = d.raw.data() + d.raw_length;
    out[0] = static_cast<uint8_t>(d.group >> 16);
    out[1] = static_cast<uint8_t>(d.group >> 8);
    out[2] = static_cast<uint8_t>(d.group);
    d.raw_length = static_cast<uint16_t>(d.raw_length + 3);
    d.group = 0;
    d.group_chars = 0;
}

// Decodes characters from the front of `chars` into the empty raw buffer;
// false when they give no byte.
bool fill_raw(BinhexDecoder& d, std::string_view& chars) {
    d.raw_pos = 0;
    d.raw_length = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(chars.data());
    size_t n = chars.size();
    for (; d.group_chars != 0 && n > 0; --n, ++p) {
        d.group = d.group << 6 | six_bits(*p);
        if (++d.group_chars == 4) put_group(d);
    }
    // Each group stores a word, its fourth byte overwritten by the next group's.
    const size_t groups = std::min(n / 4, (BinhexDecoder::kRaw - d.raw_length) / 3);
    uint8_t* out = d.raw.data() + d.raw_length;
    for (size_t k = 0; k < groups; ++k, p += 4, out += 3) {
        const uint32_t bytes = kGroup.w[p[0]] | kGroup.x[p[1]] | kGroup.y[p[2]] | kGroup.z[p[3]];
        std::memcpy(out, &bytes, 4);
    }
    d.raw_length = static_cast<uint16_t>(d.raw_length + groups * 3);
    n -= groups * 4;
    if (n < 4) {
        for (; n > 0; --n, ++p, ++d.group_chars) d.group = d.group << 6 | six_bits(*p);
    }
    chars = std::string_view(reinterpret_cast<const char*>(p), n);
    return d.raw_length > 0;
}

// The next byte of the stream with its runs undone; false when the
// characters give no more.
bool next_byte(BinhexDecoder& d, std::string_view& chars, uint8_t& byte) {
    for (;;) {
        if (d.repeats > 0) {
            --d.repeats;
            byte = d.last;
            return true;
        }
        if (d.raw_pos == d.raw_length && !fill_raw(d, chars)) return false;
        const uint8_t c = d.raw[d.raw_pos++];
        if (d.run_code) {
            d.run_code = false;
            if (c == 0) {
                byte = d.last = kRunCode;
                return true;
            }
            d.repeats = static_cast<uint8_t>(c - 1);  // the byte itself is out already
            continue;
        }
        if (c == kRunCode) {
            d.run_code = true;
            continue;
        }
        byte = d.last = c;
        return true;
    }
}

void read_header(BinhexDecoder& d) {
    BinhexHeader& h = d.header;
    const uint8_t* p = d.head.data();
    const size_t name_length = p[0];
    h.name.assign(reinterpret_cast<const char*>(p + 1), name_length);
    p += 1 + name_length;
    h.version = p[0];
    std::memcpy(h.type.data(), p + 1, 4);
    std::memcpy(h.creator.data(), p + 5, 4);
    h.flags = static_cast<uint16_t>(big_endian(p + 9, 2));
    h.data_length = big_endian(p + 11, 4);
    h.resource_length = big_endian(p + 15, 4);
    h.stored_crc = static_cast<uint16_t>(big_endian(p + 19, 2));
    h.crc = binhex_crc16(0, d.head.data(), static_cast<size_t>(p + 19 - d.head.data()));
}

// Takes one byte into a field that is not a fork's bytes.
std::optional<BinhexStop> take_byte(BinhexDecoder& d, uint8_t byte) {
    switch (d.field) {
        case BinhexField::Header:
            d.head[d.head_length++] = byte;
            if (d.head_length < 1 + d.head[0] + kHeaderTail) return std::nullopt;
            read_header(d);
            d.field = BinhexField::DataFork;
            d.left = d.header.data_length;
            d.crc = 0;
            return BinhexStop::Header;
        case BinhexField::DataCrc:
        case BinhexField::ResourceCrc:
            d.stored = static_cast<uint16_t>(d.stored << 8 | byte);
            if (++d.stored_bytes < 2) return std::nullopt;
            d.fork_crc = d.crc;
            d.fork_stored_crc = d.stored;
            d.crc = 0;
            d.stored = 0;
            d.stored_bytes = 0;
            if (d.field == BinhexField::ResourceCrc) {
                d.field = BinhexField::Rest;
                return BinhexStop::ResourceFork;
            }
            d.field = BinhexField::ResourceFork;
            d.left = d.header.resource_length;
            return BinhexStop::DataFork;
        default: return std::nullopt;
    }
}

}  // namespace

bool binhex_table_only(std::string_view chars) {
    static const bool vectors = binhex_table_vectors();
    if (vectors && chars.size() >= 16) return binhex_table_only_ssse3(chars.data(), chars.size());
    // A value of the table has bit 7 clear; kNotTable has it set. Eight
    // characters come as one word, so that the lookups stay eight loads.
    const char* p = chars.data();
    size_t n = chars.size();
    unsigned seen = 0;
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t w = 0;
        std::memcpy(&w, p, 8);
        seen |= kValue[w & 0xFF] | kValue[(w >> 8) & 0xFF] | kValue[(w >> 16) & 0xFF] | kValue[(w >> 24) & 0xFF] |
                kValue[(w >> 32) & 0xFF] | kValue[(w >> 40) & 0xFF] | kValue[(w >> 48) & 0xFF] | kValue[w >> 56];
    }
    for (; n > 0; --n, ++p) seen |= kValue[static_cast<unsigned char>(*p)];
    return (seen & 0x80) == 0;
}

BinhexStop binhex_decode(BinhexDecoder& d, std::string_view& chars, char* room, size_t room_size, size_t& stored) {
    char* out = room;
    char* const end = room + room_size;
    const char* crc_from = out;
    const auto leave = [&](BinhexStop stop) {
        d.crc = binhex_crc16(d.crc, crc_from, static_cast<size_t>(out - crc_from));
        stored = static_cast<size_t>(out - room);
        return stop;
    };
    for (;;) {
        if (d.field == BinhexField::DataFork || d.field == BinhexField::ResourceFork) {
            if (d.left == 0) {
                d.crc = binhex_crc16(d.crc, crc_from, static_cast<size_t>(out - crc_from));
                crc_from = out;
                d.field = d.field == BinhexField::DataFork ? BinhexField::DataCrc : BinhexField::ResourceCrc;
                continue;
            }
            const size_t free = static_cast<size_t>(end - out);
            if (free == 0) return leave(BinhexStop::NeedRoom);
            if (d.repeats > 0) {
                const size_t n = std::min({size_t{d.repeats}, size_t{d.left}, free});
                std::memset(out, d.last, n);
                out += n;
                d.left -= static_cast<uint32_t>(n);
                d.repeats = static_cast<uint8_t>(d.repeats - n);
                continue;
            }
            if (d.raw_pos == d.raw_length && !fill_raw(d, chars)) return leave(BinhexStop::NeedInput);
            if (d.run_code) {
                const uint8_t count = d.raw[d.raw_pos++];
                d.run_code = false;
                if (count == 0) {
                    *out++ = static_cast<char>(d.last = kRunCode);
                    --d.left;
                } else {
                    d.repeats = static_cast<uint8_t>(count - 1);
                }
                continue;
            }
            const uint8_t* from = d.raw.data() + d.raw_pos;
            const size_t n = std::min({size_t{d.raw_length} - d.raw_pos, size_t{d.left}, free});
            const void* code = std::memchr(from, kRunCode, n);
            const size_t plain = code != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(code) - from) : n;
            if (plain > 0) {
                std::memcpy(out, from, plain);
                d.last = from[plain - 1];
                out += plain;
                d.left -= static_cast<uint32_t>(plain);
            }
            d.raw_pos = static_cast<uint16_t>(d.raw_pos + plain);
            if (code != nullptr) {
                ++d.raw_pos;
                d.run_code = true;
            }
            continue;
        }
        if (d.field == BinhexField::Rest) {
            // Nothing after the resource fork's CRC counts.
            chars = std::string_view();
            d.raw_pos = d.raw_length;
            d.group_chars = 0;
            d.repeats = 0;
            d.run_code = false;
            return leave(BinhexStop::NeedInput);
        }
        uint8_t byte = 0;
        if (!next_byte(d, chars, byte)) return leave(BinhexStop::NeedInput);
        if (const std::optional<BinhexStop> stop = take_byte(d, byte)) return leave(*stop);
    }
}

void binhex_end_input(BinhexDecoder& d) {
    // Two characters hold one whole byte, three hold two.
    const unsigned bits = d.group_chars * 6U;
    uint8_t* out = d.raw.data() + d.raw_length;
    if (bits >= 8) *out++ = static_cast<uint8_t>(d.group >> (bits - 8));
    if (bits >= 16) *out++ = static_cast<uint8_t>(d.group >> (bits - 16));
    d.raw_length = static_cast<uint16_t>(out - d.raw.data());
    d.group = 0;
    d.group_chars = 0;
}
