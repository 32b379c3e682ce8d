/*
 * Lists a directory in one pass: each entry's name is matched first, and only then is its kind
 * looked at, so that a stat is spent on few entries. The matcher works by backtracking to the last
 * '*' and keeps no state between calls.
 */
#include "platform/dir_search.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <memory>

#include "platform/arena.h"
#include "platform/file_calls.h"
#include "platform/paths.h"

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool glob(std::string_view p, std::string_view n) {
    size_t pi = 0;
    size_t ni = 0;
    size_t star = std::string_view::npos;  // where the last '*' stands
    size_t resume = 0;                     // how far into the name that '*' reaches
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && fold(p[pi]) == fold(n[ni])))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            resume = ni;
        } else if (star != std::string_view::npos) {
            // The last '*' swallows one more character and the rest is tried again. With "*ab" and
            // "aab", 'b' fails at the second 'a', so `resume` becomes 1 and "ab" then matches.
            pi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (glob(pattern, name)) return true;
    // So "*.*" finds "README": the second try uses "*" alone.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return glob(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

std::vector<const char*> find_files(std::string_view pattern, bool* links) {
    std::string dir = pattern_dir(pattern);
    std::string_view name_part = pattern_name(pattern);
    std::vector<const char*> names;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d) return names;
    while (dirent* e = ::readdir(d.get())) {
        std::string_view name = e->d_name;
        if (name.empty() || name[0] == '.' || !wildcard_match(name_part, name)) continue;
        // A plain file is known by its entry; links and unknown kinds need a stat.
        if (e->d_type != DT_REG) {
            if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
            FileStat st;
            // The two are joined without a separator, so `dir` has to end in its own slash.
            if (!stat_path(dir + std::string(name), true, st) || st.kind != FileKind::Regular) continue;
            if (links != nullptr) *links = true;
        }
        // The entry's name may be overwritten by the next readdir, hence the kept copy.
        names.push_back(keep_string(name));
    }
    std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    return names;
}
