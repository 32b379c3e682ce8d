#include "subject/catalog.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/arena.h"

// The catalogue is built for little memory per article and a flat cost per
// article. Entries come from pools and names from the string arena, so an
// entry costs its few fields and nothing else. A hash table of target
// numbers finds a known target; it keeps half of each one's hash beside it,
// so that a look-up touches no target but the one it finds (for a new name,
// which every target starts as, none). The targets are put in name order
// once, by catalog_finish. A target's parts are kept in reverse order while
// they are filed, so that the usual rising part numbers each go straight to
// the front; a part that must go further in makes that target keep a map from
// part number to the last entry of that number, through which every later
// part of the target finds its place at once. catalog_finish turns the lists
// round.

namespace {

// Fixed-size records in large blocks; addresses never move.
template <typename T>
class Pool {
public:
    T& add() {
        ++count_;
        if (used_ == kBlock) {
            blocks_.push_back(std::make_unique<T[]>(kBlock));
            used_ = 0;
        }
        return blocks_.back()[used_++];
    }
    size_t count() const { return count_; }
    T& operator[](size_t i) { return blocks_[i / kBlock][i % kBlock]; }

private:
    static constexpr size_t kBlock = 4096;
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t used_ = kBlock;
    size_t count_ = 0;
};

Pool<CatalogNode> g_parts;
CatalogNode* g_last_part = nullptr;
std::vector<const std::string*> g_dirs{nullptr};  // by number; the last one filed is looked at first
std::vector<MessagePlace> g_messages;
// The parts with a format's place: the number of their message (as in
// CatalogNode::message) and of the place.
std::vector<std::pair<uint32_t, uint32_t>> g_placed;
// The targets of parts with places, in the order they were made.
std::vector<CatalogTarget*> g_in_filing_order;
Pool<CatalogTarget> g_targets;
size_t g_target_count = 0;
// A slot of the table: its target's number in g_targets + 1 (0: free), and
// the high half of the target's hash.
struct Slot {
    uint32_t number = 0;
    uint32_t tag = 0;
};
std::vector<Slot> g_table;  // every target: open addressing, power-of-two size
std::unordered_map<CatalogTarget*, std::map<uint16_t, CatalogNode*>> g_part_index;

// Targets of two formats never share an entry, so the format is part of the key.
uint64_t hash_target(std::string_view name, FormatIndex format) {
    return std::hash<std::string_view>{}(name) ^ (static_cast<uint64_t>(format) * 0x9E3779B97F4A7C15U);
}

uint32_t tag_of(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

void grow_table() {
    std::vector<Slot> bigger(g_table.empty() ? 1024 : g_table.size() * 2);
    size_t mask = bigger.size() - 1;
    for (Slot s : g_table) {
        if (s.number == 0) continue;
        const CatalogTarget& t = g_targets[s.number - 1];
        size_t i = hash_target(t.target_name, catalog_format(t)) & mask;
        while (bigger[i].number != 0) i = (i + 1) & mask;
        bigger[i] = s;
    }
    g_table.swap(bigger);
}

CatalogTarget& new_target(std::string_view name, bool in_filing_order) {
    CatalogTarget& target = g_targets.add();
    target.target_name = keep_string(name);
    if (in_filing_order) g_in_filing_order.push_back(&target);
    return target;
}

CatalogTarget& find_or_add_target(std::string_view name, FormatIndex format, bool in_filing_order) {
    if ((g_target_count + 1) * 4 > g_table.size() * 3) grow_table();
    const uint64_t hash = hash_target(name, format);
    const uint32_t tag = tag_of(hash);
    size_t mask = g_table.size() - 1;
    size_t i = hash & mask;
    for (; g_table[i].number != 0; i = (i + 1) & mask) {
        if (g_table[i].tag != tag) continue;
        CatalogTarget& known = g_targets[g_table[i].number - 1];
        if (catalog_format(known) == format && known.target_name == name) return known;
    }
    CatalogTarget& target = new_target(name, in_filing_order);
    g_table[i] = Slot{static_cast<uint32_t>(g_targets.count()), tag};
    ++g_target_count;
    return target;
}

// The index of a target's (reversed) part list: for each number, its last entry.
std::map<uint16_t, CatalogNode*>& index_of(CatalogTarget& target) {
    auto [it, made] = g_part_index.try_emplace(&target);
    if (made)
        for (CatalogNode* p = target.next_part; p != nullptr; p = p->next_part) it->second[p->part_number] = p;
    return it->second;
}

CatalogNode* reversed(CatalogNode* part) {
    CatalogNode* done = nullptr;
    while (part != nullptr) {
        CatalogNode* next = part->next_part;
        part->next_part = done;
        done = part;
        part = next;
    }
    return done;
}

}  // namespace

CatalogTarget* g_catalog = nullptr;

uint16_t catalog_add(const char* input_name, std::string_view target_name, uint16_t total, uint16_t part,
                     const std::string* input_dir, FormatIndex format, const MessagePlace* message,
                     const FormatPlace* place) {
    // The entry first: a target in the table always has a part, which tells its format.
    CatalogNode& entry = g_parts.add();
    g_last_part = &entry;
    entry.format = format;
    CatalogTarget& target = place != nullptr && place->own_target
                                ? new_target(target_name, true)
                                : find_or_add_target(target_name, format, place != nullptr);
    entry.input_name = input_name;
    if (g_dirs.back() != input_dir) g_dirs.push_back(input_dir);
    entry.input_dir = static_cast<uint32_t>(g_dirs.size() - 1);
    if (message != nullptr) {
        g_messages.push_back(*message);
        entry.message = static_cast<uint32_t>(g_messages.size());
    }
    if (place != nullptr) {
        // The entry reaches its message through its place, so that it stays as small.
        g_placed.emplace_back(entry.message, place->place);
        entry.message = static_cast<uint32_t>(g_placed.size());
        entry.placed = true;
    }
    entry.part_total = total;
    entry.part_number = part;
    // Reversed, the list falls by number and, among equal numbers, the entry
    // filed last stands last: the new part goes behind every entry >= it.
    CatalogNode* head = target.next_part;
    auto known = g_part_index.find(&target);
    if (head == nullptr || (part > head->part_number && known == g_part_index.end())) {
        entry.next_part = head;
        target.next_part = &entry;
        return 0;
    }
    std::map<uint16_t, CatalogNode*>& last_of = known != g_part_index.end() ? known->second : index_of(target);
    auto behind = last_of.lower_bound(part);
    if (behind == last_of.end()) {
        entry.next_part = head;
        target.next_part = &entry;
    } else {
        entry.next_part = behind->second->next_part;
        behind->second->next_part = &entry;
    }
    last_of[part] = &entry;
    return 0;
}

void catalog_finish() {
    std::vector<CatalogTarget*> order;
    order.reserve(g_target_count + g_in_filing_order.size());
    for (Slot s : g_table) {
        if (s.number == 0) continue;
        CatalogTarget& t = g_targets[s.number - 1];
        if (!t.next_part->placed) order.push_back(&t);  // those of placed parts are in filing order
    }
    order.insert(order.end(), g_in_filing_order.begin(), g_in_filing_order.end());
    // Stable: targets of equal names and formats (only those of placed parts) stay in filing order.
    std::stable_sort(order.begin(), order.end(), [](const CatalogTarget* a, const CatalogTarget* b) {
        const int by_name = std::strcmp(a->target_name, b->target_name);
        return by_name != 0 ? by_name < 0 : catalog_format(*a) < catalog_format(*b);
    });
    CatalogTarget** link = &g_catalog;
    for (CatalogTarget* t : order) {
        t->next_part = reversed(t->next_part);
        *link = t;
        link = &t->next_target;
    }
    *link = nullptr;
    g_target_count = 0;
    g_table = std::vector<Slot>();
    g_part_index.clear();
    g_in_filing_order = std::vector<CatalogTarget*>();
}

void catalog_take_out(const std::unordered_set<const CatalogNode*>& parts) {
    CatalogTarget** target_link = &g_catalog;
    while (CatalogTarget* target = *target_link) {
        CatalogNode** link = &target->next_part;
        while (CatalogNode* part = *link) {
            if (parts.contains(part)) {
                *link = part->next_part;
            } else {
                link = &part->next_part;
            }
        }
        if (target->next_part == nullptr) {
            *target_link = target->next_target;
        } else {
            target_link = &target->next_target;
        }
    }
}

CatalogNode* catalog_last_part() { return g_last_part; }

void catalog_clear() {
    g_catalog = nullptr;
    g_last_part = nullptr;
    g_in_filing_order.clear();
    g_target_count = 0;
    g_table = std::vector<Slot>();
    g_part_index.clear();
}

std::string input_shown(const CatalogNode& part) {
    const std::string* dir = g_dirs[part.input_dir];
    std::string path = dir != nullptr ? *dir : std::string();
    path += part.input_name;
    return path;
}

std::string input_path(const CatalogNode& part) {
    const MessagePlace* message = catalog_message(part);
    if (message == nullptr) return input_shown(part);
    const std::string* dir = g_dirs[part.input_dir];
    std::string path = dir != nullptr ? *dir : std::string();
    path += message->file_name;
    return path;
}

const MessagePlace* catalog_message(const CatalogNode& part) {
    const uint32_t number = part.placed ? g_placed[part.message - 1].first : part.message;
    return number != 0 ? &g_messages[number - 1] : nullptr;
}

uint32_t catalog_place(const CatalogNode& part) { return part.placed ? g_placed[part.message - 1].second : 0; }
