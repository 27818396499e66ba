#pragma once
// `kora explain` and `kora prove --json` without the terminal: every condition
// of a program reduced by the rules as `kora prove` reduces it, then given a
// second opinion; and the two texts made of the result.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/parser.h"
#include "prover/budget.h"
#include "prover/display.h"
#include "run/prove.h"
#include "smt/blame.h"
#include "smt/hints.h"
#include "smt/opinion.h"
#include "terms/arithmetic.h"
#include "terms/sink.h"
#include "terms/term.h"
#include "vcgen/hoare.h"

namespace kora::smt {

struct ExplainOptions {
    long maxSteps = kDefaultMaxSteps; // the prover's budget per condition
    unsigned timeoutMs = 2000;        // per solver query
    size_t maxText = kDefaultMaxText; // each formula's text is cut after this many characters
    unsigned threads = 0;             // threads asking the solver; 0: one per core, at most four
    Arithmetic arithmetic = Arithmetic::Bits16; // what the conditions and the runs mean
    bool hints = true; // checked hints for the conditions not proved and valid
    const std::atomic<bool>* cancel = nullptr; // once set, no failing run is searched for
};

struct ConditionOpinion {
    int number = 0;
    Term condition = nullptr;
    bool proved = false;      // by the rules
    Term remainder = nullptr; // what the rules left; nullptr when proved
    long steps = 0;           // proof steps the reduction took
    Opinion opinion;
    double seconds = 0; // time the second opinion took
    Origin origin;      // where the condition comes from
    // False or overflow: the failing conjuncts and the search for a failing run.
    std::optional<Blame> blame;
    std::vector<Hint> hints; // at most kMaxHints, each checked
};

struct ExplainRun {
    bool rejected = false; // not parsable, generation failed, or no conditions
    // Why, when no message said it already: "the program cannot be parsed" or
    // "no verification conditions".
    std::string rejection;
    std::vector<ConditionOpinion> conditions;
    Term program = nullptr;                     // the parsed mkprog; null when rejected
    SourceMap where;                            // the places of the program's parts
    double blameSeconds = 0;                    // time the failing conjuncts and runs took
    double hintSeconds = 0;                     // time the hints took
    size_t maxText = kDefaultMaxText;           // the options' bound on each formula's text
    Arithmetic arithmetic = Arithmetic::Bits16; // what the conditions and the runs mean
    // The program's file as a replay command names it (`kora run FILE ...`).
    std::string file = "FILE.ver";
    bool allProved() const;
};

// The run over a program text that passed the syntax check. The front end's
// messages and the budget warnings go to `console`; the report of the rules is
// not written. `oracle` answers the solver queries (Z3 when null), on
// opts.threads threads beside the rules from the moment the conditions are
// generated. Terms in the result live until the caller releases the arena.
ExplainRun explainText(std::string_view text, const ExplainOptions& opts, Sink& console,
                       Oracle* oracle = nullptr);

// The same over `text` parsed and its conditions generated already (by
// programConditions, on a large stack), for a door that reads the program
// before it asks (the grader compares it with the exercise first).
ExplainRun explainConditions(const ProgramConditions& program, std::string_view text,
                             const ExplainOptions& opts, Sink& console, Oracle* oracle = nullptr);

// For every false or overflowing condition of a run over `text` (its parsed
// program): the failing conjuncts, and a failing run of the program or why the
// annotation may be too weak. Once `cancel` is set no further run is tried.
void addBlame(ExplainRun& run, std::string_view text, const std::atomic<bool>* cancel = nullptr);

// The text of `kora explain`: one block per condition and a closing count;
// with `times`, each block also says how long its second opinion took.
std::string explainReport(const ExplainRun& run, bool times = false);

// 0 every condition valid (by the rules or the second opinion), 1 some false
// (also in 16-bit arithmetic), 4 none false but some unknown, 2 rejected.
int explainStatus(const ExplainRun& run);

// The JSON document of `kora prove --json` and `kora explain --json` for
// `file`, ending in a line end.
std::string proveJson(const std::string& file, const ExplainRun& run);

// One condition's object in that document, on one line (`kora grade` lists them too).
std::string conditionJson(const ExplainRun& run, const ConditionOpinion& c);

// `kora explain --diagnostics`: one GNU line per condition whose verdict is not
// "proved", "FILE:LINE:COL: error: condition 3 (WHILE at line 5: the body keeps
// the invariant) is false: i = 0, n = -1"; error for false, warning for overflow
// and unknown, note for valid beyond the rules. The place is the first failing
// conjunct's, else the condition's origin.
std::string explainDiagnostics(const std::string& file, const ExplainRun& run);

// A text of values (a counterexample, a run) cut as formulas are: after
// `maxChars` characters (0: never), at the end of a value where one ends near
// there; valuesWithin then adds the line "\n... [the whole WHAT has N
// characters]".
BoundedText valuesTextWithin(std::string_view text, size_t maxChars);
std::string valuesWithin(std::string_view text, size_t maxChars, std::string_view what);

// "condition 3 (WHILE at line 5: the body keeps the invariant)": a condition
// as the diagnostics name it.
std::string conditionName(const ExplainRun& run, const ConditionOpinion& c);

// A second opinion in the diagnostics' words. Alone (a summary): "proved",
// "valid, beyond the rules", "fails through wrap-around: VALUES",
// "false: VALUES" ("false" when the condition reads no value), "not decided:
// REASON". After a condition's name: "" for proved, " holds, beyond the
// rules", " fails through wrap-around: VALUES", " is false: VALUES",
// " is not decided: REASON".
std::string verdictWords(const Opinion& o, bool afterName);

} // namespace kora::smt
