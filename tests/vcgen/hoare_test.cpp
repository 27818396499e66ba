/*
 * Runs small annotated programs through the parser and the condition generator, and compares the
 * printed conditions, their origins and the messages with literal expectations. One helper returns
 * conditions and output; another has the parser fill a SourceMap, hands it to generation and turns
 * the offsets of the origins into line:column. Tests that need node counts, shared strings or
 * hand-built terms call the generator directly. A null list means that generation failed. Expected
 * lists follow the generator's order, so reordering its rules breaks them even when the same
 * conditions come out.
 */
#include "vcgen/hoare.h"
#include "vcgen/subst.h"

#include <gtest/gtest.h>

#include "frontend/parser.h"
#include "prover/display.h"
#include "terms/textfile.h"

namespace kora {
namespace {

// An empty conds does not by itself prove failure, which is why ok records separately whether a
// list came back.
struct Outcome {
    std::vector<std::string> conds; // one-line layout; empty when generation failed
    bool ok = false;
    std::string output;
};

// The parsed program carries its precondition, statement and postcondition as arguments 0, 1 and
// 2. Parser and generator write to the same sink, so output holds the messages of both.
Outcome generate(std::string_view text) {
    StringSink out;
    Term p = parseProgramText(text, out);
    // ASSERT macros return without a value and cannot be used in a function that returns one. This
    // check lets the function go on, so the null test below is needed before p is dereferenced.
    EXPECT_NE(p, nullptr) << text;
    Outcome r;
    if (!p) return r;
    Term list = generateConditions(p->arg(0), p->arg(1), p->arg(2), out);
    r.ok = list != nullptr;
    if (list)
        for (Term c : listItems(list))
            r.conds.push_back(formulaText(1, c));
    r.output = out.text();
    return r;
}

using Conds = std::vector<std::string>;

// The expected conditions are compared as a whole vector of strings, so their count, order and
// exact spacing all matter.
struct VcCase {
    const char* text;
    Conds conds;
};

// The order within a rule is part of what is tested. An IF without ELSE lists the false case
// first, while an IF with ELSE lists its THEN branch first. A WHILE gives entry, exit and
// preservation; a variant adds its bound after entry and its decrease at the end, and the
// preservation goal then also asks that the variant stays at least 0.
TEST(GenerateConditions, RulesInOrder) {
    // Goals are made by substituting backwards, without simplifying. For x := 1; y := x and the
    // goal y=1, the second assignment gives x=1 and the first gives 1=1. In the FOR case the body
    // must establish s=k for the next value, that is s=k+1, which s := k + 1 turns into k+1=k+1.
    // After the last value the invariant is taken at 10+1, hence the hypothesis s=10+1.
    const VcCase cases[] = {
        {"{x > 0} x := x + 1 {x > 1}", {"(x>0 ==> x+1>1)"}},
        {"begin x := 1; y := x end {y = 1}", {"(TRUE ==> 1=1)"}},
        {"{P(x)} a[i] := x {a[i] = x}", {"(P(x) ==> a{i --> x}[i]=x)"}},
        {"{a > 0} if b > 0 then x := 1 {x = 1}",
         {"(a>0 AND NOT b>0 ==> x=1)", "(a>0 AND b>0 ==> 1=1)"}},
        {"if b > 0 then x := 1 else x := 2 {x > 0}",
         {"(TRUE AND b>0 ==> 1>0)", "(TRUE AND NOT b>0 ==> 2>0)"}},
        {"{x >= 0} while x > 0 do {x >= 0} x := x - 1 {x = 0}",
         {"(x>=0 ==> x>=0)", "(x>=0 AND NOT x>0 ==> x=0)", "(x>=0 AND x>0 ==> x-1>=0)"}},
        // A literal variant is no variant.
        {"{x >= 0} while x > 0 do [5] {x >= 0} x := x - 1 {x = 0}",
         {"(x>=0 ==> x>=0)", "(x>=0 AND NOT x>0 ==> x=0)", "(x>=0 AND x>0 ==> x-1>=0)"}},
        {"{x >= 0} while x > 0 do [x] {x >= 0} x := x - 1 {x = 0}",
         {"(x>=0 ==> x>=0)", "(x>0 AND x>=0 ==> x>=0)", "(x>=0 AND NOT x>0 ==> x=0)",
          "(x>0 AND x>=0 AND x>=0 ==> x-1>=0 AND x-1>=0)", "(x>0 AND x>=0 AND x=x ==> x-1<x)"}},
        {"for k := 1 to 10 do {s = k} s := k + 1 {s = 11}",
         {"(TRUE ==> s=1)", "(s=10+1 ==> s=11)", "(TRUE AND 10<1 ==> s=11)",
          "(s=k AND 1<=k AND k<=10 ==> k+1=k+1)"}},
        {"begin var x, y : integer; x := 1 end {x = 1}", {"(TRUE ==> 1=1)"}},
        // A WHILE after other statements: its invariant is the assertion before it.
        {"{n >= 0} begin i := 0; while i < n do {i <= n} i := i + 1 end {i = n}",
         {"(n>=0 ==> 0<=n)", "(i<=n ==> i<=n)", "(i<=n AND NOT i<n ==> i=n)",
          "(i<=n AND i<n ==> i+1<=n)"}},
        {"begin x := 1; {x = 1} y := 2; {y = 2} z := 3 end {z = 3}",
         {"(TRUE ==> 1=1)", "(x=1 ==> 2=2)", "(y=2 ==> 3=3)"}},
        // Trailing assignments are substituted last one first.
        {"{true} begin x := 1; {x = 1} y := x; z := y + 1 end {z = 2}",
         {"(TRUE ==> 1=1)", "(x=1 ==> x+1=2)"}},
    };
    for (const auto& c : cases) {
        Outcome r = generate(c.text);
        EXPECT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.conds, c.conds) << c.text;
        // Successful generation must write nothing, so a stray message fails the case even when
        // the conditions are right.
        EXPECT_EQ(r.output, "") << c.text;
    }
}

TEST(GenerateConditions, VariantPlaceholderOnlyWhereTheHypothesisBindsIt) {
    // The loop never ends: the step after the assertion must not be compared with
    // the variant's value at the assertion, so that condition keeps the placeholder.
    Outcome r = generate("{x > 0} while x > 0 do [x] {x > 0} begin x := x + 5; {x > 5} "
                         "x := x - 1 end {true}");
    ASSERT_TRUE(r.ok);
    // The first three are entry, bound and exit; then the body's two conditions come once for the
    // invariant and once for the decrease. In the decrease copy, _ is the variant's value when the
    // iteration starts. The hypothesis that binds it becomes x=x, but {x > 5} starts a new
    // condition without that hypothesis. Putting x for _ there would give x-1<x, which looks like
    // progress although the body as a whole adds 4 to x.
    EXPECT_EQ(r.conds,
              (Conds{"(x>0 ==> x>0)", "(x>0 AND x>0 ==> x>=0)", "(x>0 AND NOT x>0 ==> TRUE)",
                     "(x>0 AND x>0 AND x>=0 ==> x+5>5)", "(x>5 ==> x-1>0 AND x-1>=0)",
                     "(x>0 AND x>0 AND x=x ==> x+5>5)", "(x>5 ==> x-1<_)"}));
}

TEST(GenerateConditions, VariantWithNestedLoopKeepsPlaceholderAfterTheInnerInvariant) {
    Outcome r = generate("while x > 0 do [x] {x >= 0} begin x := x - 1; "
                         "while y > 0 do {y >= 0} y := y - 1 end");
    ASSERT_TRUE(r.ok);
    // Three conditions belong to the outer loop, then each copy of its body gives four: the
    // assignment up to the inner invariant, and the inner entry, exit and preservation. The outer
    // goal lands in the inner exit condition, whose hypotheses are y>=0 and NOT y>0. They say
    // nothing of the old x, so x<_ keeps its placeholder.
    EXPECT_EQ(r.conds,
              (Conds{"(TRUE ==> x>=0)", "(x>0 AND TRUE ==> x>=0)", "(x>=0 AND NOT x>0 ==> TRUE)",
                     "(x>0 AND x>=0 AND x>=0 ==> y>=0)", "(y>=0 ==> y>=0)",
                     "(y>=0 AND NOT y>0 ==> x>=0 AND x>=0)", "(y>=0 AND y>0 ==> y-1>=0)",
                     "(x>0 AND x>=0 AND x=x ==> y>=0)", "(y>=0 ==> y>=0)",
                     "(y>=0 AND NOT y>0 ==> x<_)", "(y>=0 AND y>0 ==> y-1>=0)"}));
}

// No assertion splits this body, so the hypothesis that binds the placeholder reaches both
// branches and _ is replaced in each.
TEST(GenerateConditions, VariantWithBranchesReplacesEverywhere) {
    Outcome r = generate("while x > 0 do [x] {x >= 0} if x > 5 then x := x - 2 else x := x - 1");
    ASSERT_TRUE(r.ok);
    // Entry, bound and exit, then two branches for the invariant and two for the decrease: 3 + 2 +
    // 2 = 7. The indexes 5 and 6 below are the decrease copy, and the fatal check keeps them in
    // range.
    ASSERT_EQ(r.conds.size(), 7u);
    EXPECT_EQ(r.conds[5], "(x>0 AND x>=0 AND x=x AND x>5 ==> x-2<x)");
    EXPECT_EQ(r.conds[6], "(x>0 AND x>=0 AND x=x AND NOT x>5 ==> x-1<x)");
}

// The search for assignments goes through blocks, branches and inner loops, and an inner FOR
// counts as assigning its own control variable. Storing into an element counts as assigning the
// whole array, so a[i] := 0 clashes with the bound a[0]. In f(n) the name f is a function, not a
// variable of the bound, so f := 1 is accepted.
TEST(GenerateConditions, ForBodyMustLeaveControlVariableAndBoundsAlone) {
    const struct {
        const char* text;
        const char* line; // nullptr: the loop is fine
    } cases[] = {
        {"for i := 1 to n do i := i + 1", "FOR loop body assigns its control variable i\n"},
        {"for i := 1 to n do begin s := s + i; n := n - 1 end",
         "FOR loop body assigns n, a variable of its bounds\n"},
        {"for i := m to 5 do m := 1", "FOR loop body assigns m, a variable of its bounds\n"},
        {"for i := 1 to a[0] do a[i] := 0", "FOR loop body assigns a, a variable of its bounds\n"},
        {"for i := 1 to n do for i := 1 to 2 do s := 0",
         "FOR loop body assigns its control variable i\n"},
        {"for i := 1 to n do for j := 1 to n do n := j",
         "FOR loop body assigns n, a variable of its bounds\n"},
        {"for i := 1 to n do if s > 0 then begin s := 0; while s < 1 do i := 2 end",
         "FOR loop body assigns its control variable i\n"},
        {"for i := 1 to n do if s > 0 then s := 0 else a[i] := 1", nullptr},
        // Inside a loop with a variant the body is read twice; still one line.
        {"while x > 0 do [x] begin x := x - 1; for i := 1 to x do x := 0 end",
         "FOR loop body assigns x, a variable of its bounds\n"},
        {"for i := 1 to f(n) do f := 1", nullptr},
        {"for i := 1 to N do s := s + i", nullptr},
    };
    for (const auto& c : cases) {
        Outcome r = generate(c.text);
        EXPECT_EQ(r.ok, c.line == nullptr) << c.text;
        // The whole output is compared, so a body that breaks the rule for two nested loops, as n
        // := j does, must still give a single line.
        EXPECT_EQ(r.output, c.line ? c.line : "") << c.text;
        if (c.line) {
            // A rejected loop yields no partial list of conditions.
            EXPECT_TRUE(r.conds.empty());
        }
    }
}

// Builds by hand a list whose appended item is an IF instead of an assignment. Both entry points
// must return null and, unlike the FOR checks, write no message.
TEST(StmtListConditions, AppassOfNoAssignmentFails) {
    Term s = mkAssign(intern("x"), mkInt(1));
    Term bad = mkAppass(mkMklist(s), mkIt(mkTrue(), s));
    StringSink out;
    EXPECT_EQ(stmtListConditions(mkTrue(), bad, mkTrue(), out), nullptr);
    EXPECT_EQ(generateConditions(mkTrue(), mkBlock(nil(), bad), mkTrue(), out), nullptr);
    EXPECT_EQ(out.text(), "");
    // The same shape with a real assignment succeeds. TRUE does not mention x, so the substitution
    // leaves it alone and the condition is TRUE ==> TRUE. Equal terms are one node, so comparing
    // pointers compares structure.
    Term good = mkAppass(mkMklist(s), s);
    EXPECT_EQ(stmtListConditions(mkTrue(), good, mkTrue(), out),
              listOf({mkImp(mkTrue(), mkTrue())}));
}

TEST(GenerateConditions, FixtureProgram) {
    ReadResult file = readTextFile(KORA_FIXTURES "/vcgen/sum.ver");
    ASSERT_TRUE(file.text);
    Outcome r = generate(*file.text);
    ASSERT_TRUE(r.ok);
    // The first goal is the invariant with 0 put for both i and s. In the last condition the
    // variant n-i has replaced the placeholder on both sides: the hypothesis reads n-i=n-i, and
    // the goal n-(i+1)<n-i compares the value after the body with the one before it.
    EXPECT_EQ(r.conds,
              (Conds{"(n>=0 ==> 0=0*(0+1) div 2 AND 0<=n)",
                     "(s=i*(i+1) div 2 AND i<=n ==> s=i*(i+1) div 2 AND i<=n)",
                     "(i<n AND s=i*(i+1) div 2 AND i<=n ==> n-i>=0)",
                     "(s=i*(i+1) div 2 AND i<=n AND NOT i<n ==> s=n*(n+1) div 2)",
                     "(i<n AND s=i*(i+1) div 2 AND i<=n AND n-i>=0 ==> s+i+1=(i+1)*(i+1+1) div 2 "
                     "AND i+1<=n AND n-(i+1)>=0)",
                     "(i<n AND s=i*(i+1) div 2 AND i<=n AND n-i=n-i ==> n-(i+1)<n-i)"}));
}

} // namespace
} // namespace kora

