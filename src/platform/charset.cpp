/*
 * Converts the whole input in one pass through an iconv descriptor, which is closed on success and
 * failure alike.
 */
#include "platform/charset.h"

#include <cstdint>
#include <iconv.h>

std::optional<std::string> convert_to_utf8(const std::string& charset, const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // iconv_open fails with (iconv_t) -1, which is no pointer anything can point at.
    if (reinterpret_cast<intptr_t>(cd) == -1) return std::nullopt;
    std::string in = bytes;
    // Three input bytes get room for 28; a result that outgrows its room fails, with no retry.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    // The second call, without input, writes out what a stateful converter still holds.
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 &&
                    iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(out.size() - ol);
    return out;
}
