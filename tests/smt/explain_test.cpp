#include "smt/explain.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "prover/display.h"

namespace kora::smt {
namespace {

// A solver whose every model is wrong: x = 10 where the condition needs 4 or 5.
class WrongModels : public Oracle {
  public:
    SolverResult check(Term, const Query&) override {
        Interpretation in;
        in.ids[intern("x")] = Value::integer(10);
        in.ids[intern("y")] = Value::integer(10);
        return {Answer::Invalid, in, {}};
    }
};

const char kNarrow[] = "{x > 3}\ny := x\n{y > 5}\n";

TEST(Explain, AWrongModelReportsUnknownAndShowsNoValues) {
    NullSink console;
    WrongModels oracle;
    ExplainRun run = explainText(kNarrow, {}, console, &oracle);
    ASSERT_EQ(run.conditions.size(), 1u);
    std::string report = explainReport(run);
    EXPECT_NE(report.find("opinion: unknown"), std::string::npos) << report;
    EXPECT_EQ(report.find("counterexample:"), std::string::npos) << report;
    EXPECT_EQ(report.find("10"), std::string::npos) << report;
    EXPECT_EQ(explainStatus(run), 4);
    std::string json = proveJson("narrow.ver", run);
    EXPECT_NE(json.find("\"verdict\": \"unknown\", \"counterexample\": null, \"model\": null, "
                        "\"note\": null, \"reason\": \"the solver's counterexample was not "
                        "confirmed\", \"failing\": [], \"state\": null, \"run\": null}"),
              std::string::npos)
        << json;
}

// Small programs whose verdicts once went wrong, with the right ones in the
// program's own arithmetic.
TEST(Explain, VerdictsInTheProgramsArithmetic) {
    struct Case {
        const char* program;
        bool proved; // by the rules
        Verdict verdict;
        const char* counterexample; // exactly; nullptr: none
        const char* note;           // a part of it; "" none
    };
    const Case cases[] = {
        // Products and sums that wrap: true in 16 bits, and noted.
        {"{x=256} y:=x*x {y=0}", true, Verdict::Proved, nullptr, "x*x = 65536 wraps to 0"},
        {"{x=300} y:=x*x {y=24464}", true, Verdict::Proved, nullptr, "x*x = 90000 wraps to 24464"},
        {"{x=-32767-1} y:=-x {y=x}", true, Verdict::Proved, nullptr, "-x = 32768 wraps to -32768"},
        {"{x=32767} y:=x+1 {y<x}", true, Verdict::Proved, nullptr, "x+1 = 32768 wraps to -32768"},
        {"{true} y:=32767+1 {y<0}", true, Verdict::Proved, nullptr,
         "wraps around: 32767+1 = 32768 wraps to -32768"},
        // No variable holds 32768.
        {"{true} y:=x {y<=32767}", false, Verdict::Valid, nullptr, ""},
        // Function values are 16-bit values too, and the smallest one that does.
        {"{true} y:=f(2) {y<30000}", false, Verdict::False, "f(2) = 30000", "nothing but"},
        // Wrap-around alone: the note names the operation.
        {"{x<>0} y:=x-1 {y<x}", true, Verdict::Overflow, "x = -32768",
         "x-1 = -32769 wraps to 32767"},
        // A quotient is not taken into a sum (x = -1: 0 against 0 div 2 ... 1 against 0).
        {"{true} y := x div 2 + 1 {y = (x+2) div 2}", false, Verdict::False, "x = -1", ""},
        // No values needed.
        {"{true} y := 1 {y = 2}", false, Verdict::False, "", ""},
        // A sequence passed to a function is its elements, not its representation.
        {"{true} q := enQ(Null, 1) {g(q) = g(enQ(Null, 1))}", true, Verdict::Proved, nullptr, ""},
    };
    NullSink console;
    ExplainOptions opts;
    opts.timeoutMs = 10000; // answers come at once; the limit only guards a loaded machine
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ExplainRun run = explainText(c.program, opts, console);
        ASSERT_EQ(run.conditions.size(), 1u);
        const ConditionOpinion& co = run.conditions[0];
        EXPECT_EQ(co.proved, c.proved);
        EXPECT_EQ(co.opinion.verdict, c.verdict) << co.opinion.reason;
        if (c.counterexample)
            EXPECT_EQ(co.opinion.counterexample, c.counterexample);
        else
            EXPECT_EQ(co.opinion.model, "");
        if (*c.note)
            EXPECT_NE(explainReport(run).find(c.note), std::string::npos) << explainReport(run);
        else
            EXPECT_EQ(co.opinion.note, "");
    }
}

// A name that a condition only compares with names as open is shown, and
// the failing run starts, with the kind the whole program gives it.
TEST(Explain, OpenNamesTakeTheProgramsKinds) {
    struct Case {
        const char* program;
        Arithmetic arithmetic;
        const char* counterexample; // of the first condition, exactly
    };
    const char* seqs = "{q = r} begin y := n; {q <> r} r := enQ(r, 1) end {length(r) > 0}";
    const char* apart = "{q <> r} begin y := n; {q = r} r := enQ(r, 1) end {length(r) > 0}";
    const Case cases[] = {
        {seqs, Arithmetic::Bits16, "q = [], r = []"},
        {seqs, Arithmetic::Unbounded, "q = [], r = []"},
        {apart, Arithmetic::Bits16, "q = [], r = [1]"},
        {"{a = b} begin y := n; {a <> b} x := a[1] end {true}", Arithmetic::Bits16,
         "a = {others --> 0}, b = {others --> 0}"},
        // Decided by the condition itself, as before.
        {"{q = Null} begin y := n; {q <> Null} r := q end {true}", Arithmetic::Bits16, "q = []"},
        // Open in the program too: integers.
        {"{x = z} begin y := n; {x <> z} y := 1 end {true}", Arithmetic::Bits16, "x = 0, z = 0"},
    };
    NullSink console;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ExplainOptions opts;
        opts.timeoutMs = 10000; // answers come at once; the limit only guards a loaded machine
        opts.arithmetic = c.arithmetic;
        ExplainRun run = explainText(c.program, opts, console);
        ASSERT_FALSE(run.conditions.empty());
        const Opinion& o = run.conditions[0].opinion;
        EXPECT_EQ(o.verdict, Verdict::False) << o.reason;
        EXPECT_EQ(o.counterexample, c.counterexample);
        std::string report = explainReport(run);
        EXPECT_NE(report.find(std::string("a run from ") + c.counterexample), std::string::npos)
            << report;
    }
}

