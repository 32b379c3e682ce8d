#include "subject/catalog.h"

#include <deque>
#include <iterator>
#include <map>
#include <unordered_map>

// The lists are what every reader walks. Next to them an index finds the
// place of a new entry without walking them: a hash finds a known target at
// once; a new target is placed through the names in order (string_view
// compares bytes as unsigned, the order of the list); and per target the
// last part entry of each part number lets a new part go straight in front
// of the first entry whose number is >= its own.

namespace {

struct TargetIndex {
    CatalogNode* entry;
    std::map<uint16_t, CatalogNode*> last_of_number;
};

CatalogNode g_sentinel;
std::deque<CatalogNode> g_nodes;  // owns every entry; addresses never move
// Keys view the target entries' own names.
std::map<std::string_view, TargetIndex> g_targets;
std::unordered_map<std::string_view, TargetIndex*> g_targets_by_name;

void clear_index() {
    g_targets.clear();
    g_targets_by_name.clear();
}

TargetIndex& find_or_add_target(std::string&& target_name) {
    if (auto known = g_targets_by_name.find(target_name); known != g_targets_by_name.end()) return *known->second;
    auto next = g_targets.lower_bound(target_name);
    CatalogNode* before = next == g_targets.begin() ? &g_sentinel : std::prev(next)->second.entry;
    CatalogNode& entry = g_nodes.emplace_back();
    entry.target_name = std::move(target_name);
    entry.next_target = before->next_target;
    before->next_target = &entry;
    TargetIndex& index = g_targets.emplace_hint(next, entry.target_name, TargetIndex{&entry, {}})->second;
    g_targets_by_name.emplace(entry.target_name, &index);
    return index;
}

}  // namespace

CatalogNode*& g_catalog = g_sentinel.next_target;

uint16_t catalog_add(std::string_view input_name, std::string target_name, uint16_t total, uint16_t part,
                     std::string_view input_dir) {
    // The list may have been emptied by hand; the index must follow.
    if (g_catalog == nullptr) clear_index();
    TargetIndex& target = find_or_add_target(std::move(target_name));

    // The new part follows the last entry of a lower number, which puts it
    // first among the entries of its own number: it is their last only
    // when it is the only one.
    auto& last_of = target.last_of_number;
    auto next = last_of.lower_bound(part);
    CatalogNode* before = next == last_of.begin() ? target.entry : std::prev(next)->second;
    CatalogNode& entry = g_nodes.emplace_back();
    entry.input_name = input_name;
    entry.part_total = total;
    entry.part_number = part;
    entry.input_dir = input_dir;
    entry.next_part = before->next_part;
    before->next_part = &entry;
    last_of.try_emplace(next, part, &entry);
    return 0;
}

void catalog_clear() {
    g_catalog = nullptr;
    clear_index();
}
