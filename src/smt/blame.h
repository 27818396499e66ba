#pragma once
// What is at fault in a condition that the second opinion finds false: which
// conjuncts of its goal fail, which state the counterexample describes, and
// whether a real run of the program fails ("the program is wrong") or none
// does ("the annotation may be too weak").

#include <atomic>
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
    RunState initial;       // the values given; every other name starts at 0
    std::string annotation; // the failing annotation (or conjunct), as written
    int line = 0, column = 0;
    std::string message; // the interpreter's words
    RunState state;      // where it failed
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
    ProgramRuns(Term prog, std::string_view text, const SourceMap& where);

    Term prog() const { return prog_; }
    std::string_view text() const { return text_; }
    const SourceMap& where() const { return where_; }

    // A failing run from these initial values, if that run fails.
    std::optional<FailingRun> runFrom(const RunState& initial);
    // The first failing run among small initial values that satisfy the
    // precondition, near `hint` (the counterexample's values) first.
    std::optional<FailingRun> search(const RunState& hint);
    // Whether a run tried reached, at the start of an iteration of the loop at
    // `loop`, a state that agrees with `values` on every integer it names.
    bool reached(int32_t loop, const RunState& values) const;
    // Runs tried, and how many of them satisfied the precondition.
    int tried() const { return tried_; }
    int admitted() const { return admitted_; }
    // Of those, the runs that could not go on, and why the last one stopped.
    int stopped() const { return stopped_; }
    const std::string& stop() const { return stop_; }

    // Once set, the search tries no further run.
    const std::atomic<bool>* cancel = nullptr;

  private:
    std::optional<FailingRun> attempt(const RunState& initial);

    Term prog_;
    std::string_view text_;
    const SourceMap& where_;
    RunState starting_;
    bool searched_ = false;
    std::optional<FailingRun> found_;
    int tried_ = 0, admitted_ = 0, stopped_ = 0;
    std::string stop_;
    std::vector<std::pair<int32_t, RunState>> iterations_; // states seen at iteration starts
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

} // namespace kora::smt

namespace kora::smt {

// The origin in words, as the generator's origins read (vcgen/hoare.h).
using kora::originWords;

// The JSON members of an origin and of a blame (without the braces around them):
// "role": ..., "line": ..., "column": ..., "path": [...], "goal": {...}, and
// "failing": [...], "state": ..., "run": {...} or null.
std::string originJson(const Origin& origin, const SourceMap& where);
std::string blameJson(const Blame* blame, const Origin& origin);

} // namespace kora::smt
