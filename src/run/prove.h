#pragma once
// The verification run: a program's conditions, each printed, reduced by the
// prover until no step applies, and reported as proved or as what remains.
//
// The report is written once, against a RunHost: the interactive Prove command
// gives it the output window and the two log files, `kora prove` gives it
// stdout and stderr. The run itself knows nothing of terminals.

#include <string>
#include <string_view>
#include <vector>

#include "frontend/parser.h"
#include "prover/display.h"
#include "prover/prove.h"
#include "terms/sink.h"
#include "terms/term.h"
#include "vcgen/hoare.h"

namespace kora {

// Why a reduction ended.
enum class StopReason {
    Normal, // no rule applies
    Key,    // "O" or End typed during the reduction
    Budget, // the step budget ran out (the run's, or the caller's prover's own)
    Cycle,  // the next formula was one this reduction had already reached
    Guard,  // the prover stopped itself: its stack nearly used up, or a fixpoint
            // asked again for the term it is working on
    Memory, // the process held more memory than the run's ceiling
};

// Everything the run talks to. The run calls these from one thread at a time
// (a thread with a large stack while the caller waits), never concurrently.
class RunHost {
  public:
    virtual ~RunHost() = default;

    // The screen (the current window). A text or formula the run also writes to
    // the session log arrives here as its screen copy, after the log's copy.
    virtual Sink& screen() = 0;
    // Texts that go to the screen only and never to a log: "Generating
    // verification conditions...", "\nO.K.\n", the F I N I S H E D line and the
    // lone newlines. The batch host tells them apart from the screen copies.
    virtual void writeScreenOnly(std::string_view text) { screen().write(text); }
    // Where the front end writes its messages (the lexer's, and the line of a
    // failed condition generation): the current output, i.e. the screen.
    virtual Sink& messages() { return screen(); }

    // "session.log" / "axioms.log" while the option is "On", else nullptr.
    virtual Sink* sessionLog() = 0;
    virtual Sink* axiomsLog() = 0;
    // "trace" is "On".
    virtual bool trace() = 0;

    // The key wait after a condition: false when the user pressed End.
    virtual bool awaitOutputKey() = 0;
    // Clears the current window before the next condition.
    virtual void clearWindow() = 0;
    // The waiting key, taken from the keyboard buffer, or -1 when none waits.
    // An End key arrives as the two codes 0 and 79.
    virtual int pollKey() = 0;
    // Waits for one character (the per-step wait of the trace) and takes it.
    virtual int readChar() = 0;

    // Told after a condition's header line, before its formula: its number,
    // how many conditions there are, and where it comes from (null when not
    // known). What the host shows of it is its own, never logged.
    virtual void conditionHeader(int /*number*/, int /*count*/, const Origin* /*origin*/,
                                 const SourceMap& /*where*/) {}

    // Told when End (or "O") stopped a condition's reduction, after `steps`
    // steps, before its report is written.
    virtual void stoppedByKey(int /*number*/, long /*steps*/) {}

