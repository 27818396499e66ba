// kora prove as a script sees it: stdout is the session log's text, stderr only
// messages (the screen-only texts go there only when it is a terminal), and the
// exit status tells the verdict.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "kora_run.h"

namespace {

const std::string kFixtures = std::string(KORA_FIXTURES) + "/run/";

using e2e::Outcome;

Outcome kora(const std::string& args) {
    return e2e::kora("prove " + args);
}

TEST(ProveCommand, AllProvedReportIsTheSessionLog) {
    Outcome o = kora(kFixtures + "proved.ver");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, slurp(kFixtures + "proved.out"));
    // A run that succeeds says nothing on a redirected stderr.
    EXPECT_EQ(o.err, "");
}

TEST(ProveCommand, UnprovableConditionExitsOne) {
    Outcome o = kora(kFixtures + "remains.ver");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, slurp(kFixtures + "remains.out"));
}

TEST(ProveCommand, TraceShowsEveryStepWithoutWaiting) {
    Outcome o = kora("--trace " + kFixtures + "remains.ver");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, slurp(kFixtures + "remains.trace.out"));
    EXPECT_EQ(o.err, "");
}

TEST(ProveCommand, TextsPastTheBoundAreCutInTheReportAndTheTrace) {
    // 40 assignments, each reading the element the one before wrote.
    std::string text = "{true}\nbegin\n";
    for (int i = 0; i < 40; ++i)
        text += "  a[" + std::to_string(i) + "] := a[" + std::to_string(i + 1) + "] + 1" +
                (i < 39 ? ";\n" : "\n");
    std::string file = e2e::writeFile("chain.ver", text + "end\n{a[0] = a[0] + 1}\n");
    Outcome o = kora("--trace --max-text 500 " + file);
    EXPECT_EQ(o.status, 1);
    // The closing line ends the text as the formula's own last line would.
    const std::string condition =
        "\n... [the whole condition has 30,792,768,028,665 characters]---- reduces to";
    EXPECT_NE(o.out.find(condition), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\n... [the whole formula has 30,792,768,028,651 characters]"),
              std::string::npos);
    EXPECT_LT(o.out.size(), 2000u);
}

TEST(ProveCommand, AsDeepAsTheSyntaxCheckLetsATextNestTheRunReadsIt) {
    std::string deep = "{true} x := " + std::string(9990, '(') + "y+1" + std::string(9990, ')');
    Outcome d = kora(e2e::writeFile("deep.ver", deep + " {x = y+1}\n"));
    EXPECT_EQ(d.status, 0) << d.err;
}

TEST(ProveCommand, JsonIsValidUtf8AndMarksACutText) {
    // A name with the code page's letters, in a file whose name is UTF-8.
    std::string file = e2e::testFile("\xc3\xbc.ver");
    spit(file, "{x\x84 > 0} x := x\x84 {x > 0}\n");
    Outcome o = kora("--json " + file);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\"condition\": \"(x\\u00e4>0 ==> x\\u00e4>0)\""), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("\xc3\xbc.ver\""), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\x84'), std::string::npos);
    EXPECT_EQ(o.out.find("\"truncated\""), std::string::npos) << o.out;

    std::string text = "{true} begin a[0] := a[1] + 1";
    for (int i = 1; i < 40; ++i)
        text += "; a[" + std::to_string(i) + "] := a[" + std::to_string(i + 1) + "] + 1";
    // Not proved: the second opinion, too, has to take the shared chain as it is.
    Outcome cut =
        kora("--json --max-text 300 " + e2e::writeFile("chain.ver", text + " end {a[0] = 0}"));
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_NE(cut.out.find("\"truncated\": true"), std::string::npos) << cut.out;
    EXPECT_NE(cut.out.find("\"verdict\": \"false\""), std::string::npos) << cut.out;
    EXPECT_LT(cut.out.size(), 4000u);
}

TEST(ProveCommand, FailedGenerationIsRejected) {
    Outcome o = kora(kFixtures + "forcontrol.ver");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("FOR loop body assigns"), std::string::npos) << o.err;
}

