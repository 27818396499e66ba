// The verification run against a recording host: what reaches the screen, the
// two logs, and how keys, the step budget and cycles end a reduction.

#include "run/prove.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "frontend/parser.h"
#include "prover/display.h"
#include "terms/bigstack.h"
#include "terms/term.h"
#include "test_files.h"

namespace kora {
namespace {

std::string fixture(const std::string& name) {
    return slurp(std::string(KORA_FIXTURES) + "/run/" + name);
}

// Records every channel; keys come from a queue that the test (or a hook at a
// key wait) fills.
class RecordingHost : public RunHost {
  public:
    bool logOn = true, axiomsOn = false, traceOn = false;
    StringSink screenSink, logSink, axiomsSink;
    std::deque<int> keys;
    int charsRead = 0, waits = 0;
    std::function<bool(int)> onAwait;   // the wait after condition n; default: go on
    std::function<int(int)> onReadChar; // the n-th per-step wait; default: a space
    std::vector<std::pair<int, long>> budgets;

    Sink& screen() override { return screenSink; }
    Sink* sessionLog() override { return logOn ? &logSink : nullptr; }
    Sink* axiomsLog() override { return axiomsOn ? &axiomsSink : nullptr; }
    bool trace() override { return traceOn; }
    bool awaitOutputKey() override { return onAwait ? onAwait(++waits) : (++waits, true); }
    void clearWindow() override { screenSink.write("<clear>"); }
    std::function<int(int)> onPoll; // the n-th poll; default: the queue
    int polls = 0;
    int pollKey() override {
        ++polls;
        if (onPoll) return onPoll(polls);
        if (keys.empty()) return -1;
        int k = keys.front();
        keys.pop_front();
        return k;
    }
    int readChar() override { return onReadChar ? onReadChar(++charsRead) : (++charsRead, ' '); }
    void budgetExhausted(int number, long steps) override { budgets.emplace_back(number, steps); }
};

const char kGenerated[] = "Generating verification conditions...\nO.K.\n";
const char kRule[] = "\n=====================================\n";
const char kProved[] =
    "\n=========  Proof succeeded  =========\n=====================================\n";
const char kFinished[] = "                   F I N I S H E D \n";

std::string head(int n) {
    return std::string(kRule) + "=== Verification Condition No.: " + std::to_string(n) + " ===\n\n";
}
std::string remains(const std::string& f) {
    return "\n--------- Remains to prove  ---------\n" + f + kRule;
}

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override { mark_ = markTerms(); }
    void TearDown() override { releaseTerms(mark_); }
    RunResult run(const std::string& text, long maxSteps = 100000, size_t releaseBytes = 32 << 20) {
        RunOptions opts;
        opts.maxSteps = maxSteps;
        opts.releaseBytes = releaseBytes;
        opts.reductionReleaseFactor = 1;
        return proveText(text, host, opts);
    }
    RecordingHost host;

  private:
    TermMark mark_;
};

TEST_F(RunTest, LogGetsTheReportScreenGetsItsCopyInOneLineLayout) {
    host.axiomsOn = true;
    RunResult r = run(fixture("remains.ver"));
    ASSERT_EQ(r.status, RunStatus::Finished);
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_TRUE(r.reports[0].proved());
    EXPECT_FALSE(r.reports[1].proved());
    EXPECT_FALSE(r.allProved());

    EXPECT_EQ(host.logSink.text(), fixture("remains.out"));
    EXPECT_EQ(host.screenSink.text(),
              std::string(kGenerated) + head(1) + "(x=1 AND P(x) ==> x=1)\n" + kProved + "<clear>" +
                  head(2) + "(x=1 AND NOT P(x) ==> 2=1)\n" + remains("P(1)") + "<clear>" +
                  std::string(9, '\n') + kFinished);
    // Only the remainder, in the multi-line layout, then one empty line.
    EXPECT_EQ(host.axiomsSink.text(), "P(1)\n\n");
}

TEST_F(RunTest, WithTheLogOffTheScreenShowsTheMultiLineLayout) {
    host.logOn = false;
    RunResult r = run(fixture("proved.ver"));
    EXPECT_TRUE(r.allProved());
    EXPECT_EQ(host.logSink.text(), "");
    EXPECT_EQ(host.screenSink.text(), std::string(kGenerated) + head(1) +
                                          "x=1 AND P(x)\n\t ==> \n\t\tx=1\n" + kProved + "<clear>" +
                                          head(2) + "x=1 AND NOT P(x)\n\t ==> \n\t\t1=1\n" +
                                          kProved + "<clear>" + std::string(9, '\n') + kFinished);
}

TEST_F(RunTest, TraceShowsEachStepAndWaitsForAKey) {
    host.traceOn = true;
    RunResult r = run(fixture("remains.ver"));
    EXPECT_EQ(host.logSink.text(), fixture("remains.trace.out"));
    EXPECT_EQ(host.charsRead, 1 + 7);
    EXPECT_EQ(r.reports[1].reduced.proofSteps, 7);
}

TEST_F(RunTest, EndAtTheWaitAfterAConditionEndsTheRun) {
    host.onAwait = [](int) { return false; };
    RunResult r = run(fixture("remains.ver"));
    EXPECT_EQ(r.status, RunStatus::Ended);
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.allProved());
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(host.logSink.text(), head(1) + "x=1 AND P(x)\n\t ==> \n\t\tx=1" + kProved);
    EXPECT_EQ(host.screenSink.text().find("<clear>"), std::string::npos);
}