namespace kora {
namespace {

// A long block of array assignments: the run is substituted at once, with
// no postcondition in between, and the one condition is the same as the plain
// backward substitution gives.
TEST(GenerateConditions, LongAssignmentRunMakesFewNodes) {
    // Large enough to tell the two methods apart, and still within the int16_t that mkInt takes.
    const int n = 400;
    Symbol a = intern("a");
    std::vector<Term> conj;
    for (int i = 1; i <= n; ++i)
        conj.push_back(
            mkEq(mkAref(mkId(a), mkInt(static_cast<int16_t>(i))), mkInt(static_cast<int16_t>(i))));
    // The conjunction nests to the right and is built from its end: conj[i - 1] holds a[i]=i, so
    // the loop starts at n - 1 and puts a[1]=1 outermost.
    Term post = conj.back();
    for (int i = n - 1; i >= 1; --i)
        post = mkCon(conj[i - 1], post);
    // An element store is an assignment of the whole array: a takes the value of a updated at i.
    // Here k is both index and value, so the statement is a[i] := i.
    auto assign = [&](int i) {
        Term k = mkInt(static_cast<int16_t>(i));
        return mkAssign(a, mkUpdate(mkId(a), k, k));
    };
    // Each mkAppass wraps the list so far and adds one statement, which leaves the last assignment
    // at the root, where backward substitution begins.
    Term list = mkMklist(assign(1));
    for (int i = 2; i <= n; ++i)
        list = mkAppass(list, assign(i));
    Term body = mkBlock(nil(), list);

    // Taken after the program and postcondition are built, so their nodes are not counted. The
    // reference result must be computed after the second count too: its nodes would otherwise be
    // counted, or already exist and hide what the generator makes.
    size_t before = termCount();
    StringSink out;
    Term conds = generateConditions(mkTrue(), body, post, out);
    ASSERT_NE(conds, nullptr);
    size_t made = termCount() - before;
    // The bound is 16,384 nodes. One step at a time rebuilds an array read, an equation and a
    // conjunction for each conjunct, roughly 400 * 400 * 3 = 480,000 nodes.
    EXPECT_LT(made, size_t(1) << 14); // one postcondition at a time: about 500,000 nodes

    // The reference works from the last assignment to the first, since each one must act on the
    // goal left by those after it. Argument 0 of an assignment is the value assigned.
    Term q = post;
    for (int i = n; i >= 1; --i)
        q = substFormula(assign(i)->arg(0), a, q);
    // This compares node identity, so the two results must agree in structure, not merely in
    // meaning.
    EXPECT_EQ(conds, listOf({mkImp(mkTrue(), q)}));
}

} // namespace
} // namespace kora

