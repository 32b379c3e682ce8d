#include "subject/parts_found.h"

#include <algorithm>
#include <vector>

namespace {

struct Run {
    uint32_t first;
    uint32_t last;
};

// Ascending values as runs of consecutive ones.
std::vector<Run> runs_of(const std::vector<uint32_t>& values) {
    std::vector<Run> runs;
    for (uint32_t v : values) {
        if (!runs.empty() && runs.back().last + 1 == v)
            runs.back().last = v;
        else
            runs.push_back({v, v});
    }
    return runs;
}

// "1, 3-5, 7, 8": a run of three or more as FIRST-LAST, shorter ones number by number.
void append_list(std::string& out, const std::vector<Run>& runs) {
    bool first = true;
    auto add = [&](uint32_t v) {
        if (!first) out += ", ";
        out += std::to_string(v);
        first = false;
    };
    for (const Run& r : runs) {
        if (r.last - r.first >= 2) {
            add(r.first);
            out += '-';
            out += std::to_string(r.last);
        } else {
            for (uint32_t v = r.first; v <= r.last; ++v) add(v);
        }
    }
}

std::vector<uint32_t> distinct(std::vector<uint32_t> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

}  // namespace

std::string parts_found_line(std::span<const PartNumbers> parts) {
    std::vector<uint32_t> numbers;
    std::vector<uint32_t> totals;
    for (const PartNumbers& p : parts) {
        numbers.push_back(p.number);
        totals.push_back(p.total);
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<uint32_t> repeated;
    for (size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] == numbers[i - 1] && (repeated.empty() || repeated.back() != numbers[i]))
            repeated.push_back(numbers[i]);
    std::vector<uint32_t> found = numbers;
    found.erase(std::unique(found.begin(), found.end()), found.end());
    const uint32_t total = parts.empty() ? 0 : parts.front().total;

    // The gaps in 1 to TOTAL between the numbers found.
    std::vector<Run> missing;
    uint32_t next = 1;
    for (uint32_t n : found) {
        if (n > total) break;
        if (n > next) missing.push_back({next, n - 1});
        next = std::max(next, n + 1);
    }
    if (next <= total) missing.push_back({next, total});

    std::string line = "  Parts found: ";
    append_list(line, runs_of(found));
    line += " of " + std::to_string(total);
    if (!missing.empty()) {
        line += "; missing ";
        append_list(line, missing);
    }
    if (!repeated.empty()) {
        line += "; repeated ";
        append_list(line, runs_of(repeated));
    }
    if (const std::vector<uint32_t> announced = distinct(totals); announced.size() > 1) {
        line += "; announced totals ";
        append_list(line, runs_of(announced));
    }
    line += '.';
    return line;
}
