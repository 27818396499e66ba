#include "exec/interpreter.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/parser.h"
#include "terms/kinds.h"
#include "vcgen/hoare.h"

namespace kora {
namespace {

// The result in plain strings, so that a test can compare it after the program and its source map
// are gone.
struct Ran {
    ExecEnd end;
    std::string where; // "LINE:COLUMN" of r.at
    std::string message, state;
};

Ran run(const std::string& text, const std::vector<std::pair<const char*, int>>& values = {},
        long maxSteps = 100000, Arithmetic arithmetic = Arithmetic::Bits16) {
    StringSink out;
    SourceMap where;
    Term prog = parseProgramText(text, out, &where);
    EXPECT_NE(prog, nullptr) << text;
    if (!prog) return {};
    RunState initial = startingState(prog);
    for (auto [name, v] : values)
        initial[intern(name)].num = v;
    ExecOptions options;
    options.maxSteps = maxSteps;
    options.arithmetic = arithmetic;
    ExecResult r = executeProgram(prog, text, where, initial, options);
    SourceMap::Place p = where.place(r.at);
    return {r.end, std::to_string(p.line) + ":" + std::to_string(p.column), r.message,
            formatRunState(r.state)};
}

// With n = 5, s goes through 1, 3, 6, 10, 15 while the variant n - i falls from 5 to 0. At the end
// s * 2 = 30 = 5 * 6, so the invariant gives the postcondition.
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
    // A false precondition has an end of its own, apart from a failed annotation: the starting
    // values are to blame, not the program.
    EXPECT_EQ(run(kSum, {{"n", -1}}).end, ExecEnd::PreconditionFalse);
}

TEST(Run, TheFirstAnnotationThatFailsIsNamedWhereItStands) {
    // A conjunction is judged part by part, and the position is that of the failing part: in the
    // first case x = 1 holds, so column 26 is where x > 1 begins. The variant is checked after the
    // last iteration too: 5 - i - i gives 5, 3, 1, then -1 at i = 3, although the loop would end
    // there. In the for loop the invariant is tested with the next k: after the first pass s = 2,
    // but k = 2 asks for 1.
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
        // The limit of 1000 appears in the last case's message, so the two must change together.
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
    // The program's own postcondition does the checking, so a wrong result shows as an end other
    // than Held. Quotient and remainder fit together: -3 * 2 - 1 = -7, and -3 * -2 + 1 = 7.
    EXPECT_EQ(r.end, ExecEnd::Held) << r.message;
    // Arrays start at 0 everywhere; a sequence grows by enQ.
    r = run("{true}\nbegin a[2] := 5; q := enQ(Null, a[1]) end\n"
            "{a[2] = 5 and a[3] = 0 and length(q) = 1 and Prefix(q, a)}");
    EXPECT_EQ(r.end, ExecEnd::Held) << r.message;
    // The element queued is a[1], never assigned and so 0. Reading a[1] and a[3] leaves no entry
    // in the printed array; only the assigned index 2 is listed.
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

// The kind of each name, as the run gives it and as each condition's own
// inference does: one rule, whichever of the two reads it.
TEST(Run, EveryNameHasOneKindInTheRunAndInTheConditions) {
    const struct {
        const char* text;
        const char* state; // the starting state
    } cases[] = {
        // A name compared with a sequence is a sequence, and so is one assigned it.
        {"{q = Null}\ny := n\n{q = Null}", "n = 0, q = [], y = 0"},
        {"{length(p) > 0}\nr := p\n{r = p}", "p = [], r = []"},
        {"{true}\nbegin q := enQ(q, 1); {q <> Null} x := 1 end\n{Prefix(q, a)}",
         "a = {others --> 0}, q = [], x = 0"},
        // What is indexed or compared with an array is an array.
        {"{a = b}\nb[1] := 2\n{a[1] = 2 or c = b}",
         "a = {others --> 0}, b = {others --> 0}, c = {others --> 0}"},
        // Only comparisons with integers, or nothing: an integer.
        {"{x = y}\nz := x\n{z = y}", "x = 0, y = 0, z = 0"},
        {"{true}\nfor k := 1 to n do {true} s := s + k\n{true}", "k = 0, n = 0, s = 0"},
    };
    for (const auto& c : cases) {
        StringSink out;
        SourceMap where;
        Term prog = parseProgramText(c.text, out, &where);
        ASSERT_NE(prog, nullptr) << c.text;
        RunState start = startingState(prog);
        EXPECT_EQ(formatRunState(start), c.state) << c.text;
        Term conditions = generateConditions(prog->arg(0), prog->arg(1), prog->arg(2), out);
        ASSERT_NE(conditions, nullptr) << c.text;
        for (Term f : listItems(conditions)) {
            KindInference kinds;
            kinds.formula(f);
            EXPECT_TRUE(kinds.ok()) << c.text;
            for (auto [name, kind] : kinds.names()) {
                if (name == intern("Null")) continue;
                auto it = start.find(name);
                ASSERT_NE(it, start.end()) << symText(name);
                RunValue::Kind k = kind == NameKind::Array ? RunValue::Kind::Array
                                   : kind == NameKind::Seq ? RunValue::Kind::Seq
                                                           : RunValue::Kind::Int;
                EXPECT_EQ(k, it->second.kind) << c.text << ": " << symText(name);
            }
        }
    }
    // A run of the first program from its own empty q holds.
    EXPECT_EQ(run("{q = Null}\ny := n\n{q = Null}").end, ExecEnd::Held);
}

TEST(Run, AForThatAssignsItsVariableOrABoundIsRejectedAsTheConditionsAre) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"{true}\nfor k := 1 to 10 do {true} k := k + 1\n{true}",
         "FOR loop body assigns its control variable k"},
        {"{true}\nfor k := 1 to n do {true} begin s := s + k; n := n - 1 end\n{true}",
         "FOR loop body assigns n, a variable of its bounds"},
        {"{true}\nwhile x < 3 do {true}\n  for k := x to 3 do {true} x := x + 1\n{true}",
         "FOR loop body assigns x, a variable of its bounds"},
    };
    for (const auto& c : cases) {
        StringSink out;
        SourceMap where;
        Term prog = parseProgramText(c.text, out, &where);
        ASSERT_NE(prog, nullptr);
        ExecResult r = executeProgram(prog, c.text, where, startingState(prog));
        EXPECT_EQ(r.end, ExecEnd::Rejected) << c.text;
        EXPECT_EQ(r.message, c.message);
        // The generator's line, word for word.
        StringSink generated;
        EXPECT_EQ(generateConditions(prog->arg(0), prog->arg(1), prog->arg(2), generated), nullptr);
        EXPECT_EQ(generated.text(), std::string(c.message) + "\n");
    }
}

