// The name a yEnc target's output is created ahead under, as the analysis
// finds it: from the first =ybegin line, which must give the size too.
#include <gtest/gtest.h>

#include "yenc/analysis.h"

TEST(YencOutputName, FromTheFirstBeginLine) {
    struct Case {
        const char* article;
        const char* name;
    };
    const Case cases[] = {
        {"Subject: x\r\n\r\n=ybegin line=128 size=5 name=my file.bin  \r\nabc\r\n", "my file.bin"},
        {"=ybegin size=5 name=a.bin\n=ybegin size=5 name=b.bin\n", "a.bin"},
        {"=ybegin line=128 name=nosize.bin\n=ybegin size=5 name=b.bin\n", ""},
        {"junk\r=ybegin size=5 name=lone cr.bin\rdata", "lone cr.bin"},
        {"=ybeginning size=5 name=a.bin\n", ""},
        {"no yEnc here\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(yenc_output_name(c.article), c.name) << c.article;
}
