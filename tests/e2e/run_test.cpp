// kora run as a script sees it: the final state or the failing annotation on
// stdout, and the exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kora_run.h"
#include "json/json.h"

namespace {

using e2e::Outcome;

// Ends in a slash, so a file name can be appended directly. The expected messages reuse this same
// string because kora prints the path just as it was given, "/../../" included.
const std::string kExamples = std::string(KORA_FIXTURES) + "/../../examples/";

// Takes one run for each way of ending: 0 when every annotation held, 1 when one failed, 4 when
// the given values already break the precondition, and 2 when execution itself hits an error.
TEST(RunCommand, ExitStatusSaysHowTheRunWent) {
    Outcome o = e2e::kora("run " + kExamples + "sum.ver n=4");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "every annotation held\nfinal state: i = 4, n = 4, s = 10\n");
    EXPECT_EQ(o.err, "");

    // With x=1 and y=3 the program ends with m = 3, so m > y asks 3 > 3 and fails.
    o = e2e::kora("run " + kExamples + "maxbug.ver x=1 y=3");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, kExamples + "maxbug.ver:7:13: error: the postcondition m > y does not hold "
                                 "at the end\n  state: m = 3, x = 1, y = 3\n");

    o = e2e::kora("run " + kExamples + "sum.ver n=-1");
    EXPECT_EQ(o.status, 4);
    // rfind with position 0 can match only at the start, so this is a prefix test; whatever
    // follows the first line of the report is left open.
    EXPECT_EQ(o.out.rfind(kExamples + "sum.ver:2:2: error: the precondition n >= 0 does not hold "
                                      "for these values\n",
                          0),
              0u)
        << o.out;

    // y gets no value on the command line and starts at 0, which makes the division fail. The
    // reported state still has x = 0, because the assignment never took place.
    std::string file = e2e::writeFile("div.ver", "{true}\nx := 1 div y\n{true}\n");
    o = e2e::kora("run " + file + " --max-steps 10");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, file + ":2:1: error: division by zero in 1 div y\n  state: x = 0, y = 0\n");
}

// Status 3 stands for a command line or file that cannot be used. The last case gives 2 instead,
// since there the fault lies in the program.
TEST(RunCommand, UsageAndFileErrors) {
    EXPECT_EQ(e2e::kora("run").status, 3);
    EXPECT_EQ(e2e::kora("run /nonexistent/x.ver").status, 3);
    Outcome o = e2e::kora("run " + kExamples + "sum.ver z=1");
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err.rfind("kora: run: z=1: the program has no name z\n", 0), 0u) << o.err;
    // 40000 is above 32767, the largest 16-bit value.
    EXPECT_EQ(e2e::kora("run " + kExamples + "sum.ver n=40000").status, 3);
    EXPECT_EQ(e2e::kora("run " + kExamples + "sum.ver n[1]=4").status, 3);
    EXPECT_EQ(e2e::kora("run " + kExamples + "error.ver").status, 2);
}