TEST_F(RunTest, OStopsTheReductionOtherKeysAreSwallowed) {
    // Typed while condition 2 reduces: "x" is dropped, one step is taken, "O" stops.
    host.onAwait = [this](int n) {
        if (n == 1) host.keys = {'x', 'O'};
        return true;
    };
    RunResult r = run(fixture("remains.ver"));
    ASSERT_EQ(r.reports.size(), 2u);
    const ReduceResult& c2 = r.reports[1].reduced;
    EXPECT_EQ(c2.stop, StopReason::Key);
    EXPECT_EQ(c2.proofSteps, 1);
    EXPECT_EQ(formulaText(1, c2.formula), "(x=1 AND NOT P(x) ==> FALSE)");
    EXPECT_EQ(r.status, RunStatus::Finished);
}

TEST_F(RunTest, EndAtATraceWaitStopsAtTheNextPoll) {
    // End arrives as 0 then 79: the wait takes the 0, the next poll finds the 79.
    host.traceOn = true;
    host.onReadChar = [this](int n) {
        if (n == 2) host.keys.push_back(79);
        return n == 2 ? 0 : ' ';
    };
    RunResult r = run(fixture("remains.ver"));
    const ReduceResult& c2 = r.reports[1].reduced;
    EXPECT_EQ(c2.stop, StopReason::Key);
    EXPECT_EQ(c2.proofSteps, 1);
    EXPECT_EQ(host.charsRead, 2);
    std::string reached = "x=1 AND NOT P(x)\n\t ==> \n\t\tFALSE";
    EXPECT_TRUE(host.logSink.text().ends_with("---- reduces to ----- \n" + reached +
                                              remains(reached) + std::string(9, '\n')));
}

TEST_F(RunTest, EndTakenInsideAStepStopsWithoutATraceWait) {
    // Rule 1 simplifies 1 + 1 by a nested fixpoint, which polls the keyboard:
    // "O" arrives there, after the loop's own poll before the step.
    host.traceOn = true;
    host.onPoll = [](int n) { return n == 2 ? 'O' : -1; };
    RunResult r = run("{x = 1 + 1} y := x {y > 0}");
    ASSERT_EQ(r.reports.size(), 1u);
    const ReduceResult& c = r.reports[0].reduced;
    EXPECT_EQ(c.stop, StopReason::Key);
    EXPECT_EQ(c.proofSteps, 1);
    EXPECT_EQ(host.charsRead, 0);
}

TEST_F(RunTest, TheStepBudgetReportsTheFormulaReached) {
    RunResult r = run(fixture("remains.ver"), 3);
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[0].reduced.stop, StopReason::Normal);
    const ReduceResult& c2 = r.reports[1].reduced;
    EXPECT_EQ(c2.stop, StopReason::Budget);
    EXPECT_EQ(formulaText(1, c2.formula), "NOT x=1 OR NOT (NOT P(x))");
    ASSERT_EQ(host.budgets.size(), 1u);
    EXPECT_EQ(host.budgets[0].first, 2);
}