namespace kora {
namespace {

// "role at->goal [path; ...]" with places as line:column.
std::vector<std::string> originsOf(std::string_view text, size_t limit = kMaxConditions,
                                   std::string* output = nullptr) {
    StringSink out;
    // The parser fills this map, and generation needs the same one to name lines in its words, so
    // it must outlive both calls.
    SourceMap where;
    Term p = parseProgramText(text, out, &where);
    EXPECT_NE(p, nullptr) << text;
    if (!p) return {};
    std::vector<Origin> origins;
    GenerateOptions opts;
    opts.where = &where;
    opts.origins = &origins;
    opts.maxConditions = limit;
    Term list = generateConditions(p->arg(0), p->arg(1), p->arg(2), out, opts);
    // Copied before the null test below, because a failed run is the case whose message callers
    // want.
    if (output) *output = out.text();
    if (!list) return {};
    // Each condition must have exactly one origin at the same index; the tests pick origins by
    // position.
    EXPECT_EQ(listLength(list), origins.size());
    // Origins hold offsets into the text. Lines and columns count from 1, so a statement after two
    // spaces on the second line is 2:3.
    auto place = [&](int32_t offset) {
        SourceMap::Place pl = where.place(offset);
        return std::to_string(pl.line) + ":" + std::to_string(pl.column);
    };
    std::vector<std::string> lines;
    for (const Origin& o : origins) {
        std::string line =
            std::string(roleName(o.role)) + " " + place(o.at) + "->" + place(o.goal) + " [";
        for (size_t i = 0; i < o.path.size(); ++i)
            line += (i ? "; " : "") + o.path[i];
        lines.push_back(line + "]");
    }
    return lines;
}

// The place before the arrow is the statement the condition comes from, the one after it the
// assertion to be shown. For the variant loop the goal of the bound and of the decrease is the
// bracket at 2:16, while entry and preservation point at the invariant at 2:20.
TEST(GenerateConditions, EveryConditionKnowsWhereItComesFrom) {
    const struct {
        const char* text;
        Conds origins;
    } cases[] = {
        {"{x > 0}\n  x := x + 1\n{x > 1}", {"assign 2:3->3:1 []"}},
        // The first statement of the run, and the assertion that splits a sequence.
        {"{true}\nbegin\n  x := 1; y := x;\n  {y = 1} z := y\nend\n{z = 1}",
         {"assign 3:3->4:3 []", "assign 4:11->6:1 []"}},
        {"{true}\nif b > 0 then\n  x := 1\n{x = 1}",
         {"if-false 2:1->4:1 [IF at line 2; the condition is false]",
          "assign 3:3->4:1 [IF at line 2; THEN branch]"}},
        {"{true}\nif b > 0 then x := 1\nelse x := 2\n{x > 0}",
         {"assign 2:15->4:1 [IF at line 2; THEN branch]",
          "assign 3:6->4:1 [IF at line 2; ELSE branch]"}},
        {"{x >= 0}\nwhile x > 0 do {x >= 0}\n  x := x - 1\n{x = 0}",
         {"entry 2:1->2:16 [WHILE at line 2; the invariant holds on entry]",
          "exit 2:1->4:1 [WHILE at line 2; the invariant and the exit condition give what "
          "follows]",
          "preserved 2:1->2:16 [WHILE at line 2; the body keeps the invariant]"}},
        {"{x >= 0}\nwhile x > 0 do [x] {x >= 0}\n  x := x - 1\n{x = 0}",
         {"entry 2:1->2:20 [WHILE at line 2; the invariant holds on entry]",
          "variant-bound 2:1->2:16 [WHILE at line 2; the variant is not negative on entry]",
          "exit 2:1->4:1 [WHILE at line 2; the invariant and the exit condition give what "
          "follows]",
          "preserved 2:1->2:20 [WHILE at line 2; the body keeps the invariant]",
          "variant-decreases 2:1->2:16 [WHILE at line 2; the body decreases the variant]"}},
        {"{true}\nfor k := 1 to 10 do {s = k}\n  s := k + 1\n{s = 11}",
         {"for-first 2:1->2:21 [FOR at line 2; the invariant holds for the first value]",
          "for-last 2:1->4:1 [FOR at line 2; the invariant after the last value gives what "
          "follows]",
          "for-empty 2:1->4:1 [FOR at line 2; an empty range gives what follows]",
          "preserved 2:1->2:21 [FOR at line 2; the body keeps the invariant]"}},
        // Nested: the innermost rule names the role, the path every construct around it.
        {"{true}\nwhile i < n do {i <= n}\n  if i > 0 then i := i + 1\n  else i := i + 2\n{true}",
         {"entry 2:1->2:16 [WHILE at line 2; the invariant holds on entry]",
          "exit 2:1->5:1 [WHILE at line 2; the invariant and the exit condition give what "
          "follows]",
          "preserved 2:1->2:16 [WHILE at line 2; the body keeps the invariant; IF at line 3; "
          "THEN branch]",
          "preserved 2:1->2:16 [WHILE at line 2; the body keeps the invariant; IF at line 3; "
          "ELSE branch]"}},
        // Two equal statements are one term, but each keeps its own place.
        {"{true}\nbegin\n  if b > 0 then x := 1;\n  {true} if b > 0 then x := 1\nend\n{true}",
         {"if-false 3:3->4:3 [IF at line 3; the condition is false]",
          "assign 3:17->4:3 [IF at line 3; THEN branch]",
          "if-false 4:10->6:1 [IF at line 4; the condition is false]",
          "assign 4:24->6:1 [IF at line 4; THEN branch]"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(originsOf(c.text), c.origins) << c.text;
}

TEST(GenerateConditions, TheConditionsOfANestShareTheWordsOfTheirPaths) {
    // Three nested IFs in the body of a loop with a variant, listed twice.
    const char* text = "{true}\nwhile i < n do [n - i] {true}\n  if a > 0 then\n    if b > 0 "
                       "then\n      if c > 0 then i := i + 1\n{true}\n";
    StringSink out;
    Term p = parseProgramText(text, out);
    ASSERT_NE(p, nullptr);
    std::vector<Origin> o;
    GenerateOptions opts;
    opts.origins = &o;
    ASSERT_NE(generateConditions(p->arg(0), p->arg(1), p->arg(2), out, opts), nullptr);
    // entry, bound, exit; then each copy: three IFs false and the innermost THEN.
    ASSERT_EQ(o.size(), 11u);
    // Each copy starts after the three loop conditions and has four of its own, so they begin at 3
    // and 7 and their innermost THEN is at 6 and 10.
    for (size_t copy : {3u, 7u}) {
        const Origin& deepest = o[copy + 3];
        // Two entries for the loop and two for each of the three IFs: 2 + 3 * 2 = 8.
        ASSERT_EQ(deepest.path.size(), 8u);
        EXPECT_EQ(deepest.path[7], "THEN branch");
        for (size_t k = copy; k < copy + 3; ++k) {
            const Origin& c = o[k];
            // The outermost false case has 4 entries, the next 6 and the innermost 8. The address
            // check below therefore covers none, then entries 2 and 3, then 2 to 5.
            ASSERT_EQ(c.path.size(), 4 + 2 * (k - copy));
            EXPECT_EQ(c.path[c.path.size() - 1], "the condition is false");
            // The words of the nest before each one's own two are the deepest
            // one's, held once.
            for (size_t i = 2; i + 2 < c.path.size(); ++i)
                EXPECT_EQ(&c.path[i], &deepest.path[i]) << k << " " << i;
        }
    }
    // The two copies say which copy they are in, each its own words.
    EXPECT_EQ(o[6].path[1], "the body keeps the invariant");
    EXPECT_EQ(o[10].path[1], "the body decreases the variant");
    // Compares text only; the two copies need not share the string itself.
    EXPECT_EQ(o[10].path[6], o[6].path[6]);
}

TEST(GenerateConditions, NestedLoopsWithVariantsKeepTheirConditions) {
    // The expected list was made by generating every copy of every body anew.
    ReadResult program = readTextFile(KORA_FIXTURES "/vcgen/nested.ver");
    ReadResult expected = readTextFile(KORA_FIXTURES "/vcgen/nested.vcs");
    // Both files must be readable before either optional is dereferenced.
    ASSERT_TRUE(program.text && expected.text);
    StringSink out;
    Term p = parseProgramText(*program.text, out);
    ASSERT_NE(p, nullptr);
    Term list = generateConditions(p->arg(0), p->arg(1), p->arg(2), out);
    ASSERT_NE(list, nullptr);
    StringSink shown;
    // The separator follows every condition, the last one included, and the comparison is exact,
    // so the expected file must end with it as well.
    for (Term c : listItems(list)) {
        showFormula(shown, 0, c);
        shown.write("\n----\n");
    }
    EXPECT_EQ(shown.text(), *expected.text);
    // The copies of a body carry the path of the copy they are in.
    std::vector<std::string> origins = originsOf(*program.text);
    // A fatal check, since the indexes 8 and 28 below would otherwise read past the end of a
    // shorter list. Those two origins share places and inner path and differ only in which copy of
    // the outer body they belong to.
    ASSERT_EQ(origins.size(), 44u);
    EXPECT_EQ(origins[8], "preserved 9:7->12:34 [WHILE at line 6; the body keeps the invariant; "
                          "WHILE at line 9; the body keeps the invariant; IF at line 11; THEN "
                          "branch]");
    EXPECT_EQ(origins[28], "preserved 9:7->12:34 [WHILE at line 6; the body decreases the "
                           "variant; WHILE at line 9; the body keeps the invariant; IF at line "
                           "11; THEN branch]");
}

// D loops with variants, one inside the other, around one assignment.
std::string nestedLoops(int depth) {
    std::string text = "{true}\n";
    for (int d = 0; d < depth; ++d)
        text += "while x > 0 do [x] {x >= 0}\n";
    return text + "x := x - 1\n{true}";
}

TEST(GenerateConditions, TooManyConditionsEndGenerationNamingTheLoop) {
    // 3 + 2 * (the body's): 2^D + 3 * (2^D - 1) conditions.
    EXPECT_EQ(originsOf(nestedLoops(10)).size(), 4093u);
    std::string output;
    // For depth 10 the count is 1024 + 3 * 1023 = 4093, so a limit of 4092 is exceeded by exactly
    // one. An empty result stands for the null list.
    EXPECT_TRUE(originsOf(nestedLoops(10), 4092, &output).empty());
    EXPECT_EQ(output, "more than 4092 verification conditions, generation stopped in the WHILE "
                      "at line 2: a loop with a variant lists the conditions of its body twice, "
                      "once for the invariant and once for the variant, and so does every such "
                      "loop inside it\n");
    // A hundred levels would make about 10^30 of them: the limit ends it at once.
    EXPECT_TRUE(originsOf(nestedLoops(100), kMaxConditions, &output).empty());
    EXPECT_NE(output.find("more than 100000 verification conditions"), std::string::npos);
}

} // namespace
} // namespace kora

namespace kora {
namespace {

// The words depend on which hypothesis a condition has. Entry and the empty range start from the
// assertion before the loop, so they speak of the state before the statement. Exit and for-last
// start from the invariant once the loop is over, and preservation from the invariant at the start
// of an iteration.
TEST(GenerateConditions, EachOriginSaysWhichStateItsHypothesisSpeaksOf) {
    const char* text = "{n >= 0}\nbegin\n  i := 0;\n  {i = 0} while i < n do {i <= n}\n"
                       "    i := i + 1;\n  {i = n} for k := 1 to n do {true} s := k\nend\n{true}";
    StringSink out;
    SourceMap where;
    Term p = parseProgramText(text, out, &where);
    ASSERT_NE(p, nullptr);
    std::vector<Origin> origins;
    GenerateOptions opts;
    opts.where = &where;
    opts.origins = &origins;
    ASSERT_NE(generateConditions(p->arg(0), p->arg(1), p->arg(2), out, opts), nullptr);
    std::vector<std::string> states;
    for (const Origin& o : origins)
        states.push_back(std::string(roleName(o.role)) + ": " + o.stateWords);
    // One assignment, three conditions for the WHILE and four for the FOR, in program order.
    EXPECT_EQ(
        states,
        (Conds{"assign: when the program starts", "entry: before the statement at line 4",
               "exit: when the WHILE at line 4 ends",
               "preserved: at the start of an iteration of the WHILE at line 4",
               "for-first: before the statement at line 6", "for-last: when the FOR at line 6 ends",
               "for-empty: before the statement at line 6",
               "preserved: at the start of an iteration of the FOR at line 6"}));
}

} // namespace
} // namespace kora
