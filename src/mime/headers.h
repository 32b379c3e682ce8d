// The header block of a MIME entity, and what its fields say: the type and
// its parameters, the transfer encoding, the disposition, the file name and
// the Content-MD5. Values and parameters are parsed by GMime 3 (RFC 2045,
// RFC 2231, and RFC 2047 encoded words in a file name), names kept as UTF-8
// and, where a charset does not convert, as their bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The most of an unfolded header field that is kept.
constexpr size_t MIME_FIELD_KEPT = size_t{64} * 1024;

/// The fields of a header block that MIME reads, unfolded; of a repeated
/// field the first counts.
struct MimeHeaderBlock {
    std::optional<std::string> content_type;
    std::optional<std::string> transfer_encoding;
    std::optional<std::string> disposition;
    std::optional<std::string> md5;
    std::string* current = nullptr;  ///< the field that a folded line continues, if kept
};

/// Takes a line of a header block (no line end; `starts` false for a piece
/// that continues the line before it).
void mime_header_line(MimeHeaderBlock& block, std::string_view line, bool starts = true);

/// A Content-Transfer-Encoding.
enum class MimeEncoding : uint8_t { Plain, Binary, Base64, QuotedPrintable, Uuencode, Unknown };

/// What the header block of an entity says.
struct MimeEntity {
    std::string type = "text";      ///< lower case
    std::string subtype = "plain";  ///< lower case
    std::optional<std::string> boundary;
    std::optional<std::string> name;  ///< the file name, decoded
    bool attachment = false;          ///< Content-Disposition: attachment
    MimeEncoding encoding = MimeEncoding::Plain;
    std::string encoding_name;  ///< as written
    std::optional<std::array<uint8_t, 16>> md5;
    bool md5_unreadable = false;  ///< a Content-MD5 that does not decode to 16 bytes
    // message/partial
    std::optional<std::string> id;
    std::optional<uint32_t> number;  ///< 1 to 65535, else missing
    std::optional<uint32_t> total;   ///< 1 to 65535, else missing
};

/// The entity that `block` describes; without a Content-Type that can be
/// parsed it is text/plain, or message/rfc822 inside a multipart/digest.
MimeEntity mime_entity(const MimeHeaderBlock& block, bool in_digest);

/// A file name decoded from a parameter value written as is: RFC 2047 encoded
/// words decoded (a NUL they hold included), the rest kept byte for byte.
std::string mime_decode_words(std::string_view value);

/// True when the entity's type is `type`/`subtype` (lower case; "*" for any subtype).
bool mime_is(const MimeEntity& e, std::string_view type, std::string_view subtype = "*");