// Past the memory ceiling a reduction ends as End ends it: what it reached
// remains, the screen says why, and the log holds no word of it; below the
// ceiling nothing changes.
TEST_F(RunTest, TheMemoryCeilingEndsTheReductionAsEndDoes) {
    std::string text = "{true} x := 1";
    for (int i = 1; i < 6000; ++i)
        text += " + 1";
    text += " {x = 6000}\n";
    auto withCeiling = [&](size_t bytes) {
        host = RecordingHost{};
        RunOptions opts;
        opts.maxResidentBytes = bytes;
        RunResult r = proveText(text, host, opts);
        return r;
    };
    RunResult free = withCeiling(0);
    std::string freeLog = host.logSink.text(), freeScreen = host.screenSink.text();
    ASSERT_EQ(free.reports.size(), 1u);
    EXPECT_EQ(free.reports[0].reduced.stop, StopReason::Normal);

    RunResult high = withCeiling(size_t(1) << 50);
    EXPECT_EQ(host.logSink.text(), freeLog);
    EXPECT_EQ(host.screenSink.text(), freeScreen);
    EXPECT_EQ(high.reports[0].reduced.steps, free.reports[0].reduced.steps);

    RunResult low = withCeiling(1);
    ASSERT_EQ(low.reports.size(), 1u);
    const ReduceResult& c = low.reports[0].reduced;
    EXPECT_EQ(c.stop, StopReason::Memory);
    EXPECT_GT(c.steps, 0);
    EXPECT_LT(c.steps, free.reports[0].reduced.steps);
    EXPECT_EQ(low.status, RunStatus::Finished);
    EXPECT_TRUE(host.budgets.empty());
    std::string line = "stopped: memory limit after " + std::to_string(c.steps) + " steps\n";
    EXPECT_NE(host.screenSink.text().find(line), std::string::npos);
    EXPECT_EQ(host.logSink.text().find("memory"), std::string::npos);
    EXPECT_NE(host.logSink.text().find(remains(formulaText(1, c.formula))), std::string::npos)
        << host.logSink.text().substr(0, 300);
}

// Both programs make the rules cycle for ever: an equation whose variable
// occurs on its right side is curried out and merged back in.
TEST_F(RunTest, ACyclingReductionStopsBeforeTheRepeatingStep) {
    const char* programs[] = {"{x = x * z and y = y * z} w := v {w < u}",
                              "{a[a] = 0 and P(x)} y := 1 {Q(y)}"};
    for (const char* text : programs) {
        for (bool trace : {false, true}) {
            SCOPED_TRACE(std::string(text) + (trace ? " traced" : ""));
            host = RecordingHost();
            host.traceOn = trace;
            RunResult r = run(text);
            ASSERT_EQ(r.reports.size(), 1u);
            const ReduceResult& c = r.reports[0].reduced;
            EXPECT_EQ(c.stop, StopReason::Cycle);
            EXPECT_LE(c.proofSteps, 4);
            EXPECT_LT(c.steps, 100);
            std::string shown = host.logSink.text();
            if (trace) {
                // The next step of the remainder is a formula already shown.
                Prover p;
                Step next = p.proveCondition(c.formula);
                ASSERT_TRUE(next);
                EXPECT_NE(shown.find(formulaText(0, next.term)), std::string::npos);
                size_t lines = 0;
                for (size_t at = 0; (at = shown.find("---- reduces to", at)) != std::string::npos;
                     ++at)
                    ++lines;
                EXPECT_EQ(lines, static_cast<size_t>(c.proofSteps));
            }
        }
    }
}

// n array elements written and read back: the reads take about n * n / 2 proof
// steps deep in a long conjunction, so the reduction leaves many dead terms.
std::string arrayProgram(int n) {
    std::string writes, reads;
    for (int i = 1; i <= n; ++i) {
        std::string k = std::to_string(i);
        writes += (i > 1 ? "; a[" : "a[") + k + "] := " + k;
        reads += (i > 1 ? " and a[" : "a[") + k + "] = " + k;
    }
    return "{true} begin " + writes + " end {" + reads + "}";
}

std::string sumOfOnes(int n) {
    std::string text = "{x = x * z and y = y * z} w := 1";
    for (int i = 1; i < n; ++i)
        text += " + 1";
    return text + " {w < u}";
}

