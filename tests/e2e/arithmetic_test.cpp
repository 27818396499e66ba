// The arithmetic a course chooses, through the doors: the option, the
// program's own line, and in kora grade the exercise's line over the
// submission's.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kora_run.h"

namespace {

using namespace e2e;

// Run without an option, this program gives the 16-bit counts, so it serves below as the case
// where nothing is chosen.
const std::string kMissingBound = std::string(KORA_FIXTURES) + "/hints/missing_bound.ver";

// A plain substring test, in which an empty part is always found.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Arithmetic, TheOptionAndTheProgramsLineChooseIt) {
    std::string program = slurp(kMissingBound);
    std::string bits = writeFile("bits.ver", "% kora: arithmetic 16-bit\n" + program);
    std::string unbounded = writeFile("unbounded.ver", "% kora: arithmetic unbounded\n" + program);
    // The counts add up to 6 in each row: 3 + 1 + 2 with 16 bits, 5 + 1 unbounded, where the two
    // overflows become proofs. The last two rows set the option against the file's own line, and
    // the option decides.
    const struct {
        std::string args;
        int status;
        const char* last;
    } cases[] = {
        {kMissingBound, 1, "6 conditions: 3 proved, 1 valid, 2 overflow\n"},
        {"--arithmetic unbounded " + kMissingBound, 0, "6 conditions: 5 proved, 1 valid\n"},
        {"--arithmetic 16-bit " + unbounded, 0, "6 conditions: 5 proved, 1 valid\n"},
        {"--arithmetic unbounded " + bits, 1, "6 conditions: 3 proved, 1 valid, 2 overflow\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome o = kora("explain " + c.args);
        EXPECT_EQ(o.status, c.status) << o.out;
        // The size is compared first because the subtraction would wrap round for output shorter
        // than the expected ending, and compare would then throw.
        EXPECT_TRUE(o.out.size() >= std::string(c.last).size() &&
                    o.out.compare(o.out.size() - std::string(c.last).size(), std::string::npos,
                                  c.last) == 0)
            << o.out;
        EXPECT_EQ(o.err, "");
    }
    Outcome json = kora("prove --json --arithmetic unbounded " + kMissingBound);
    EXPECT_FALSE(has(json.out, "\"overflow\"")) << json.out;
    // An arithmetic that is not offered is a usage error, with status 3 and the option named.
    Outcome usage = kora("explain --arithmetic 32-bit " + kMissingBound);
    EXPECT_EQ(usage.status, 3);
    EXPECT_TRUE(has(usage.err, "--arithmetic")) << usage.err;
    std::remove(bits.c_str());
    std::remove(unbounded.c_str());
}

// The exercise's line governs every submission; a submission's own is not read.
TEST(Arithmetic, TheExercisesLineGovernsTheGrading) {
    std::string program = slurp(kMissingBound);
    std::string exercise = writeFile("exercise.ver", "% kora: arithmetic unbounded\n" + program);
    std::string plain = writeFile("plain.ver", program);
    std::string claims = writeFile("claims.ver", "% kora: arithmetic unbounded\n" + program);
    // The two that overflow with 16 bits hold when unbounded: 4 + 2 = 6.
    const std::string holds = "\"holds\": 6, \"false\": 0, \"overflow\": 0";
    const std::string overflows = "\"holds\": 4, \"false\": 0, \"overflow\": 2";
    Outcome unbounded = kora("grade " + exercise + " " + plain + " --format json");
    EXPECT_TRUE(has(unbounded.out, holds)) << unbounded.out;
    // Here only the submission asks for unbounded arithmetic, and the two overflows must remain.
    Outcome bits = kora("grade " + plain + " " + claims + " --format json");
    EXPECT_TRUE(has(bits.out, overflows)) << bits.out;
    // The same pair of files with the option added: the option decides where the exercise has no
    // line.
    Outcome chosen =
        kora("grade " + plain + " " + claims + " --format json --arithmetic unbounded");
    EXPECT_TRUE(has(chosen.out, holds)) << chosen.out;
    for (const std::string& f : {exercise, plain, claims})
        std::remove(f.c_str());
}

} // namespace