TEST(RunCommand, SequencesAndArraysAreGivenWhole) {
    std::string file = e2e::writeFile(
        "whole.ver", "{length(q) >= 0}\nbegin x := a[2] + a[7]; n := length(q) end\n{true}\n");
    // The single quotes keep brackets and blanks together as one argument. In the first case a[2]
    // is 5 and a[7] falls to others, 1, so x = 6. In the second the separate a[7]=4 is added to
    // the array given whole, so x = 5 + 4 = 9. An array that is not given is 0 everywhere.
    const struct {
        const char* args;
        int status;
        const char* out; // the final state, or the start of stderr
    } cases[] = {
        {"'q=[3,1]' 'a=[others:1, 2:5]'", 0,
         "a = {2 --> 5, others --> 1}, n = 2, q = [3, 1], x = 6"},
        {"'q=[]' 'a=[2:5]' a[7]=4", 0,
         "a = {2 --> 5, 7 --> 4, others --> 0}, n = 0, q = [], x = 9"},
        {"'q=[ -2 , 40 ]'", 0, "a = {others --> 0}, n = 2, q = [-2, 40], x = 0"},
        {"q=3", 3, "kora: run: q=3: q is a sequence (give it as q=[V, ...])"},
        {"a=1", 3, "kora: run: a=1: a is an array (give it as a=[others:V, I:V, ...]"},
        {"'x=[1]'", 3, "kora: run: x=[1]: x is an integer (give it as x=V)"},
        {"'a=[1,2]'", 3,
         "kora: run: a=[1,2]: an element of the array a is written I:V or others:V"},
        {"'q=[1,40000]'", 3, "kora: run: q=[1,40000]: an element of q is not a number from -32768"},
        {"'q=[1'", 3, "kora: run: q=[1: expected a number, [V, ...] or [others:V, I:V, ...]"},
    };
    for (const auto& c : cases) {
        Outcome o = e2e::kora("run " + file + " " + c.args);
        EXPECT_EQ(o.status, c.status) << c.args << "\n" << o.out << o.err;
        // A successful run is compared in full, a refused one only by the start of its message.
        if (c.status == 0)
            EXPECT_EQ(o.out, std::string("every annotation held\nfinal state: ") + c.out + "\n");
        else
            EXPECT_EQ(o.err.rfind(c.out, 0), 0u) << o.err;
    }
}

TEST(RunCommand, TheProgramsLineGovernsAndTheOptionSetsItForAProgramWithout) {
    const std::string plain = "{true}\nx := y + 1\n{x > y}\n";
    std::string bits = e2e::writeFile("bits.ver", plain);
    std::string wide = e2e::writeFile("wide.ver", "% kora: arithmetic unbounded\n" + plain);
    // In 16 bits 32767 + 1 wraps to -32768, so x > y fails; unbounded it is 32768 and holds. The
    // fourth case shows that the option does not override the program's own line. In the last, y
    // is 2^63 - 1 and adding 1 ends the run with status 2, before x is assigned.
    const struct {
        std::string args;
        int status;
        const char* state;
    } cases[] = {
        {bits + " y=32767", 1, "x = -32768, y = 32767"},
        {wide + " y=32767", 0, "x = 32768, y = 32767"},
        {"--arithmetic unbounded " + bits + " y=32767", 0, "x = 32768, y = 32767"},
        {"--arithmetic 16-bit " + wide + " y=32767", 0, "x = 32768, y = 32767"},
        {wide + " y=4000000000", 0, "x = 4000000001, y = 4000000000"},
        {wide + " y=9223372036854775807", 2, "x = 0, y = 9223372036854775807"},
    };
    for (const auto& c : cases) {
        Outcome o = e2e::kora("run " + c.args);
        EXPECT_EQ(o.status, c.status) << c.args << "\n" << o.out << o.err;
        // Searched for anywhere in the output, because the text before the state differs between
        // runs that hold and runs that fail.
        EXPECT_NE(o.out.find(c.state), std::string::npos) << c.args << "\n" << o.out;
    }
    // The range of accepted values follows the arithmetic: the unbounded program took this same y
    // above.
    EXPECT_EQ(e2e::kora("run " + bits + " y=4000000000").status, 3);
    // explain's arithmetic reaches its runs, and their replay says it: in 16
    // bits x := y + 1 from y = 32767 fails, unbounded no run fails.
    Outcome narrow = e2e::kora("explain --timeout 5000 " + bits);
    // 32767 is the only 16-bit y for which y + 1 > y fails, so the replay command can be expected
    // word for word.
    EXPECT_NE(narrow.out.find("  replay:  kora run " + bits + " y=32767\n"), std::string::npos)
        << narrow.out;
    Outcome unbounded = e2e::kora("explain --timeout 5000 --arithmetic unbounded " + bits);
    EXPECT_EQ(unbounded.out.find("replay:"), std::string::npos) << unbounded.out;
    // x = y is false after x := y + 1 for any y, so a failing run exists in unbounded arithmetic
    // too, and its command has to carry the option.
    std::string wrong = e2e::writeFile("wrong.ver", "{true}\nx := y + 1\n{x = y}\n");
    Outcome replay = e2e::kora("explain --timeout 5000 --arithmetic unbounded " + wrong);
    EXPECT_NE(replay.out.find("  replay:  kora run " + wrong + " --arithmetic unbounded y=0\n"),
              std::string::npos)
        << replay.out;
    EXPECT_EQ(e2e::kora("run --arithmetic 32-bit " + bits).status, 3);
}