TEST_F(RunTest, ReleasingDeadTermsChangesNoResult) {
    struct Case {
        std::string text;
        long maxSteps;
        bool shrinks; // the kept run makes many dead terms
    };
    const Case fixed[] = {
        {arrayProgram(30), 100000, true},                            // proved after ~1000 steps
        {arrayProgram(30), 700, true},                               // the budget spans releases
        {"{x = x * z and y = y * z} w := v {w < u}", 100000, false}, // a cycle is still found
    };
    std::vector<Case> cases(std::begin(fixed), std::end(fixed));
    // n - 1 folding steps, then a cycle of four: it is found at the same step,
    // also where it began before a release (every 16 steps) and ends after it
    for (int n = 44; n <= 52; ++n)
        cases.push_back({sumOfOnes(n), 100000, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " budget " + std::to_string(c.maxSteps));
        host = RecordingHost();
        TermMark before = markTerms();
        RunResult kept = run(c.text, c.maxSteps, 0);
        std::string keptLog = host.logSink.text();
        size_t keptNodes = termCount();
        ReduceResult keptResult = kept.reports.at(0).reduced;
        std::string keptRemainder = formulaText(1, keptResult.formula);
        releaseTerms(before);

        // Releasing every 16 steps, with a prover of the run's own and with the
        // caller's (which has a budget of its own).
        for (bool own : {true, false}) {
            SCOPED_TRACE(own ? "own prover" : "the caller's prover");
            TermMark mark = markTerms();
            host = RecordingHost();
            RunOptions opts;
            opts.releaseBytes = 1;
            opts.reductionReleaseFactor = 1;
            ProverOptions proverOpts;
            proverOpts.maxSteps = c.maxSteps;
            Prover callers(proverOpts);
            opts.maxSteps = own ? c.maxSteps : 0;
            RunResult released =
                own ? proveText(c.text, host, opts) : proveText(c.text, host, callers, opts);
            const ReduceResult& r = released.reports.at(0).reduced;
            EXPECT_EQ(host.logSink.text(), keptLog);
            EXPECT_EQ(formulaText(1, r.formula), keptRemainder);
            EXPECT_EQ(r.stop, keptResult.stop);
            EXPECT_EQ(r.steps, keptResult.steps);
            EXPECT_EQ(r.proofSteps, keptResult.proofSteps);
            EXPECT_NE(r.stop == StopReason::Cycle, c.text.find("x * z") == std::string::npos);
            if (c.shrinks) {
                EXPECT_LT(termCount(), keptNodes / 2);
            }
            releaseTerms(mark);
        }
    }
}

