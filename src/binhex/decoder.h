// The BinHex 4.0 stream: table characters in, six bits each; the run-length
// code undone on the whole stream; the stream cut into the header, the data
// fork, the resource fork and their CRCs. It carries its place from one call
// to the next, so that lines and parts may end anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "binhex/table.h"

/// True when every character of `chars` is a character of BINHEX_TABLE.
bool binhex_table_only(std::string_view chars);

/// The field of the decoded stream that its next byte belongs to.
enum class BinhexField : uint8_t { Header, DataFork, DataCrc, ResourceFork, ResourceCrc, Rest };

/// Why binhex_decode returned.
enum class BinhexStop : uint8_t {
    NeedInput,     ///< every character given is taken: more may come
    NeedRoom,      ///< the room for fork bytes is full
    Header,        ///< the header and its CRC are in: BinhexDecoder::header
    DataFork,      ///< the data fork's last byte and its CRC are in: fork_crc, fork_stored_crc
    ResourceFork,  ///< the same for the resource fork; the bytes after it are ignored
};

/// The header's fields, as they stand in the stream.
struct BinhexHeader {
    std::string name;               ///< the bytes of the name (its length byte gives their count)
    uint8_t version = 0;            ///< not checked
    std::array<char, 4> type{};     ///< the file type
    std::array<char, 4> creator{};  ///< the creator
    uint16_t flags = 0;             ///< the Finder flags
    uint32_t data_length = 0;       ///< the data fork's bytes
    uint32_t resource_length = 0;   ///< the resource fork's bytes
    uint16_t crc = 0;               ///< computed from the length byte to the resource fork's length
    uint16_t stored_crc = 0;        ///< as the stream gives it
};

/// The decoder's place in the stream; starts at the stream's first character.
struct BinhexDecoder {
    BinhexField field = BinhexField::Header;  ///< where the next byte goes
    BinhexHeader header;                      ///< complete once the Header stop has come
    uint16_t fork_crc = 0;                    ///< at a fork's stop: the CRC computed over its bytes
    uint16_t fork_stored_crc = 0;             ///< and the one the stream gives

    // The six-bit groups: the characters of an unfinished group of four.
    uint32_t group = 0;
    uint8_t group_chars = 0;
    // The run-length code: a 0x90 waiting for its count, the last byte, and
    // the copies of it that are still to come.
    bool run_code = false;
    uint8_t last = 0;
    uint8_t repeats = 0;
    // The current field: bytes left of a fork, the CRC so far, the stored
    // CRC's bytes, the header's bytes.
    uint32_t left = 0;
    uint16_t crc = 0;
    uint16_t stored = 0;
    uint8_t stored_bytes = 0;
    uint16_t head_length = 0;
    std::array<uint8_t, 1 + 255 + 21> head{};
    // Bytes decoded from the characters but not yet taken (one spare group).
    static constexpr size_t kRaw = 3072;
    uint16_t raw_pos = 0;
    uint16_t raw_length = 0;
    std::array<uint8_t, kRaw + 4> raw{};
};

/// Decodes the characters of `chars` (taken from its front; characters
/// outside the table count as 0) into the stream. Fork bytes are stored at
/// `room`, `room_size` bytes at most; `stored` receives their count. Returns
/// at the first stop; the bytes and characters not yet used wait in `d` and
/// in `chars` for the next call.
BinhexStop binhex_decode(BinhexDecoder& d, std::string_view& chars, char* room, size_t room_size, size_t& stored);

/// The characters have ended (the closing ':'): the whole bytes of an
/// unfinished group join the stream, and its bits left over are dropped.
/// binhex_decode then takes what waits.
void binhex_end_input(BinhexDecoder& d);
