// The MD5 of a decoded attachment (RFC 1864), from OpenSSL's libcrypto, taken
// as the bytes are written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

/// A digest being taken.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    /// Starts over.
    void reset();
    /// Adds `n` bytes.
    void update(const void* data, size_t n);
    /// The digest of everything added since the last reset.
    std::array<uint8_t, 16> finish();

private:
    evp_md_ctx_st* ctx_;
};

/// 32 lower-case hex digits.
std::string md5_hex(const std::array<uint8_t, 16>& digest);
