#include "platform/arena.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t kBlockSize = size_t{64} * 1024;

std::vector<std::unique_ptr<char[]>> g_blocks;
char* g_free = nullptr;
size_t g_room = 0;

}  // namespace

const char* keep_string(std::string_view text) {
    size_t need = text.size() + 1;
    if (need > g_room) {
        // A string larger than a block gets a block of its own; the current one stays in use.
        size_t size = need > kBlockSize / 4 ? need : kBlockSize;
        g_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        if (size != kBlockSize) {
            char* own = g_blocks.back().get();
            std::memcpy(own, text.data(), text.size());
            own[text.size()] = '\0';
            return own;
        }
        g_free = g_blocks.back().get();
        g_room = size;
    }
    char* copy = g_free;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    g_free += need;
    g_room -= need;
    return copy;
}