    // Told when a condition's reduction was cut short by the step budget
    // (before its report is written). The batch host warns on stderr.
    virtual void budgetExhausted(int /*number*/, long /*steps*/) {}
    // Told when it was cut short by the budget or by the prover's own guard;
    // by default the same as budgetExhausted.
    virtual void reductionCut(int number, long steps, StopReason /*why*/) {
        budgetExhausted(number, steps);
    }
};

struct ReduceResult {
    Term formula = nullptr; // mkTrue() when proved, else the remainder
    long steps = 0;         // proof steps plus nested fixpoint steps, as the prover counts them
    long proofSteps = 0;    // steps of proveCondition taken by the loop
    StopReason stop = StopReason::Normal;
};

struct ConditionResult {
    int number = 0;
    Term condition = nullptr;
    ReduceResult reduced;
    bool proved() const;
};

enum class RunStatus {
    Finished,     // every condition reported, F I N I S H E D written
    Ended,        // the user pressed End at a key wait after a condition
    NotParsed,    // the text is unreadable or does not parse: nothing written
    NotGenerated, // generateConditions failed after "Generating ..."
};

struct RunResult {
    RunStatus status = RunStatus::NotParsed;
    std::string readError;                // set when the file could not be read
    std::vector<ConditionResult> reports; // the conditions reported, in order
    SourceMap where;                      // the places of the program's parts, when parsed here
    std::vector<Origin> origins;          // where each condition comes from, in list order
    long stepCalls = 0;                   // rule-table evaluations (memo hits not counted)
    // proveFile succeeds (the shell then waits for its final key).
    bool ok() const { return status == RunStatus::Finished || status == RunStatus::Ended; }
    bool allProved() const;
};

// How a run spends steps and memory.
struct RunOptions {
    // The step budget of one condition (proof steps and the nested fixpoint
    // steps, as the prover counts them); 0: none. The run counts it itself, also
    // across the releases below.
    long maxSteps = 0;
    // The memo tables of a prover the run makes itself.
    bool memo = true;
    // When the terms made since the last release pass this many bytes (and the
    // number of terms that survive), the dead ones are released: after condition
    // generation and after a condition's report; within one reduction when they
    // also pass reductionReleaseFactor times the terms that survive, 16 steps or
    // more after the last release. What is still needed (the conditions, the
    // results, the formula reached) is made again; the prover drops its memo
    // tables at its next call (their keys are nodes). Results do not change:
    // every formula a reduction reached is remembered by its key across
    // releases, so that a cycle ends it at the same step. 0: never.
    size_t releaseBytes = size_t(4) << 20;
    // A release within a reduction makes the formula reached again and drops
    // the prover's tables, which the steps after it fill again: with releases
    // only once the dead terms outnumber the survivors eight times, the copies
    // and the refilling add a bounded fraction to the work, and the memory held
    // stays within nine times what survives. 1: at every chance.
    size_t reductionReleaseFactor = 8;
    // More conditions than this end generation with a message naming the loop
    // that multiplies them; 0: no limit.
    size_t maxConditions = kMaxConditions;
    // The full-screen program's memory ceiling: a reduction during which the
    // process holds more than this many bytes ends as End ends it, with the
    // formula reached as what remains, and the screen (never a log) says
    // "stopped: memory limit after N steps"; 0: none.
    size_t maxResidentBytes = 0;
    // `kora prove --trace --rules`: after each step of the trace, the rule that made it.
    bool ruleNames = false;
    // The same line on the screen only (the full-screen program's trace): the
    // logs stay as they are without it.
    bool ruleNamesOnScreen = false;
    // The same line as a comment line of the session log (logComment), before
    // the formula of its step (the full-screen program's "explain in logs").
    bool ruleComments = false;
    // Each text of a formula in the report (condition, reduced form, remainder)
    // is cut after this many characters and followed by a line saying how long
    // it is whole; 0: never.
    size_t maxText = kDefaultMaxText;
};

// The full-screen program's memory ceiling: 1 GiB, or a quarter of the
// machine's memory when that is less.
size_t defaultMemoryCeiling();

// The whole run on the named file (read in text mode and parsed), on a thread
// with a large stack. Terms in the result live until the caller releases the
// arena. The prover's interrupt is set to the host's key poll (and the budget
// of the options) during each reduction, and to nothing after it.
//
// These take the caller's prover (its own budget, if it has one, counts on
// across releases).
RunResult proveFile(const std::string& fileName, RunHost& host, Prover& prover,
                    const RunOptions& options = {});
// The same over a text already read (text mode).
RunResult proveText(std::string_view text, RunHost& host, Prover& prover,
                    const RunOptions& options = {});
// The same from a parsed mkprog term on: "Generating ...", the conditions, the report.
RunResult proveProgram(Term prog, RunHost& host, Prover& prover, const RunOptions& options = {});

// The same with a prover of the run's own (options.memo).
RunResult proveFile(const std::string& fileName, RunHost& host, const RunOptions& options);
RunResult proveText(std::string_view text, RunHost& host, const RunOptions& options);

// A program text parsed as the run parses it and its conditions generated as
// the run generates them, not proved: what `kora vcs` shows. prog is null when
// the text does not parse, conditions when generation failed; the messages of
// both go to `messages`. Call it on a large stack (runWithStack).
struct ProgramConditions {
    Term prog = nullptr;
    Term conditions = nullptr;
    SourceMap where;
    std::vector<Origin> origins;
};
ProgramConditions programConditions(std::string_view text, Sink& messages,
                                    const RunOptions& options = {});
// The same with the parser's messages to `messages` and the generator's to
// `generation`. The dead copies that generation leaves are released.
ProgramConditions programConditions(std::string_view text, Sink& messages, Sink& generation,
                                    const RunOptions& options);

// The run over a program parsed and its conditions generated already (by
// programConditions, whose messages stand for the run's): the report as
// proveText writes it, the conditions not made again. The terms of `program`
// must lie below any mark the caller releases to while the result lives.
RunResult proveConditions(const ProgramConditions& program, RunHost& host, Prover& prover,
                          const RunOptions& options = {});

// Passes on what is written, starting it on a line of its own: a line end
// before the first text. The run's generator writes through one after its
// "Generating verification conditions...".
class OwnLineSink : public Sink {
  public:
    explicit OwnLineSink(Sink& to) : to_(to) {}
    void write(std::string_view text) override;
    void beep() override { to_.beep(); }

  private:
    Sink& to_;
    bool started_ = false;
};

// The host of `kora prove`: the session log is `log`, the screen copies are
// dropped, screen-only texts and messages go to `console`; the trace never
// waits, no key is ever waiting, and no End is pressed.
class BatchHost : public RunHost {
  public:
    BatchHost(Sink& log, Sink& console, bool trace) : log_(log), console_(console), trace_(trace) {}
    Sink& screen() override { return drop_; }
    void writeScreenOnly(std::string_view text) override { console_.write(text); }
    Sink& messages() override { return console_; }
    Sink* sessionLog() override { return &log_; }
    Sink* axiomsLog() override { return nullptr; }
    bool trace() override { return trace_; }
    bool awaitOutputKey() override { return true; }
    void clearWindow() override {}
    int pollKey() override { return -1; }
    int readChar() override { return ' '; }
    void reductionCut(int number, long steps, StopReason why) override;

  private:
    Sink& log_;
    Sink& console_;
    NullSink drop_;
    bool trace_;
};

} // namespace kora