TEST(ProveCommand, StepBudgetReportsTheFormulaReached) {
    Outcome o = kora("--max-steps 2 --trace " + kFixtures + "remains.ver");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("condition 2"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("condition 1"), std::string::npos) << o.err;
    // Two steps of condition 2, and the second formula is what remains.
    EXPECT_NE(o.out.find("NOT (x=1 AND NOT P(x))\n--------- Remains to prove  ---------\n"
                         "NOT (x=1 AND NOT P(x))\n====="),
              std::string::npos)
        << o.out;
}

TEST(ProveCommand, RejectedTexts) {
    std::string bad = e2e::testFile("bad.ver"), index = e2e::testFile("index.ver");
    std::string comment = e2e::testFile("comment.ver");
    // A syntax error: the checker's diagnostic, nothing on stdout.
    spit(bad, "{x > 0}\nx := ;\n{x > 0}\n");
    Outcome o = kora(bad);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind(bad + ":2:", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(": error: "), std::string::npos) << o.err;

    // The checker accepts a double index, the parser does not: rejected, and said so.
    spit(index, "{a[i, j] = 0} x := 1 {true}\n");
    o = kora(index);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "kora: " + index + ": the program cannot be parsed\n");
    for (const char* door : {"prove --json ", "explain "}) {
        o = e2e::kora(door + index);
        EXPECT_EQ(o.status, 2) << door;
        EXPECT_EQ(o.err, "kora: " + index + ": the program cannot be parsed\n");
    }

    // A line comment without a line end at the end of the text ends there, as
    // the syntax check takes it.
    spit(comment, "{true} x := 1 {true} % note");
    o = kora(comment);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Proof succeeded"), std::string::npos) << o.out;
}

TEST(ProveCommand, UsageAndFileErrors) {
    struct Case {
        std::string args;
        std::string inErr;
    };
    const Case cases[] = {
        {"", "usage"},
        {"--max-steps", "usage"},
        {"--max-steps 0 x.ver", "usage"},
        {"--max-steps many x.ver", "usage"},
        {"--frobnicate x.ver", "usage"},
        {"a.ver b.ver", "usage"},
        {testing::TempDir() + "no-such-file.ver", "no-such-file.ver"},
    };
    for (const Case& c : cases) {
        Outcome o = kora(c.args);
        EXPECT_EQ(o.status, 3) << c.args;
        EXPECT_EQ(o.out, "") << c.args;
        EXPECT_NE(o.err.find(c.inErr), std::string::npos) << c.args << ": " << o.err;
    }
}

} // namespace

// D loops with variants, one inside the other, around one assignment.
std::string nestedLoops(int depth) {
    std::string text = "{true}\n";
    for (int d = 0; d < depth; ++d)
        text += "while x > 0 do [x] {x >= 0}\n";
    return text + "x := x - 1\n{true}\n";
}

// Each loop with a variant doubles the conditions of the loops inside it: thirty
// levels would make billions. Both doors end generation at once and say why.
TEST(ProveCommand, TooManyConditionsAreRefusedNamingTheLoop) {
    std::string file = e2e::writeFile("deep.ver", nestedLoops(30));
    const char kLimit[] = "more than 100000 verification conditions, generation stopped in the "
                          "WHILE at line 17: a loop with a variant";
    Outcome o = kora(file);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(kLimit), std::string::npos) << o.err;
    Outcome vcs = e2e::kora("vcs " + file);
    EXPECT_EQ(vcs.status, 2);
    EXPECT_EQ(vcs.out, "");
    EXPECT_EQ(vcs.err.rfind(kLimit, 0), 0u) << vcs.err;
    // The limit is settable: ten levels make 4093 conditions.
    std::string ten = e2e::writeFile("ten.ver", nestedLoops(10));
    EXPECT_EQ(e2e::kora("vcs --max-conditions 4093 " + ten).status, 0);
    EXPECT_EQ(e2e::kora("vcs --max-conditions 4092 " + ten).status, 2);
    EXPECT_EQ(e2e::kora("prove --max-conditions 4092 " + ten).status, 2);
}
