/*
 * Splits and joins paths as text, without asking the file system. The views returned point into
 * the argument, which must outlive them.
 */
#include "platform/paths.h"

std::string make_dir_prefix(std::string_view dir) {
    std::string prefix(dir);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    return prefix;
}

std::string pattern_dir(std::string_view pattern) {
    size_t slash = pattern.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(pattern.substr(0, slash + 1));
}

std::string_view pattern_name(std::string_view pattern) {
    size_t slash = pattern.rfind('/');
    return slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
}

// A name ending in a separator gives an empty view.
std::string_view last_component(std::string_view name) {
    size_t sep = name.find_last_of("/\\");
    return sep == std::string_view::npos ? name : name.substr(sep + 1);
}
