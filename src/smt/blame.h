#pragma once
// What is at fault in a condition that the second opinion finds false: which
// conjuncts of its goal fail, which state the counterexample describes, and
// whether a real run of the program fails ("the program is wrong") or none
// does ("the annotation may be too weak").

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/interpreter.h"
#include "frontend/parser.h"
#include "smt/opinion.h"
#include "vcgen/hoare.h"

namespace kora::smt {

// A conjunct of the goal assertion that is false under the counterexample, as
// written and where it stands.
struct FailingPart {
    std::string text;
    int line = 0, column = 0;
    int32_t at = -1; // the byte offset in the text
};

// A run of the program that fails an annotation.
struct FailingRun {
    // The values given, of the names the run reads before it assigns them;
    // every other name starts at 0, all 0 or empty.
    RunState initial;
    std::string annotation; // the failing annotation (or conjunct), as written
    int line = 0, column = 0;
    std::string message; // the interpreter's words
    RunState state;      // where it failed
    int32_t at = -1;     // the failing conjunct's offset in the text
    ExecCheck check = ExecCheck::None;
};

struct Blame {
    std::vector<FailingPart> failing;
    std::optional<FailingRun> run;
    // When no run fails: why the annotation may be too weak, in words.
    std::string weak;
};

// The program the conditions come from, and the runs of it tried so far: the
// search for a failing run is made once per program and shared by its
// conditions.
class ProgramRuns {
  public:
    // The runs are made in `arithmetic`.
    ProgramRuns(Term prog, std::string_view text, const SourceMap& where,
                Arithmetic arithmetic = Arithmetic::Bits16);

    Term prog() const { return prog_; }
    std::string_view text() const { return text_; }
    const SourceMap& where() const { return where_; }

    // A failing run from these initial values, if that run fails.
    std::optional<FailingRun> runFrom(const RunState& initial);
    // The first failing run among small initial values that satisfy the
    // precondition, near `hint` (the counterexample's values) first.
    std::optional<FailingRun> search(const RunState& hint);
    // The same search for a run that fails at the goal of the condition with
    // origin `origin`: from the hint itself first, then among the runs tried
    // for the other conditions, then further ones.
    std::optional<FailingRun> search(const RunState& hint, const Origin& origin);
    // Whether the budget that all conditions of the program share ran out
    // before the search had tried all it would.
    bool spent() const { return spent_; }
    // Whether a run tried reached, at the start of an iteration of the loop at
    // `loop`, a state that agrees with `values` on every integer it names.
    bool reached(int32_t loop, const RunState& values) const;
    // Runs tried, and how many of them satisfied the precondition.
    int tried() const { return tried_; }
    int admitted() const { return admitted_; }
    // Of those, the runs that could not go on, and why the last one stopped.
    int stopped() const { return stopped_; }
    const std::string& stop() const { return stop_; }
    // Of those, the runs that failed an annotation (anywhere).
    int failed() const { return failed_; }

    Arithmetic arithmetic() const { return arithmetic_; }

    // Once set, the search tries no further run, and the one under way stops.
    const std::atomic<bool>* cancel = nullptr;

  private:
    struct Tried {
        std::pair<uint64_t, uint64_t> key; // the initial state's text, hashed twice
        std::optional<FailingRun> failing;
    };
    // The run from these values (cached: each initial state runs once).
    const Tried* attempt(const RunState& initial);
    // The n-th initial state of the search, or nothing past its end.
    std::optional<RunState> candidate(size_t n);
    bool budgetLeft();

    Term prog_;
    std::string_view text_;
    const SourceMap& where_;
    Arithmetic arithmetic_;
    RunState starting_;
    std::vector<Tried> tried_runs_;
    // The search's candidates: each integer name's values, drawn at random.
    bool chosen_ = false;
    std::vector<std::pair<Symbol, std::vector<int64_t>>> choices_;
    RunState hint_;
    std::vector<RunState> candidates_;
    int tried_ = 0, admitted_ = 0, stopped_ = 0, failed_ = 0;
    long work_ = 0;
    bool spent_ = false;
    std::optional<std::chrono::steady_clock::time_point> started_; // at the first run
    std::string stop_;
    // The integers of the states seen at the start of iterations, per loop,
    // in the order of intNames_.
    std::vector<Symbol> intNames_;
    std::vector<std::pair<int32_t, std::vector<int64_t>>> iterations_;
    size_t iterationCells_ = 0;
};

// The blame of condition `condition` with origin `origin`, which the second
// opinion found false or overflowing as `opinion` says.
Blame blameCondition(ProgramRuns& runs, Term condition, const Origin& origin,
                     const Opinion& opinion);

// "x = 0, y = 0": the integers and the arrays with elements of a run's initial
// values, the rest being 0.
std::string formatInitial(const RunState& initial);

// "a run from x = 1, y = 3 fails at line 7: the postcondition m > y does not hold
// at the end (m = 3, x = 1, y = 3)".
std::string describeRun(const FailingRun& run);

// The `kora run` command line that replays the run of the program in `file`:
// "kora run max.ver x=1 y=3", each word quoted for a POSIX shell where it must be.
std::string runCommand(const FailingRun& run, std::string_view file,
                       Arithmetic arithmetic = Arithmetic::Bits16);

// A value as `kora run` takes it: "3", "[3, 1]" as "[3,1]", an array as
// "[others:1,2:5]".
std::string runArgument(const RunValue& v);

} // namespace kora::smt

namespace kora::smt {

// The origin in words, as the generator's origins read (vcgen/hoare.h).
using kora::originWords;

// The JSON members of an origin and of a blame (without the braces around them):
// "role": ..., "line": ..., "column": ..., "path": [...], "goal": {...}, and
// "failing": [...], "state": ..., "run": {...} or null.
std::string originJson(const Origin& origin, const SourceMap& where);
// `file` and `arithmetic` give the run's "command"; without `command` (a run
// whose initial values are left out) it is null.
std::string blameJson(const Blame* blame, const Origin& origin, std::string_view file = "FILE",
                      Arithmetic arithmetic = Arithmetic::Bits16, bool command = true);

} // namespace kora::smt
