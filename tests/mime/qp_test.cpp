// Guards the quoted-printable decoder against escapes taken wrongly (either
// case, at a piece boundary), blanks at a line's end kept, a soft break missed
// or invented, and a malformed escape taken at the strict level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/qp.h"

namespace {

struct QpCase {
    std::string line;
    bool strict_ok;
    std::string out;  // strict, when strict_ok; else relaxed
    bool soft;        // the line joins the next
};

// Decodes `line` in pieces of `piece` bytes (0: whole).
bool decode(const std::string& line, bool relaxed, size_t piece, std::string& out, bool& soft) {
    QpState state;
    out.clear();
    const size_t step = piece == 0 ? std::max<size_t>(line.size(), 1) : piece;
    for (size_t at = 0; at < line.size(); at += step)
        if (!qp_decode_piece(state, line.data() + at, std::min(step, line.size() - at), relaxed, out)) return false;
    bool ok = true;
    soft = qp_line_end(state, relaxed, out, ok);
    return ok;
}

TEST(QuotedPrintable, Lines) {
    const std::vector<QpCase> cases = {
        {"plain", true, "plain", false},
        {"a=3Db", true, "a=b", false},
        {"a=3db=C3=A9", true, "a=b\xc3\xa9", false},
        {"trailing   \t", true, "trailing", false},
        {"inner  blanks", true, "inner  blanks", false},
        {"soft=", true, "soft", true},
        {"soft=  \t", true, "soft", true},  // blanks dropped first: then the '=' ends the line
        {"=", true, "", true},
        {"", true, "", false},
        {"bad=G1", false, "bad=G1", false},
        {"bad=4", false, "bad=4", false},
        {"bad= x", false, "bad= x", false},
        {"bad=4 ", false, "bad=4", false},
        {"==41", false, "=A", false},
    };
    for (const QpCase& c : cases) {
        for (size_t piece : {0, 1, 2}) {
            SCOPED_TRACE("\"" + c.line + "\" in pieces of " + std::to_string(piece));
            std::string out;
            bool soft = false;
            EXPECT_EQ(decode(c.line, false, piece, out, soft), c.strict_ok);
            if (c.strict_ok) {
                EXPECT_EQ(out, c.out);
                EXPECT_EQ(soft, c.soft);
            }
            ASSERT_TRUE(decode(c.line, true, piece, out, soft));
            EXPECT_EQ(out, c.out);
            EXPECT_EQ(soft, c.soft);
        }
    }
}

}  // namespace
