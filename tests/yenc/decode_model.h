// What the data decoder must do, for the tests and the fuzz target: a model
// that reads a part line by line and byte by byte, and a feeder that hands
// the real decoder its input in blocks as the decode pass will.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "yenc/data.h"

/// What decoding an input gave.
struct YencDecoded {
    std::string out;      // the decoded bytes
    size_t consumed = 0;  // bytes of the input read
    bool at_end = false;  // stopped at the start of a line that begins with "=yend"
    bool escape = false;  // an '=' was left pending in the state
    bool operator==(const YencDecoded&) const = default;
};

/// For test failures: the counts, and the bytes in hex.
inline void PrintTo(const YencDecoded& d, std::ostream* os) {
    *os << "{consumed " << d.consumed << (d.at_end ? ", at =yend" : "") << (d.escape ? ", '=' pending" : "") << ", "
        << d.out.size() << " bytes:";
    for (size_t i = 0; i < d.out.size() && i < 64; ++i) {
        static const char kHex[] = "0123456789abcdef";
        const auto b = static_cast<unsigned char>(d.out[i]);
        *os << ' ' << kHex[b >> 4] << kHex[b & 15];
    }
    *os << (d.out.size() > 64 ? " ...}" : "}");
}

/// The model: the data lines of `in` decoded up to the first line that
/// begins with "=yend", as if no byte followed `in`.
inline YencDecoded yenc_model_decode(std::string_view in) {
    YencDecoded r;
    size_t i = 0;
    while (i < in.size()) {
        if (in.substr(i, 5) == "=yend") {
            r.at_end = true;
            break;
        }
        size_t end = i;
        while (end < in.size() && in[end] != '\r' && in[end] != '\n') ++end;
        for (size_t k = i; k < end; ++k) {
            if (in[k] != '=') {
                r.out += static_cast<char>(in[k] - 42);
            } else if (k + 1 < end) {
                r.out += static_cast<char>(in[++k] - 106);
            }  // an '=' that ends its line is dropped
        }
        if (end < in.size()) end += in[end] == '\r' && end + 1 < in.size() && in[end + 1] == '\n' ? 2 : 1;
        i = end;
    }
    r.consumed = i;
    return r;
}

/// Feeds `in` to `kernel` in the blocks that the ascending offsets `cuts`
/// mark, as the decode pass will: the bytes a call leaves unconsumed come
/// first in the next call, and the call that holds the input's last byte
/// says `last` unless `more` (more input may follow). Every buffer has
/// exactly the room the contract gives, so that a sanitizer sees any access
/// beyond it. Sets `contract_kept` to false when a call leaves more than the
/// four bytes a line start may hold back, or stops short of the end of the
/// input on its last call.
inline YencDecoded yenc_feed(const YencDataKernel& kernel, std::string_view in, const std::vector<size_t>& cuts,
                             bool& contract_kept, bool more = false) {
    YencDecoded r;
    YencDataState state;
    std::string pending;
    size_t delivered = 0;
    contract_kept = true;
    for (size_t k = 0; k <= cuts.size(); ++k) {
        const size_t stop = k < cuts.size() ? cuts[k] : in.size();
        if (stop < delivered) continue;
        pending.append(in.substr(delivered, stop - delivered));
        delivered = stop;
        const bool last = delivered == in.size() && !more;
        const std::vector<unsigned char> block(pending.begin(), pending.end());
        std::vector<unsigned char> out(block.size());
        size_t written = 0;
        bool at_end = false;
        const size_t used = kernel.decode(block.data(), block.size(), last, out.data(), written, state, at_end);
        if (used > block.size() || written > block.size()) {
            contract_kept = false;
            return r;
        }
        r.out.append(reinterpret_cast<const char*>(out.data()), written);
        pending.erase(0, used);
        if (at_end) {
            r.at_end = true;
            break;
        }
        if (pending.size() > 4 || (last && !pending.empty())) contract_kept = false;
    }
    r.consumed = delivered - pending.size();
    r.escape = state.escape;
    return r;
}