// The same kind of programs judged over mathematical integers: what wraps in
// 16 bits is simply false or true, never an overflow, and nothing is noted.
TEST(Explain, VerdictsOverUnboundedIntegers) {
    struct Case {
        const char* program;
        Verdict verdict;
        const char* counterexample; // exactly; nullptr: none
    };
    const Case cases[] = {
        // True in 16 bits only through wrap-around.
        {"{x=256} y:=x*x {y=0}", Verdict::False, "x = 256"},
        {"{x=32767} y:=x+1 {y<x}", Verdict::False, "x = 32767"},
        // An overflow in 16 bits, true here.
        {"{x<>0} y:=x-1 {y<x}", Verdict::Proved, nullptr},
        {"{x >= 0} y := x * x {y >= 0}", Verdict::Valid, nullptr},
        // Values beyond 16 bits are values like any other.
        {"{true} y:=x {y<=32767}", Verdict::False, "x = 32768"},
        {"{true} y:=f(2) + 1 {y<=32767}", Verdict::False, "f(2) = 32767"},
        {"{true} y := x div 2 + 1 {y = (x+2) div 2}", Verdict::False, "x = -1"},
        {"{x < 0} y := x mod 3 {y <= 0 and y > -3}", Verdict::Valid, nullptr},
        {"{true} q := enQ(Null, 1) {length(q) = 1}", Verdict::Proved, nullptr},
    };
    NullSink console;
    ExplainOptions opts;
    opts.timeoutMs = 10000; // answers come at once; the limit only guards a loaded machine
    opts.arithmetic = Arithmetic::Unbounded;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ExplainRun run = explainText(c.program, opts, console);
        ASSERT_EQ(run.conditions.size(), 1u);
        const ConditionOpinion& co = run.conditions[0];
        EXPECT_EQ(co.opinion.verdict, c.verdict) << co.opinion.reason;
        if (c.counterexample)
            EXPECT_EQ(co.opinion.counterexample, c.counterexample);
        else
            EXPECT_EQ(co.opinion.model, "");
        EXPECT_EQ(co.opinion.note.find("wrap"), std::string::npos) << co.opinion.note;
        std::string report = explainReport(run);
        EXPECT_EQ(report.find("overflow"), std::string::npos) << report;
        EXPECT_EQ(report.find("wrap"), std::string::npos) << report;
    }
}

