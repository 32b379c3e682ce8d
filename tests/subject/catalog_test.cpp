// Guards the order of the catalogue lists (targets by unsigned byte order,
// parts by number with the latest first among equals) and that the index
// behind catalog_add always gives the same places as a plain list walk;
// targets of different engines never share an entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "binhex/format.h"
#include "platform/arena.h"
#include "subject/catalog.h"
#include "uu/format.h"
#include "yenc/format.h"

namespace {

// A catalogue part copied into plain values, so that whole lists can be compared at once. The
// total comes before the number: {"A3.TXT", 5, 3} is part 3 of 5.
struct Part {
    std::string input;
    uint16_t total;
    uint16_t number;
    bool operator==(const Part&) const = default;
};

struct Target {
    std::string name;
    std::vector<Part> parts;
    bool operator==(const Target&) const = default;
};

// The catalogue as its readers walk it.
std::vector<Target> read_catalog() {
    // Names are copied into strings, so the result stays usable after the catalogue changes.
    // Engines are not recorded; tests that need them walk the list themselves.
    std::vector<Target> targets;
    for (const CatalogTarget* t = g_catalog; t != nullptr; t = t->next_target) {
        targets.push_back({t->target_name, {}});
        for (const CatalogNode* p = t->next_part; p != nullptr; p = p->next_part)
            targets.back().parts.push_back({p->input_name, p->part_total, p->part_number});
    }
    return targets;
}

// The same, once filing is over.
std::vector<Target> walk() {
    // Parts sit in a reversed list while filing goes on, so the order is right for readers only
    // after this call. Some tests come here twice with no add between, so finishing again must
    // change nothing.
    catalog_finish();
    return read_catalog();
}

std::vector<std::string> target_names() {
    std::vector<std::string> names;
    for (const Target& t : walk()) names.push_back(t.name);
    return names;
}

TEST(Catalog, FirstAddMakesOneTargetWithOnePart) {
    // The test does not clear the catalogue itself, so it needs an empty one at its start.
    EXPECT_EQ(g_catalog, nullptr);
    const std::string news = "news/";
    EXPECT_EQ(catalog_add("A1.TXT", "FOO.ZIP", 3, 1, &news), 0);
    catalog_finish();
    ASSERT_NE(g_catalog, nullptr);
    const CatalogTarget& target = *g_catalog;
    EXPECT_STREQ(target.target_name, "FOO.ZIP");
    EXPECT_EQ(target.next_target, nullptr);
    ASSERT_NE(target.next_part, nullptr);
    const CatalogNode& part = *target.next_part;
    EXPECT_STREQ(part.input_name, "A1.TXT");
    EXPECT_EQ(part.part_total, 3);
    EXPECT_EQ(part.part_number, 1);
    // The folder text is joined on only here; input_name above stays without it.
    EXPECT_EQ(input_path(part), "news/A1.TXT");
    EXPECT_EQ(part.next_part, nullptr);
}

// A3B.TXT is filed after A3.TXT with the same number and so stands before it. A2.TXT announces 4
// parts instead of 5 and still joins FOO.ZIP, keeping its own total.
TEST(Catalog, ExampleOfFiveArticles) {
    catalog_add("A3.TXT", "FOO.ZIP", 5, 3);
    catalog_add("A1.TXT", "FOO.ZIP", 5, 1);
    catalog_add("B1.TXT", "BAR.ZIP", 2, 1);
    catalog_add("A3B.TXT", "FOO.ZIP", 5, 3);
    catalog_add("A2.TXT", "FOO.ZIP", 4, 2);
    std::vector<Target> expected = {
        {"BAR.ZIP", {{"B1.TXT", 2, 1}}},
        {"FOO.ZIP", {{"A1.TXT", 5, 1}, {"A2.TXT", 4, 2}, {"A3B.TXT", 5, 3}, {"A3.TXT", 5, 3}}},
    };
    EXPECT_EQ(walk(), expected);
}

TEST(Catalog, TargetsInUnsignedByteOrder) {
    // Bytes are compared one by one: FILE10 precedes FILE2 because '1' is less than '2', and
    // "Foo.zip" follows "FOO.ZIPX" because 'o' is greater than 'O'. The name starting with byte
    // 0xC9 is last only when bytes are unsigned; as a signed char it would be negative and come
    // first.
    const std::vector<std::string> sorted = {
        "1.0",     "FILE10.ZIP",  "FILE2.ZIP",  "FOO.ZI", "FOO.ZIP",       "FOO.ZIPX",
        "Foo.zip", "NONAME.1000", "NONAME.999", "[",      "\xc9T\xc9.ZIP",
    };
    // Each name added once, in reverse and in a shuffled order, then again.
    std::vector<std::string> order(sorted.rbegin(), sorted.rend());
    std::vector<std::string> shuffled = sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const auto& arrangement : {order, shuffled}) {
        // Without this the second arrangement would add to the targets of the first, giving four
        // parts each instead of two.
        catalog_clear();
        for (const std::string& name : arrangement) catalog_add("X.TXT", name, 1, 1);
        // Every name is known by now, so this round must find the existing targets and not make
        // second ones.
        for (const std::string& name : arrangement) catalog_add("Y.TXT", name, 1, 1);
        EXPECT_EQ(target_names(), sorted);
        for (const Target& t : walk()) EXPECT_EQ(t.parts.size(), 2u);
    }
}