// Every example and fixture, traced, within a budget: releasing dead terms at
// every chance gives the same report, the same results and the same counts as
// never releasing them.
TEST_F(RunTest, EveryProgramGivesTheSameReportWithOrWithoutReleases) {
    const std::filesystem::path fixtures(KORA_FIXTURES);
    std::vector<std::filesystem::path> programs;
    for (const auto& dir : {fixtures.parent_path().parent_path() / "examples", fixtures})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            if (entry.path().extension() == ".ver") programs.push_back(entry.path());
    ASSERT_GT(programs.size(), 20u);
    for (const auto& path : programs) {
        SCOPED_TRACE(path.string());
        std::string text = slurp(path);
        std::string logs[2], screens[2], results[2];
        for (size_t releaseBytes : {size_t(0), size_t(1)}) {
            TermMark mark = markTerms();
            host = RecordingHost();
            host.traceOn = true;
            RunResult r = run(text, 3000, releaseBytes);
            std::string& result = results[releaseBytes];
            result = std::to_string(static_cast<int>(r.status));
            for (const ConditionResult& c : r.reports)
                result += " | " + formulaText(1, c.reduced.formula) + " " +
                          std::to_string(static_cast<int>(c.reduced.stop)) + " " +
                          std::to_string(c.reduced.steps) + " " +
                          std::to_string(c.reduced.proofSteps);
            logs[releaseBytes] = host.logSink.text();
            screens[releaseBytes] = host.screenSink.text();
            releaseTerms(mark);
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(logs[1], logs[0]);
        EXPECT_EQ(screens[1], screens[0]);
    }
}

// A program parsed and its conditions generated beforehand, then handed to the
// run, gives the run of its text: the same results, log and screen, with the
// front end's messages where the run writes them. Releases at every chance
// show that the handed conditions outlive them.
TEST_F(RunTest, ConditionsHandedToTheRunGiveTheRunOfTheText) {
    const std::filesystem::path fixtures(KORA_FIXTURES);
    std::vector<std::filesystem::path> programs;
    for (const auto& dir : {fixtures.parent_path().parent_path() / "examples", fixtures})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            if (entry.path().extension() == ".ver") programs.push_back(entry.path());
    ASSERT_GT(programs.size(), 20u);
    RunOptions opts;
    opts.maxSteps = 3000;
    opts.releaseBytes = 1;
    opts.reductionReleaseFactor = 1;
    auto results = [](const RunResult& r) {
        std::string out = std::to_string(static_cast<int>(r.status));
        for (const ConditionResult& c : r.reports)
            out += " | " + formulaText(1, c.condition) + " " + formulaText(1, c.reduced.formula) +
                   " " + std::to_string(c.reduced.steps);
        return out + " | " + std::to_string(r.origins.size()) + " origins";
    };
    const std::string generating = "Generating verification conditions...";
    for (const auto& path : programs) {
        SCOPED_TRACE(path.string());
        std::string text = slurp(path);
        TermMark mark = markTerms();
        host = RecordingHost();
        std::string wholeResults = results(proveText(text, host, opts));
        std::string wholeLog = host.logSink.text(), wholeScreen = host.screenSink.text();
        // The second run starts from the same store: when a release is worth
        // its cost depends on how many terms there are.
        releaseTerms(mark);

        host = RecordingHost();
        StringSink parsing, generation;
        OwnLineSink ownLine(generation);
        ProgramConditions program;
        runWithStack([&] { program = programConditions(text, parsing, ownLine, opts); });
        Prover prover; // with empty tables, as the run's own
        RunResult handed = proveConditions(program, host, prover, opts);
        EXPECT_EQ(results(handed), wholeResults);
        EXPECT_EQ(host.logSink.text(), wholeLog);
        std::string screen = host.screenSink.text();
        if (screen.rfind(generating, 0) == 0)
            screen = generating + generation.text() + screen.substr(generating.size());
        EXPECT_EQ(parsing.text() + screen, wholeScreen);
        releaseTerms(mark);
    }
}

TEST_F(RunTest, FailuresEndTheRunEarly) {
    // Not parsable (a double index): nothing at all is written.
    RunResult r = run("{a[i, j] = 0} x := 1 {true}\n");
    EXPECT_EQ(r.status, RunStatus::NotParsed);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(host.screenSink.text() + host.logSink.text(), "");

    // Generation fails: "Generating ..." but no "O.K.".
    host = RecordingHost();
    r = run(fixture("forcontrol.ver"));
    EXPECT_EQ(r.status, RunStatus::NotGenerated);
    EXPECT_EQ(host.screenSink.text().rfind("Generating verification conditions...", 0), 0u);
    EXPECT_EQ(host.screenSink.text().find("O.K."), std::string::npos);
    EXPECT_EQ(host.logSink.text(), "");

    // An unreadable file.
    host = RecordingHost();
    Prover prover;
    r = proveFile(testing::TempDir() + "no-such-file.ver", host, prover);
    EXPECT_EQ(r.status, RunStatus::NotParsed);
    EXPECT_FALSE(r.readError.empty());
    EXPECT_EQ(host.screenSink.text(), "");
}

TEST_F(RunTest, DeepTermsDoNotOverflowTheStack) {
    // A sum of 50,000 literals, parsed, substituted, shown and reduced on the
    // run's large stack; the budget keeps the reduction short.
    std::string text = "{true} x := 1";
    for (int i = 1; i < 50000; ++i)
        text += " + 1";
    text += " {x = 0}";
    host.logOn = false;
    RunResult r = run(text, 5);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].reduced.stop, StopReason::Budget);
    // Condition and remainder, each cut at the bound.
    EXPECT_GT(host.screenSink.text().size(), 2 * kDefaultMaxText);
    EXPECT_NE(host.screenSink.text().find("\n... [the whole condition has "), std::string::npos);
}

} // namespace
} // namespace kora
