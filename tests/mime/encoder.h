// MIME messages for the tests, built by hand: Base64 text, a Content-MD5,
// multipart/mixed messages of attachments, and a message cut into
// message/partial parts where a test says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mime/md5.h"

/// `bytes` in Base64, no line breaks.
inline std::string base64_chars(std::string_view bytes) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        text += kAlphabet[v >> 18 & 63];
        text += kAlphabet[v >> 12 & 63];
        text += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return text;
}

/// `bytes` in Base64, in lines of `width` characters, each ended by `eol`.
inline std::string base64_lines(std::string_view bytes, size_t width = 76, const std::string& eol = "\n") {
    const std::string text = base64_chars(bytes);
    std::string out;
    for (size_t at = 0; at < text.size(); at += width) out += text.substr(at, width) + eol;
    return out;
}

inline std::array<uint8_t, 16> md5_digest(std::string_view bytes) {
    Md5 md5;
    md5.update(bytes.data(), bytes.size());
    return md5.finish();
}

/// The MD5 of `bytes` as the report shows it.
inline std::string md5_of(std::string_view bytes) { return md5_hex(md5_digest(bytes)); }

/// The Content-MD5 header line of `bytes`, with its line end.
inline std::string md5_header(std::string_view bytes) {
    const std::array<uint8_t, 16> d = md5_digest(bytes);
    return "Content-MD5: " + base64_chars(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())) + "\n";
}

/// A message's header block of content type `type`, `more` header lines after it, and the empty line.
inline std::string mime_headers(const std::string& type, const std::string& more = "") {
    return "From: someone@example.org\nSubject: a file\nMIME-Version: 1.0\nContent-Type: " + type + "\n" + more + "\n";
}

/// A part of a multipart/mixed with boundary "B".
inline std::string mime_part(const std::string& part_headers, const std::string& body) {
    return "--B\n" + part_headers + "\n" + body + "\n";
}

/// A multipart/mixed message of `parts`, with preamble and epilogue; without
/// `closed` its closing boundary is missing.
inline std::string mime_mixed(const std::vector<std::string>& parts, bool closed = true) {
    std::string m = mime_headers("multipart/mixed; boundary=\"B\"") + "preamble\n";
    for (const std::string& p : parts) m += p;
    if (closed) m += "--B--\nepilogue\n";
    return m;
}

/// `name` as a quoted string of a header parameter.
inline std::string mime_quoted(const std::string& name) {
    std::string q = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

/// An application/octet-stream part named `name` holding `bytes` in Base64, `more` header lines after its own.
inline std::string mime_binary_part(const std::string& name, const std::string& bytes, const std::string& more = "") {
    return mime_part("Content-Type: application/octet-stream; name=" + mime_quoted(name) +
                         "\nContent-Transfer-Encoding: base64\n" + more,
                     base64_lines(bytes));
}

/// `message` cut at `cuts` (byte offsets, in order) into the message/partial
/// parts of `id`; the total on every part, or (`totals` false) on the last one only.
inline std::vector<std::string> mime_partials_at(const std::string& message, std::vector<size_t> cuts,
                                                 const std::string& id, bool totals = true) {
    std::vector<std::string> out;
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(message.size());
    const size_t n = cuts.size() - 1;
    for (size_t k = 1; k <= n; ++k) {
        const std::string total = totals || k == n ? "; total=" + std::to_string(n) : "";
        out.push_back(mime_headers("message/partial; id=\"" + id + "\"; number=" + std::to_string(k) + total) +
                      message.substr(cuts[k - 1], cuts[k] - cuts[k - 1]));
    }
    return out;
}

/// `message` cut into `n` message/partial parts of about equal size, each cut inside a line.
inline std::vector<std::string> mime_partials(const std::string& message, size_t n, const std::string& id,
                                              bool totals = true) {
    std::vector<size_t> cuts;
    for (size_t k = 1; k < n; ++k) cuts.push_back(message.size() * k / n + 3);
    return mime_partials_at(message, cuts, id, totals);
}