// The solver is asked about the conditions while the rules still work on
// them: the rules' warning about the last condition waits until the solver
// has been asked (a solver asked only after the rules would keep it waiting).
TEST(Explain, TheSolverIsAskedWhileTheRulesWork) {
    struct Asked : Oracle {
        std::mutex m;
        std::condition_variable cv;
        bool asked = false;
        SolverResult check(Term, const Query&) override {
            std::lock_guard<std::mutex> lock(m);
            asked = true;
            cv.notify_all();
            return {};
        }
    } oracle;
    struct WaitingConsole : Sink {
        explicit WaitingConsole(Asked& o) : oracle(o) {}
        Asked& oracle;
        std::vector<bool> askedBefore;
        void write(std::string_view) override {
            std::unique_lock<std::mutex> lock(oracle.m);
            askedBefore.push_back(
                oracle.cv.wait_for(lock, std::chrono::seconds(20), [&] { return oracle.asked; }));
        }
    } console(oracle);
    ExplainOptions opts;
    opts.maxSteps = 1; // every condition is cut, with a warning on the console
    ExplainRun run = explainText("{x > 3}\nbegin y := x; z := y end\n{y > 5 and z > 5}\n", opts,
                                 console, &oracle);
    ASSERT_FALSE(run.conditions.empty());
    ASSERT_FALSE(console.askedBefore.empty());
    EXPECT_TRUE(console.askedBefore.back());
    for (const auto& c : run.conditions)
        EXPECT_EQ(c.opinion.verdict, Verdict::Unknown);
}

// Equally small counterexamples are told apart by a fixed order, so the
// report is the same on every run, whichever thread (and so whichever Z3
// context, with whatever it was asked before) answers each condition.
TEST(Explain, TheSameProgramGivesTheSameReportOnEveryRun) {
    NullSink console;
    // The last condition fails for w = 0, x = 1 as for w = -1, x = 0.
    const char program[] = "{x >= 0 and x <= 100}\n"
                           "begin\n"
                           "  y := x * x;\n"
                           "  {y >= 0}\n"
                           "  if y > 0 then z := 1 else z := 0;\n"
                           "  {z >= 0 and x <> 0}\n"
                           "  if true then w := x - 1;\n"
                           "  {w < x}\n"
                           "  if true then v := 1\n"
                           "end\n"
                           "{v = 2}\n";
    std::string first;
    for (unsigned threads : {1u, 4u, 1u, 0u, 2u}) {
        SCOPED_TRACE(threads);
        ExplainOptions opts;
        opts.threads = threads;
        opts.timeoutMs = 10000; // answers come at once; the limit only guards a loaded machine
        std::string report = explainReport(explainText(program, opts, console));
        if (first.empty()) first = report;
        EXPECT_EQ(report, first);
    }
    EXPECT_NE(first.find("counterexample: w = 0, x = 1"), std::string::npos) << first;
}

