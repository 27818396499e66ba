// kora run as a script sees it: the final state or the failing annotation on
// stdout, and the exit status.

#include <gtest/gtest.h>

#include <string>

#include "kora_run.h"

namespace {

using e2e::Outcome;

// The expected diagnostics begin with this very string, so kora has to echo the path as given,
// with its "../.." unresolved.
const std::string kExamples = std::string(KORA_FIXTURES) + "/../../examples/";

TEST(RunCommand, ExitStatusSaysHowTheRunWent) {
    Outcome o = e2e::kora("run " + kExamples + "sum.ver n=4");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "every annotation held\nfinal state: i = 4, n = 4, s = 10\n");
    EXPECT_EQ(o.err, "");

    // The larger value is 3, so m = 3 and the strict m > y fails as 3 > 3.
    o = e2e::kora("run " + kExamples + "maxbug.ver x=1 y=3");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, kExamples + "maxbug.ver:7:13: error: the postcondition m > y does not hold "
                                 "at the end\n  state: m = 3, x = 1, y = 3\n");

    // A refused input gets 4, apart from the 1 of a failed postcondition. rfind from position 0
    // can match only at the front, so later output is left open.
    o = e2e::kora("run " + kExamples + "sum.ver n=-1");
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out.rfind(kExamples + "sum.ver:2:2: error: the precondition n >= 0 does not hold "
                                      "for these values\n",
                          0),
              0u)
        << o.out;

    // y is given no value and starts at 0, so the division fails before x is assigned.
    std::string file = e2e::writeFile("div.ver", "{true}\nx := 1 div y\n{true}\n");
    o = e2e::kora("run " + file + " --max-steps 10");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, file + ":2:1: error: division by zero in 1 div y\n  state: x = 0, y = 0\n");
}

TEST(RunCommand, UsageAndFileErrors) {
    EXPECT_EQ(e2e::kora("run").status, 3);
    EXPECT_EQ(e2e::kora("run /nonexistent/x.ver").status, 3);
    Outcome o = e2e::kora("run " + kExamples + "sum.ver z=1");
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err.rfind("kora: run: z=1: the program has no name z\n", 0), 0u) << o.err;
    EXPECT_EQ(e2e::kora("run " + kExamples + "sum.ver n=40000").status, 3);
    EXPECT_EQ(e2e::kora("run " + kExamples + "sum.ver n[1]=4").status, 3);
    // A plain command line: 2, as for the division by zero, not 3.
    EXPECT_EQ(e2e::kora("run " + kExamples + "error.ver").status, 2);
}

} // namespace
