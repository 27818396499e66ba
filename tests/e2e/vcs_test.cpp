// kora vcs as a user runs it: the conditions on stdout, messages on stderr, the
// exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "kora_run.h"

namespace {

using namespace e2e;

// KORA_FIXTURES must expand to a string literal, because the folder name is joined to it at
// compile time.
const std::string kFixtures = KORA_FIXTURES "/vcgen/";

TEST(VcsCommand, PrintsEachConditionFollowedByADashLine) {
    Outcome r = kora("vcs " + kFixtures + "sum.ver");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, slurp(kFixtures + "sum.vcs"));
    EXPECT_EQ(r.err, "");
    // Going back over the assignment puts x + 1 in for x, so the postcondition x > 1 becomes x+1>1
    // under the hypothesis x>0.
    Outcome one = kora("vcs " + writeFile("one.ver", "{x > 0} x := x + 1 {x > 1}\n"));
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, "x>0\n\t ==> \n\t\tx+1>1\n----\n");
}

TEST(VcsCommand, LoopStepAfterAnAssertionKeepsThePlaceholder) {
    Outcome r = kora("vcs " + kFixtures + "endless.ver");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("x>5\n\t ==> \n\t\tx-1<_\n----\n"), std::string::npos) << r.out;
}

TEST(VcsCommand, ForBodyAssigningABoundIsRejected) {
    Outcome r = kora("vcs " + kFixtures + "for_bound.ver");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Only the first line is compared, its newline included. With no newline in stderr, npos + 1
    // wraps to 0 and the resulting empty string fails the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "FOR loop body assigns n, a variable of its bounds\n");
}

TEST(VcsCommand, UnparsableTextExitsTwoWithTheLexerMessagesOnStderr) {
    Outcome r = kora("vcs " + writeFile("bad.ver", "{x > 0} x := 1.5 {x > 1}\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 makes this a prefix test, so further messages may
    // follow.
    EXPECT_EQ(r.err.rfind("Unrecognized token : 1.5\n", 0), 0u) << r.err;
    Outcome empty = kora("vcs " + writeFile("empty.ver", ""));
    EXPECT_EQ(empty.status, 2);
}

TEST(VcsCommand, DeepAndLongProgramsGiveAClearOutcome) {
    Outcome parens =
        kora("vcs " + writeFile("parens.ver", "x := " + std::string(100000, '(') + "1\n"));
    EXPECT_EQ(parens.status, 2);
    EXPECT_TRUE(parens.err.starts_with("nesting deeper than 10000 levels\n")) << parens.err;
    std::string ifs;
    for (int i = 0; i < 10000; ++i)
        ifs += "if x > 0 then ";
    EXPECT_EQ(kora("vcs " + writeFile("ifs.ver", ifs + "x := 1\n")).status, 2);
    std::string sum = "x := 0";
    while (sum.size() < 100000)
        sum += " + x";
    // Each added term has 4 characters, so the loop stops after 24999 of them. Printed as +x they
    // take 2 each, which with the 0 and >=0 gives 50002, just past the size expected below. The 0
    // after --max-text lifts the bound that would otherwise cut the text near 20000.
    Outcome longSum = kora("vcs --max-text 0 " + writeFile("sum.ver", sum + " {x >= 0}\n"));
    EXPECT_EQ(longSum.status, 0);
    EXPECT_GT(longSum.out.size(), 50000u);
}

// a[0] := a[1] + 1; a[1] := a[2] + 1; ...: each assignment reads an element the
// one before wrote, so the condition's text doubles with each line.
std::string arrayChain(int n) {
    // Going back over one assignment replaces a by a{i --> a[i+1]+1}, which names a twice. The two
    // in a[0] = a[0] therefore become 64 for n = 5 and 2^41 for n = 40.
    std::string text = "{true}\nbegin\n";
    for (int i = 0; i < n; ++i) {
        text +=
            "  a[" + std::to_string(i % 50) + "] := a[" + std::to_string((i + 1) % 50) + "] + 1";
        text += i + 1 < n ? ";\n" : "\n";
    }
    return text + "end\n{a[0] = a[0]}\n";
}

TEST(VcsCommand, AConditionPastTheBoundIsCutAndSaysHowLongItIs) {
    std::string file = writeFile("chain.ver", arrayChain(40));
    Outcome r = kora("vcs " + file);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // A text this long cannot be built in memory, so its length has to be counted without writing
    // it out, in an integer wider than 32 bits.
    const std::string tail =
        "\n... [the whole condition has 30,792,768,028,663 characters]\n----\n";
    EXPECT_TRUE(r.out.ends_with(tail)) << r.out.substr(r.out.size() - 200);
    EXPECT_LT(r.out.size(), 20100u);
    EXPECT_TRUE(r.out.starts_with("TRUE\n\t ==> \n\t\ta{0 --> a[1]+1}{1 --> "))
        << r.out.substr(0, 80);

    Outcome small = kora("vcs --max-text 100 " + file);
    EXPECT_EQ(small.status, 0);
    // The closing note takes 66 characters by itself, which leaves at most 133 for the cut text.
    EXPECT_LT(small.out.size(), 200u);
    EXPECT_TRUE(small.out.ends_with(tail));
    // Below the bound nothing changes.
    Outcome whole = kora("vcs --max-text 0 " + writeFile("chain5.ver", arrayChain(5)));
    // Five assignments stay well under the default bound, so lifting it must not change a
    // character.
    EXPECT_EQ(whole.out, kora("vcs " + writeFile("chain5.ver", arrayChain(5))).out);
    EXPECT_EQ(whole.out.find("[the whole"), std::string::npos);
    // The path stands where the option's number belongs, which is a usage error.
    EXPECT_EQ(kora("vcs --max-text " + file).status, 3);
}

TEST(VcsCommand, UnreadableFileAndUsageErrorsExitThree) {
    Outcome missing = kora("vcs " + kFixtures + "no-such-file.ver");
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("no-such-file.ver"), std::string::npos);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos);
    EXPECT_EQ(kora("vcs").status, 3);
    EXPECT_EQ(kora("vcs a.ver b.ver").status, 3);
}

} // namespace