TEST(Explain, ThePlaceholderOfAVariantIsNeverAValue) {
    // The inner loop's exit condition keeps the outer variant's value before
    // the iteration as _.
    const char program[] = "{n >= 0}\n"
                           "begin\n"
                           "  i := 0;\n"
                           "  while i < n do [n - i] {i <= n}\n"
                           "    begin\n"
                           "      j := 0;\n"
                           "      while j < i do [i - j] {j <= i and i < n} j := j + 1;\n"
                           "      i := i + 1\n"
                           "    end\n"
                           "end\n"
                           "{i = n}\n";
    NullSink console;
    ExplainRun run = explainText(program, {}, console);
    int placeholders = 0;
    for (const auto& c : run.conditions) {
        if (formulaText(1, c.condition).find('_') == std::string::npos) continue;
        ++placeholders;
        EXPECT_EQ(c.opinion.verdict, Verdict::Unknown);
        EXPECT_EQ(c.opinion.reason,
                  "the variant's value before the iteration is not known here, so termination "
                  "cannot be checked through the inner loop at line 7");
    }
    EXPECT_EQ(placeholders, 1);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Under a limit on the address space that leaves room for one large stack
// but not for four, every condition still gets an opinion (or the unknown of
// a solver without memory), and nothing crashes. In a child process, since the
// limit cannot be lifted again.
TEST(Explain, UnderALimitOnTheAddressSpaceNothingCrashes) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    const char program[] = "{1 <= n and n <= 100}\n"
                           "begin\n"
                           "  t := 0;\n"
                           "  {t = 0 and 1 <= n and n <= 100}\n"
                           "  for i := 1 to n do {2 * t = (i - 1) * i}\n"
                           "    t := t + i\n"
                           "end\n"
                           "{2 * t = n * (n + 1)}\n";
    for (rlim_t mb : {2441, 400, 200}) {
        SCOPED_TRACE(mb);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            struct rlimit rl = {mb << 20, mb << 20};
            setrlimit(RLIMIT_AS, &rl);
            NullSink console;
            ExplainRun run = explainText(program, {}, console);
            bool fine = run.conditions.size() == 5;
            for (const auto& c : run.conditions)
                fine = fine && (c.opinion.verdict != Verdict::Unknown ||
                                c.opinion.reason == "not enough memory for the solver");
            _exit(fine ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(Explain, ExitStatusByVerdicts) {
    auto with = [](std::initializer_list<std::pair<bool, Verdict>> cs) {
        ExplainRun run;
        for (auto [proved, v] : cs) {
            ConditionOpinion c;
            c.proved = proved;
            c.opinion.verdict = v;
            run.conditions.push_back(c);
        }
        return explainStatus(run);
    };
    EXPECT_EQ(with({{true, Verdict::Proved}, {false, Verdict::Valid}}), 0);
    EXPECT_EQ(with({{true, Verdict::Unknown}}), 0); // valid by the rules
    EXPECT_EQ(with({{false, Verdict::Unknown}, {true, Verdict::Proved}}), 4);
    EXPECT_EQ(with({{false, Verdict::Unknown}, {true, Verdict::Overflow}}), 1);
    EXPECT_EQ(with({{true, Verdict::False}}), 1);
    ExplainRun rejected;
    rejected.rejected = true;
    EXPECT_EQ(explainStatus(rejected), 2);
}

TEST(Explain, JsonDocument) {
    NullSink console;
    ExplainOptions opts;
    opts.timeoutMs = 10000;
    ExplainRun run = explainText("{x >= 0 and x <= 0}\ny := x + 1\n{y = 2}\n", opts, console);
    ASSERT_EQ(run.conditions.size(), 1u);
    EXPECT_EQ(proveJson("a\"b.ver", run),
              "{\"file\": \"a\\\"b.ver\", \"result\": \"remains\",\n"
              " \"conditions\": [\n"
              "  {\"number\": 1, \"condition\": \"(x>=0 AND x<=0 ==> x+1=2)\", \"proved\": false, "
              "\"remainder\": \"FALSE\", \"steps\": " +
                  std::to_string(run.conditions[0].steps) +
                  ", \"opinion\": {\"verdict\": \"false\", \"counterexample\": \"x = 0\", "
                  "\"model\": {\"x\": 0}, \"note\": null, \"reason\": null, \"failing\": "
                  "[{\"text\": \"y = 2\", \"line\": 3, \"column\": 2}], \"state\": \"when the "
                  "program starts\", \"run\": {\"initial\": {\"x\": 0}, \"line\": 3, "
                  "\"annotation\": \"y = 2\", \"command\": \"kora run 'a\\\"b.ver' x=0\"}}, "
                  "\"origin\": {\"role\": \"assign\", \"line\": 2, "
                  "\"column\": 1, \"path\": [], \"goal\": {\"line\": 3, \"column\": 1}}}]}\n");
    ExplainRun none = explainText("{true}\nbegin\nend\n{true}\n", opts, console);
    EXPECT_TRUE(none.rejected);
    EXPECT_EQ(proveJson("e.ver", none),
              "{\"file\": \"e.ver\", \"result\": \"rejected\",\n \"conditions\": []}\n");
}

} // namespace
} // namespace kora::smt
