#include "exec/interpreter.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/parser.h"

namespace kora {
namespace {

struct Ran {
    ExecEnd end;
    std::string where; // "LINE:COLUMN" of r.at
    std::string message, state;
};

Ran run(const std::string& text, const std::vector<std::pair<const char*, int>>& values = {},
        long maxSteps = 100000) {
    StringSink out;
    SourceMap where;
    Term prog = parseProgramText(text, out, &where);
    EXPECT_NE(prog, nullptr) << text;
    if (!prog) return {};
    RunState initial = startingState(prog);
    for (auto [name, v] : values)
        initial[intern(name)].num = static_cast<int16_t>(v);
    ExecResult r = executeProgram(prog, text, where, initial, maxSteps);
    SourceMap::Place p = where.place(r.at);
    return {r.end, std::to_string(p.line) + ":" + std::to_string(p.column), r.message,
            formatRunState(r.state)};
}

const char kSum[] = "{n >= 0}\n"
                    "begin\n"
                    "  s := 0; i := 0;\n"
                    "  while i < n do [n - i] {s * 2 = i * (i + 1) and i <= n}\n"
                    "    begin i := i + 1; s := s + i end\n"
                    "end\n"
                    "{s * 2 = n * (n + 1)}";

TEST(Run, ACorrectProgramEndsWithEveryAnnotationHeld) {
    Ran r = run(kSum, {{"n", 5}});
    EXPECT_EQ(r.end, ExecEnd::Held) << r.message;
    EXPECT_EQ(r.state, "i = 5, n = 5, s = 15");
    EXPECT_EQ(run(kSum, {{"n", -1}}).end, ExecEnd::PreconditionFalse);
}

TEST(Run, TheFirstAnnotationThatFailsIsNamedWhereItStands) {
    const struct {
        const char* text;
        std::vector<std::pair<const char*, int>> values;
        ExecEnd end;
        const char* where;
        const char* message;
    } cases[] = {
        {"{true}\nbegin x := 1; {x = 1 and x > 1} y := 2 end\n{true}",
         {},
         ExecEnd::AnnotationFailed,
         "2:26",
         "the assertion x > 1 does not hold here"},
        {"{true}\nif x > y then m := x else m := y\n{m >= x and m > y}",
         {{"x", 1}, {"y", 3}},
         ExecEnd::AnnotationFailed,
         "3:13",
         "the postcondition m > y does not hold at the end"},
        // The invariant fails on entry, and after an iteration.
        {"{true}\nwhile i < 3 do {i >= 1}\n  i := i + 1\n{true}",
         {},
         ExecEnd::AnnotationFailed,
         "2:17",
         "the invariant i >= 1 does not hold on entry to the loop at line 2"},
        {"{true}\nwhile i < 3 do {i <= 1}\n  i := i + 1\n{true}",
         {},
         ExecEnd::AnnotationFailed,
         "2:17",
         "the invariant i <= 1 is not kept by an iteration of the loop at line 2"},
        {"{true}\nwhile i < 3 do [5 - i - i] {true}\n  i := i + 1\n{true}",
         {},
         ExecEnd::AnnotationFailed,
         "2:16",
         "the variant 5-i-i is negative after an iteration of the loop at line 2: -1"},
        {"{true}\nwhile i < 3 do [i + 10] {true}\n  i := i + 1\n{true}",
         {},
         ExecEnd::AnnotationFailed,
         "2:16",
         "the variant i+10 does not decrease in the loop at line 2: 10 before an iteration, 11 "
         "after"},
        {"{true}\nfor k := 1 to 3 do {s = k - 1}\n  s := s + 2\n{true}",
         {},
         ExecEnd::AnnotationFailed,
         "2:21",
         "the invariant s = k - 1 is not kept by an iteration of the loop at line 2 (for the "
         "next value k = 2)"},
        // What the run cannot go on with.
        {"{true}\nbegin x := 7; y := x div z end\n{true}",
         {},
         ExecEnd::Stopped,
         "2:15",
         "division by zero in x div z"},
        {"{true}\nx := f(2)\n{true}",
         {},
         ExecEnd::Stopped,
         "2:1",
         "cannot compute f(2): the program does not define f"},
        {"{true}\nwhile x = 0 do {true} y := y + 1\n{true}",
         {},
         ExecEnd::Stopped,
         "2:1",
         "the run stopped after 1000 steps (--max-steps); the loop at line 2 may not end"},
    };
    for (const auto& c : cases) {
        Ran r = run(c.text, c.values, 1000);
        EXPECT_EQ(r.end, c.end) << c.text;
        EXPECT_EQ(r.where, c.where) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
    }
}

TEST(Run, ArithmeticIsTheSystemsOwn) {
    // Wrap-around, truncating div, mod with the dividend's sign.
    Ran r = run("{true}\nbegin a := 32767 + 1; b := -7 div 2; c := -7 mod 2; d := 7 mod -2 end\n"
                "{a = 0 - 32767 - 1 and b = -3 and c = -1 and d = 1}");
    EXPECT_EQ(r.end, ExecEnd::Held) << r.message;
    // Arrays start at 0 everywhere; a sequence grows by enQ.
    r = run("{true}\nbegin a[2] := 5; q := enQ(Null, a[1]) end\n"
            "{a[2] = 5 and a[3] = 0 and length(q) = 1 and Prefix(q, a)}");
    EXPECT_EQ(r.end, ExecEnd::Held) << r.message;
    EXPECT_EQ(r.state, "a = {2 --> 5, others --> 0}, q = [0]");
}

// The state of a FOR invariant that fails is the one it was checked in: the
// control variable has the value the message names.
TEST(Run, AForInvariantFailsInTheStateItsMessageNames) {
    Ran first = run("{true}\nfor k := 1 to 3 do {k = 0}\n  s := s + k\n{true}", {{"k", -1}});
    EXPECT_EQ(first.message, "the invariant k = 0 does not hold for the first value k = 1 of the "
                             "loop at line 2");
    EXPECT_EQ(first.state, "k = 1, s = 0");
}

} // namespace
} // namespace kora
