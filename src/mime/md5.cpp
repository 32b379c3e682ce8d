/*
 * Wraps one libcrypto digest context per Md5 object, reached through the table of
 * mime_libraries(), and turns a finished digest into hex text.
 */
#include "mime/md5.h"

#include <new>

#include "mime/libraries.h"

Md5::Md5() : ctx_(mime_libraries().md_ctx_new()) {
    if (ctx_ == nullptr) throw std::bad_alloc();
    reset();
}

Md5::~Md5() { mime_libraries().md_ctx_free(ctx_); }

void Md5::reset() { mime_libraries().digest_init(ctx_, mime_libraries().md5(), nullptr); }

void Md5::update(const void* data, size_t n) {
    if (n > 0) mime_libraries().digest_update(ctx_, data, n);
}

// EVP_DigestFinal_ex closes the digest: call reset() before adding bytes for another one.
std::array<uint8_t, 16> Md5::finish() {
    std::array<uint8_t, 16> digest{};
    unsigned int n = 0;
    mime_libraries().digest_final(ctx_, digest.data(), &n);
    return digest;
}

std::string md5_hex(const std::array<uint8_t, 16>& digest) {
    static const char* const kHex = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        // High half first: 0x3A gives "3a".
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}