TEST(RunCommand, AForThatAssignsItsVariableIsRejectedWithTheLineVcsPrints) {
    std::string file = std::string(KORA_FIXTURES) + "/run/forcontrol.ver";
    Outcome run = e2e::kora("run " + file);
    Outcome vcs = e2e::kora("vcs " + file);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(vcs.status, 2);
    // Nothing on stdout: the program is refused before any state could be reported.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "FOR loop body assigns its control variable k\n");
    // Only the start is compared, so vcs may print more after the shared line.
    EXPECT_EQ(vcs.err.rfind(run.err, 0), 0u) << vcs.err;
}

// The loop sets a[1] to 1, so the postcondition fails and the state is printed with all 30000
// elements to shorten.
TEST(RunCommand, TheStateIsCutAsFormulasAre) {
    std::string file =
        e2e::writeFile("long.ver", "{true}\nfor i := 1 to 30000 do {true} a[i] := i\n{a[1] = 0}\n");
    Outcome o = e2e::kora("run " + file);
    EXPECT_EQ(o.status, 1);
    EXPECT_LT(o.out.size(), 21000u);
    EXPECT_NE(o.out.find("... (30000 elements), others --> 0}, i = 30001"), std::string::npos);
    // With 0 the text is not cut. The 20001 elements from 10000 up take 17 characters each, as in
    // "10000 --> 10000, ", which is already about 340000.
    EXPECT_GT(e2e::kora("run --max-text 0 " + file).out.size(), 300000u);
}

// Every failing run that explain reports over the fixtures and examples is
// replayed by the command printed beside it, and fails where it said.
TEST(RunCommand, EveryReportedFailingRunReplaysWithItsCommand) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const char* dir : {"/smt", "/smt/textbook", "/run", "/../../examples"})
        for (const auto& entry : fs::directory_iterator(std::string(KORA_FIXTURES) + dir))
            if (entry.path().extension() == ".ver") files.push_back(entry.path().string());
    // directory_iterator gives no particular order; sorting makes the runs follow the same order
    // each time.
    std::sort(files.begin(), files.end());
    int replayed = 0;
    for (const std::string& file : files) {
        Outcome o = e2e::kora("explain --json --timeout 1500 " + file);
        std::optional<kora::Json> doc = kora::parseJson(o.out);
        if (!doc) continue; // rejected programs say so on stderr only
        const kora::Json* conditions = doc->get("conditions");
        ASSERT_TRUE(conditions) << file;
        for (const kora::Json& c : conditions->items()) {
            const kora::Json* run = c.get("opinion")->get("run");
            // A condition without a failing run has nothing to replay.
            if (!run || run->kind() != kora::Json::Kind::Object) continue;
            std::string command = run->text("command");
            ASSERT_EQ(command.rfind("kora run ", 0), 0u) << command;
            // Drops the five characters "kora ", since the helper takes only the arguments; the
            // check above makes sure that they are there.
            Outcome replay = e2e::kora(command.substr(5));
            EXPECT_EQ(replay.status, 1) << command << "\n" << replay.out << replay.err;
            std::string where = ":" + std::to_string(run->integer("line").value_or(0)) + ":";
            EXPECT_NE(replay.out.find(where), std::string::npos) << command << "\n" << replay.out;
            EXPECT_NE(replay.out.find(run->text("annotation") + " "), std::string::npos)
                << command << "\n"
                << replay.out;
            ++replayed;
        }
    }
    // Without this floor the test would pass even if explain reported no failing run at all.
    EXPECT_GT(replayed, 10);
}

} // namespace
