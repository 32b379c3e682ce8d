// Guards the line that says what a target's parts are: the numbers found as
// runs, what is missing of 1 to the first part's total, what repeats, and
// totals that differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subject/parts_found.h"

namespace {

// Two neighbouring numbers are listed singly and three or more as a run: "3, 4" but "3-5". Numbers
// are missing only between 1 and the first part's total, so part 0 and parts above the total are
// listed without affecting that.
TEST(PartsFoundLine, CatalogueShapes) {
    struct {
        const char* shape;
        // Each pair is number, then total. In "everything at once" the first total, 7, sets the
        // range: 1 and 3 to 6 are missing, and totals 7, 5, 6 are sorted into "5-7".
        std::vector<PartNumbers> parts;  // in catalogue order
        const char* line;
    } cases[] = {
        {"missing first", {{2, 3}, {3, 3}}, "  Parts found: 2, 3 of 3; missing 1."},
        {"missing middle", {{1, 5}, {3, 5}, {4, 5}, {5, 5}}, "  Parts found: 1, 3-5 of 5; missing 2."},
        {"missing last", {{1, 4}, {2, 4}, {3, 4}}, "  Parts found: 1-3 of 4; missing 4."},
        {"missing runs", {{3, 9}, {4, 9}, {9, 9}}, "  Parts found: 3, 4, 9 of 9; missing 1, 2, 5-8."},
        {"a repeat", {{1, 3}, {2, 3}, {2, 3}, {3, 3}}, "  Parts found: 1-3 of 3; repeated 2."},
        {"repeats, three times",
         {{1, 3}, {1, 3}, {1, 3}, {3, 3}, {3, 3}},
         "  Parts found: 1, 3 of 3; missing 2; repeated 1, 3."},
        {"above the total", {{1, 2}, {2, 2}, {3, 2}}, "  Parts found: 1-3 of 2."},
        {"part 0", {{0, 2}, {1, 2}, {2, 2}}, "  Parts found: 0-2 of 2."},
        {"part 0 of 0", {{0, 0}, {1, 0}}, "  Parts found: 0, 1 of 0."},
        {"two totals", {{1, 3}, {2, 4}}, "  Parts found: 1, 2 of 3; missing 3; announced totals 3, 4."},
        {"first part's total counts",
         {{1, 4}, {2, 3}, {3, 3}},
         "  Parts found: 1-3 of 4; missing 4; announced totals 3, 4."},
        {"everything at once",
         {{0, 7}, {2, 5}, {2, 6}, {7, 5}, {8, 5}},
         "  Parts found: 0, 2, 7, 8 of 7; missing 1, 3-6; repeated 2; announced totals 5-7."},
        {"one part", {{1, 1}}, "  Parts found: 1 of 1."},
        {"the widest numbers", {{65535, 65535}}, "  Parts found: 65535 of 65535; missing 1-65534."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        // In the row with the widest numbers the total is the largest 16-bit value, so a 16-bit
        // counter run up to and including it would wrap to 0 and never end.
        EXPECT_EQ(parts_found_line(c.parts), c.line);
    }
}

}  // namespace