// A step is a statement started, or a loop's test after an iteration; the
// checks of a finished iteration come before the next step.
TEST(Run, TheStepLimitComesAfterTheChecksOfWhatFinished) {
    const char kEndless[] = "{x > 0}\nwhile x > 0 do [x] {x > 0}\nbegin\n  x := x + 5;\n"
                            "  {x > 5}\n  x := x - 1\nend\n{true}";
    const struct {
        const char* text;
        int x;
        long steps;
        ExecEnd end;
        const char* message;
    } cases[] = {
        // WHILE, block, two assignments: the variant's check of that pass.
        {kEndless, 16384, 4, ExecEnd::AnnotationFailed,
         "the variant x does not decrease in the loop at line 2: 16384 before an iteration, "
         "16388 after"},
        {kEndless, 16384, 3, ExecEnd::Stopped,
         "the run stopped after 3 steps (--max-steps); the loop at line 2 may not end"},
        // The invariant after the last pass of a FOR, at the limit: FOR, body,
        // the next value, body.
        {"{true}\nfor k := 1 to 2 do {k <= 2} s := s + k\n{true}", 0, 4, ExecEnd::AnnotationFailed,
         "the invariant k <= 2 is not kept by an iteration of the loop at line 2 (for the next "
         "value k = 3)"},
        // WHILE 1, body 2, test 3, body 4, test 5: five steps end the run.
        {"{true}\nwhile i < 2 do {true} i := i + 1\n{i = 2}", 0, 5, ExecEnd::Held, ""},
        {"{true}\nwhile i < 2 do {true} i := i + 1\n{i = 2}", 0, 4, ExecEnd::Stopped,
         "the run stopped after 4 steps (--max-steps); the loop at line 2 may not end"},
    };
    for (const auto& c : cases) {
        Ran r = run(c.text, {{"x", c.x}}, c.steps);
        EXPECT_EQ(r.end, c.end) << c.text << " " << c.steps;
        EXPECT_EQ(r.message, c.message) << c.text << " " << c.steps;
    }
}

