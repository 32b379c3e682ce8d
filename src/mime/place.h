// What the decode pass needs of a MIME part, kept beside its catalogue entry
// from the analysis: where its body lies in its article, how it is encoded,
// and its Content-MD5.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "subject/catalog.h"

struct Format;

/// Where a MIME part's body lies, and how it is encoded.
struct MimePlace {
    uint64_t offset = 0;            ///< where the body begins, from the article's first byte (a message's "From " line)
    uint64_t length = 0;            ///< its bytes, up to the line end before its boundary
    uint32_t first_line = 0;        ///< the number of the body's first line
    uint32_t error_line = 0;        ///< where nesting went too deep (the target fails), or 0
    uint8_t encoding = 0;           ///< its Content-Transfer-Encoding (a MimeEncoding)
    uint8_t flags = 0;              ///< MIME_* below
    std::array<uint8_t, 16> md5{};  ///< its Content-MD5, with MIME_HAS_MD5
    const char* encoding_name = nullptr;  ///< the encoding as written, kept for the run when unknown
    std::string_view name;  ///< an attachment's name when it holds a NUL (filed with '?' for it), kept for the run
    const Format* text = nullptr;  ///< a text holding the line that begins a file of this format, which decodes it
};

constexpr uint8_t MIME_PARTIAL = 0x01;       ///< a part of a message/partial target
constexpr uint8_t MIME_TEXT = 0x02;          ///< its type is text/*
constexpr uint8_t MIME_UNTERMINATED = 0x04;  ///< the article ended before its boundary
constexpr uint8_t MIME_HAS_MD5 = 0x08;       ///< it has a Content-MD5 of 16 bytes
constexpr uint8_t MIME_BAD_NUMBER = 0x10;    ///< a message/partial part whose number is missing or out of range
constexpr uint8_t MIME_BAD_MD5 = 0x80;       ///< it has a Content-MD5 that does not decode to 16 bytes

/// Files a MIME part as catalog_add does under `format` (MIME's in the
/// list), with its place kept beside it; an attachment that is no
/// message/partial part is a target of its own.
void mime_catalog_add(const char* input_name, std::string_view target_name, uint16_t total, uint16_t part,
                      const std::string* input_dir, FormatIndex format, const MessagePlace* message,
                      const MimePlace& place);

/// The place of a part's entry that mime_catalog_add filed; null for an entry without a place.
const MimePlace* mime_place(const CatalogNode& part);