// 0 and 65535 are the ends of the 16-bit range, and both are repeated, so the newest-first rule is
// tried at the edges as well as in the middle.
TEST(Catalog, PartsInNumberOrderLatestFirstAmongEquals) {
    struct {
        const char* input;
        uint16_t number;
    } adds[] = {{"P3", 3}, {"PMAX", 65535}, {"P0", 0}, {"P3B", 3}, {"P1", 1}, {"PMAXB", 65535}, {"P3C", 3}, {"P0B", 0}};
    for (auto a : adds) catalog_add(a.input, "T", 9, a.number);
    std::vector<Target> targets = walk();
    ASSERT_EQ(targets.size(), 1u);
    std::vector<std::string> inputs;
    for (const Part& p : targets[0].parts) inputs.push_back(p.input);
    EXPECT_EQ(inputs, (std::vector<std::string>{"P0B", "P0", "P1", "P3C", "P3B", "P3", "PMAXB", "PMAX"}));
}

// The plain list insertion, walked from the start every time.
void model_add(std::vector<Target>& model, const std::string& input, const std::string& name, uint16_t total,
               uint16_t part) {
    // Finds the first target whose name is not less than the new one: either the same name or the
    // place to insert. std::string compares chars as unsigned, which matches the catalogue's
    // order.
    auto t = std::find_if(model.begin(), model.end(), [&](const Target& x) { return !(x.name < name); });
    // insert may move the vector's elements, so its returned iterator replaces t for the steps
    // below.
    if (t == model.end() || t->name != name) t = model.insert(t, {name, {}});
    // Stopping at an equal number, not past it, puts the new part before older ones: a new 3 in 1,
    // 3, 5 goes between 1 and the old 3.
    auto p = std::find_if(t->parts.begin(), t->parts.end(), [&](const Part& x) { return x.number >= part; });
    t->parts.insert(p, {input, total, part});
}

TEST(Catalog, IndexAgreesWithPlainListWalk) {
    std::mt19937 random(2024);
    std::vector<Target> model;
    for (int i = 0; i < 3000; ++i) {
        std::string name = "T" + std::to_string(random() % 40);
        if (random() % 5 == 0) name += ".ZIP";
        // About a quarter of the numbers span all 16 bits, the cast keeping the low ones; the
        // others are 0 to 11, so that repeats are frequent.
        auto part = static_cast<uint16_t>(random() % 4 == 0 ? random() : random() % 12);
        std::string input = "A" + std::to_string(i);
        // The local input ends with each pass while the catalogue is read after the loop, so a
        // kept copy is filed.
        catalog_add(keep_string(input), name, 7, part);
        model_add(model, input, name, 7, part);
    }
    EXPECT_EQ(walk(), model);
}

// Name decides before engine: TEST.BIN comes first though it is yEnc. An add that gives no engine
// counts as uuencoded, as U1 shows.
TEST(Catalog, YencAndUuencodedTargetsOfOneNameStayApartUuencodedFirst) {
    const FormatIndex yenc = format_index(YENC_FORMAT);
    catalog_add("Y2", "test.bin", 2, 2, nullptr, yenc);
    catalog_add("U1", "test.bin", 1, 1);
    catalog_add("Y1", "test.bin", 2, 1, nullptr, yenc);
    catalog_add("A1", "TEST.BIN", 1, 1, nullptr, yenc);
    catalog_finish();
    std::vector<std::pair<std::string, FormatIndex>> order;
    std::vector<std::string> inputs;
    for (const CatalogTarget* t = g_catalog; t != nullptr; t = t->next_target) {
        order.emplace_back(t->target_name, catalog_format(*t));
        for (const CatalogNode* p = t->next_part; p != nullptr; p = p->next_part) inputs.emplace_back(p->input_name);
    }
    EXPECT_EQ(order, (std::vector<std::pair<std::string, FormatIndex>>{
                         {"TEST.BIN", yenc}, {"test.bin", format_index(UU_FORMAT)}, {"test.bin", yenc}}));
    EXPECT_EQ(inputs, (std::vector<std::string>{"A1", "U1", "Y1", "Y2"}));
}