TEST(Run, UnboundedArithmeticAndWhatTheDefinitionsLeaveOpen) {
    const struct {
        const char* text;
        Arithmetic arithmetic;
        ExecEnd end;
        const char* what; // the final state, or the message
    } cases[] = {
        {"{true}\nx := 32767 + 1\n{true}", Arithmetic::Bits16, ExecEnd::Held, "x = -32768"},
        {"{true}\nx := 32767 + 1\n{true}", Arithmetic::Unbounded, ExecEnd::Held, "x = 32768"},
        {"{true}\nx := 0 - 32767 - 1 div (0 - 1)\n{true}", Arithmetic::Bits16, ExecEnd::Held,
         "x = -32766"},
        {"{true}\nbegin x := (0 - 32767 - 1) div (0 - 1); y := (0 - 32767 - 1) mod (0 - 1) end\n"
         "{true}",
         Arithmetic::Bits16, ExecEnd::Held, "x = -32768, y = 0"},
        // mod takes the dividend's sign, whatever the divisor's.
        {"{true}\nbegin a := 7 mod (0 - 2); b := (0 - 7) mod 2; c := (0 - 7) mod (0 - 2);\n"
         "  d := 7 div (0 - 2) end\n{true}",
         Arithmetic::Unbounded, ExecEnd::Held, "a = 1, b = -1, c = -1, d = -3"},
        // A value past 64 bits stops the run.
        {"{true}\nbegin x := 1; for k := 1 to 70 do {true} x := x * 2 end\n{true}",
         Arithmetic::Unbounded, ExecEnd::Stopped,
         "cannot compute x*2: the value is beyond -9223372036854775808 .. 9223372036854775807, "
         "the run's integers"},
        // The operands, and the sides of =, left to right.
        {"{true}\nx := 1 div y + f(2)\n{true}", Arithmetic::Bits16, ExecEnd::Stopped,
         "division by zero in 1 div y"},
        {"{true}\nx := f(2) + 1 div y\n{true}", Arithmetic::Bits16, ExecEnd::Stopped,
         "cannot compute f(2): the program does not define f"},
        {"{1 div y = f(2)}\nx := 1\n{true}", Arithmetic::Bits16, ExecEnd::Stopped,
         "division by zero in 1 div y"},
        {"{f(2) <> 1 div y}\nx := 1\n{true}", Arithmetic::Bits16, ExecEnd::Stopped,
         "cannot compute f(2): the program does not define f"},
        // A literal variant is no variant, as in the conditions.
        {"{true}\nwhile i < 3 do [5] {true} i := i + 1\n{true}", Arithmetic::Bits16, ExecEnd::Held,
         "i = 3"},
    };
    for (const auto& c : cases) {
        Ran r = run(c.text, {}, 100000, c.arithmetic);
        EXPECT_EQ(r.end, c.end) << c.text << ": " << r.message;
        EXPECT_EQ(c.end == ExecEnd::Held ? r.state : r.message, c.what) << c.text;
    }
}

// An array filled and read element by element, and a sequence grown to its
// length, change in place: the run is linear in its steps.
TEST(Run, ArraysAndSequencesChangeInPlace) {
    Ran r = run("{true}\nbegin\n  for i := 1 to 32000 do {true} a[i] := i;\n"
                "  for i := 1 to 32000 do {true} s := s + a[i] mod 2;\n"
                "  for i := 1 to 32767 do {true} q := enQ(q, i)\nend\n"
                "{s = 16000 and a[32000] = 32000 and length(q) = 32767}",
                {}, 0);
    EXPECT_EQ(r.end, ExecEnd::Held) << r.message;
    // The state is cut where its text is long, saying how many elements there are.
    StringSink out;
    SourceMap where;
    const char kText[] = "{true}\nfor i := 1 to 1000 do {true} a[i] := i\n{true}";
    Term prog = parseProgramText(kText, out, &where);
    ExecResult full = executeProgram(prog, kText, where, startingState(prog));
    std::string cut = formatRunState(full.state, 40);
    EXPECT_EQ(cut.rfind("a = {1 --> 1, 2 --> 2, 3 --> 3, 4 --> 4, ", 0), 0u) << cut;
    EXPECT_NE(cut.find("... (1000 elements), others --> 0}, i = 1001"), std::string::npos) << cut;
    EXPECT_LT(cut.size(), 200u);
}

} // namespace
} // namespace kora
