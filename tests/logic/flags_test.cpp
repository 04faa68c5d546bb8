#include <gtest/gtest.h>

#include <vector>

#include "startup/flags.h"

TEST(Flags, OnlyTheExactWholeArgumentCounts) {
    struct Case {
        std::vector<const char*> args;
        bool hidden;
    };
    const Case cases[] = {
        {{}, false},
        {{"--oculto"}, true},
        {{"x", "--oculto", "y"}, true},
        {{"--OCULTO"}, false},
        {{"--oculto=1"}, false},
        {{"-oculto"}, false},
        {{"--oculto "}, false},
        {{" --oculto"}, false},
        {{"\xff\xfe", "--oculto"}, true},
        {{"\xff\xfe"}, false},
    };
    for (const auto& k : cases) EXPECT_EQ(plenavo::hidden_start(k.args), k.hidden) << (k.args.empty() ? "" : k.args[0]);
}