// The filing order is BinHex, yEnc, uuencoded, the reverse of the expected one, so the engines'
// order cannot come from the order of adds.
TEST(Catalog, BinhexTargetsOfOneNameComeAfterYencOnes) {
    const FormatIndex yenc = format_index(YENC_FORMAT);
    const FormatIndex binhex = format_index(BINHEX_FORMAT);
    catalog_add("B2", "test.bin", 2, 2, nullptr, binhex);
    catalog_add("Y1", "test.bin", 1, 1, nullptr, yenc);
    catalog_add("U1", "test.bin", 1, 1);
    catalog_add("B1", "test.bin", 2, 1, nullptr, binhex);
    catalog_finish();
    std::vector<std::pair<std::string, FormatIndex>> order;
    std::vector<std::string> inputs;
    for (const CatalogTarget* t = g_catalog; t != nullptr; t = t->next_target) {
        order.emplace_back(t->target_name, catalog_format(*t));
        for (const CatalogNode* p = t->next_part; p != nullptr; p = p->next_part) inputs.emplace_back(p->input_name);
    }
    EXPECT_EQ(order, (std::vector<std::pair<std::string, FormatIndex>>{
                         {"test.bin", format_index(UU_FORMAT)}, {"test.bin", yenc}, {"test.bin", binhex}}));
    EXPECT_EQ(inputs, (std::vector<std::string>{"U1", "Y1", "B1", "B2"}));
}

TEST(Catalog, EmptiedCatalogStartsAfresh) {
    catalog_add("A.TXT", "FOO.ZIP", 2, 1);
    catalog_add("B.TXT", "BAR.ZIP", 2, 1);
    catalog_finish();
    // BAR.ZIP sorts first, so this points to its entry. The pointer is read again after the
    // clearing, which therefore must not release the entries.
    const CatalogTarget* old_target = g_catalog;
    catalog_clear();
    EXPECT_EQ(g_catalog, nullptr);
    catalog_add("C.TXT", "FOO.ZIP", 2, 2);
    EXPECT_EQ(walk(), (std::vector<Target>{{"FOO.ZIP", {{"C.TXT", 2, 2}}}}));
    // Entries handed out before stay readable.
    EXPECT_STREQ(old_target->target_name, "BAR.ZIP");
}

TEST(Catalog, TakenOutPartsAndTheTargetsTheyEmptyLeaveTheRestInOrder) {
    const char* filed[][2] = {{"a1", "A"}, {"b1", "B"},  {"b2", "B"}, {"b2r", "B"}, {"b3", "B"},
                              {"c1", "C"}, {"c1r", "C"}, {"d1", "D"}, {"d1r", "D"}};
    std::unordered_set<const CatalogNode*> out;
    for (auto [input, target] : filed) {
        // The digit in the input name is the part number, so "b2r" repeats part 2 and lands in
        // front of "b2", and "c1r" becomes the first part of C.
        catalog_add(input, target, 3, input[1] - '0');
        // The first target, a part between two, a target's first part, the last target.
        const std::string_view name = input;
        // catalog_last_part gives the part just filed, so it must be asked before the next add.
        if (name == "a1" || name == "b2" || name == "c1r" || name.starts_with("d")) out.insert(catalog_last_part());
    }
    catalog_finish();
    // Parts are picked by address, not by number: b2 goes while b2r, also part 2, stays. A and D
    // lose all their parts and vanish as targets.
    catalog_take_out(out);
    EXPECT_EQ(read_catalog(),
              (std::vector<Target>{{"B", {{"b1", 3, 1}, {"b2r", 3, 2}, {"b3", 3, 3}}}, {"C", {{"c1", 3, 1}}}}));
    catalog_take_out({});
    EXPECT_EQ(read_catalog().size(), 2u);
}

TEST(Catalog, PartsFiledInAnyOrderKeepTheirPlaces) {
    // Rising numbers go to the front of the reversed list; falling and
    // repeated ones go through the index, which is made on the first of them.
    std::vector<std::pair<const char*, uint16_t>> adds{{"a1", 1}, {"a2", 2}, {"a5", 5}, {"b5", 5}, {"a3", 3},
                                                       {"a9", 9}, {"c5", 5}, {"a0", 0}, {"a4", 4}, {"b9", 9}};
    // a1, a2 and a5 rise; b5 repeats a number and is the first to need the index. a9 rises again
    // after that, so both ways of filing must work mixed.
    for (auto [input, number] : adds) catalog_add(input, "T", 9, number);
    std::vector<Target> targets = walk();
    std::vector<std::string> inputs;
    for (const Part& p : targets[0].parts) inputs.push_back(p.input);
    EXPECT_EQ(inputs, (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "c5", "b5", "a5", "b9", "a9"}));
}

}  // namespace
