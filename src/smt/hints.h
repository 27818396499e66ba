#pragma once
// Hints for the conditions the second opinion finds false, overflowing or
// undecided: small changes to the program's own annotations and guards, each
// shown only after the solver has checked the changed program, and where none
// checks, which annotation to strengthen in words.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terms/arithmetic.h"

namespace kora::smt {

// An edit that only inserts: `insert` goes before the character at the 1-based
// line and byte column.
struct HintEdit {
    int line = 0, column = 0;
    std::string insert;
};

struct Hint {
    // "adding 0 <= i to the invariant at line 6 makes conditions 3 and 6 hold"
    std::string text;
    // The insertion that makes the change, when it is one; nothing when the
    // change replaces a text (a guard, a variant) or says in words what to do.
    std::optional<HintEdit> edit;
};

// At most this many hints per condition, most specific first.
constexpr size_t kMaxHints = 3;

struct ExplainRun;
class Oracle;

struct HintOptions {
    Arithmetic arithmetic = Arithmetic::Bits16; // what "holds" means in the changed program
    unsigned timeoutMs = 1000;                  // per query of a changed condition
    unsigned threads = 0;                       // 0: one per core, at most four
    size_t maxCandidates = 24;                  // changed programs checked, at most
};

// Gives each condition of `run` (made from `text`, whose parsed program and
// places the run holds) that is not proved and valid its hints. The changed
// programs' conditions are asked of `oracle` in one batch; a condition that a
// change leaves as it was keeps its verdict.
void addHints(ExplainRun& run, std::string_view text, Oracle& oracle, const HintOptions& opts);

// The hints as the JSON array of a condition's opinion.
std::string hintsJson(const std::vector<Hint>& hints);

} // namespace kora::smt
