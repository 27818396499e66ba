#pragma once
// The solver's side of the second opinion: a formula term asked of Z3 as "is it
// valid?", in unbounded integers or in 16-bit bit-vectors.
//
// Unbounded: `quot` truncates toward zero and `mod` has the sign of the dividend,
// both built from Z3's integer division. 16-bit: wrap-around sum, difference and
// product, signed truncating division (bvsdiv) and remainder (bvsrem), signed
// comparisons. In both, a quotient or remainder by zero is an uninterpreted
// function of the dividend, so nothing is claimed about it; a model then says
// what it took, and the evaluator of terms (evaluate.h) uses the same tables.
//
// Variables and constants are free; arrays are Z3 arrays with `update` as store;
// `funcall` and `predcall` are uninterpreted per name and arity; Null, enQ,
// length and Prefix are Z3 sequences. Each name's kind (integer, array or
// sequence) is inferred from its uses; a condition whose uses disagree (an
// array compared with a number) is not translated.

#include <atomic>
#include <optional>
#include <string>

#include "smt/evaluate.h"
#include "terms/term.h"

namespace kora::smt {

enum class Answer : uint8_t { Valid, Invalid, Unknown };

// The reason of an unknown answer when the time limit ran out.
inline constexpr const char* kNoAnswerInTime = "no answer within the time limit";

struct SolverResult {
    Answer answer = Answer::Unknown;
    // Invalid: the solver's model read back as an interpretation of every name
    // the formula uses; nothing when it could not be read.
    std::optional<Interpretation> model;
    // Why the answer is Unknown, in words for the student (never the solver's text).
    std::string reason;
};

// One question to the solver: is f valid, in this arithmetic, over these
// interpretations?
struct Query {
    Arith arith = Arith::Bits16;
    unsigned timeoutMs = 2000;
    // 16-bit: only interpretations under which no operation that the value
    // depends on wraps around (so the value is the unbounded one too).
    bool noWrap = false;
    // Unbounded: only interpretations whose integer names, elements and
    // function values lie in -32768 .. 32767, as a program's values do.
    bool inRange = false;
    // Invalid: the smallest model (the least sum of absolute values of the
    // names, elements and function values; of those, each name in name order
    // as near 0 as the ones before allow), within a second time limit of the
    // same length; another model when none is found in time.
    bool minimise = false;
    // With minimise: an earlier query found that f is not valid, so only the
    // smallest model is looked for; the answer is unknown when none is found.
    bool refutable = false;
    // Only the answer is wanted: an invalid one may come without a model.
    bool answerOnly = false;
    // SMT-LIB assertions over the condition's variables added to the query:
    // tests use them to make the solver answer with a model of a given form.
    std::string extra;
    // Once set, the query stops as at its time limit.
    const std::atomic<bool>* cancel = nullptr;
};

// Asks Z3 whether not(f) is satisfiable, within the query's time limit:
// simplification and equation solving first, then the general solver for a
// few conflicts (most questions end there), then in 16-bit arithmetic
// bit-blasting to a SAT solver when the formula is plain bit-vectors (after
// Ackermann's reduction of the functions), and the general solver otherwise.
// A small condition's smallest model is found by bounds on the general solver,
// a larger one's by the optimizer.
SolverResult checkValidity(Term f, const Query& q);
SolverResult checkValidity(Term f, Arith arith, unsigned timeoutMs);

// Does f mean the same in 16-bit arithmetic as for unbounded integers, under
// every interpretation? True when no integer subterm that f's value depends on
// can leave -32768 .. 32767 while the names' values lie inside it; then a
// formula valid for unbounded integers is valid in 16-bit arithmetic too,
// without the (often much harder) bit-vector query. False when that is not
// shown within timeoutMs.
bool agreesIn16Bits(Term f, unsigned timeoutMs, const std::atomic<bool>* cancel = nullptr);

// While one lives, the solver context of a thread that ends is kept for a
// thread that starts after it (a context and its first check cost some 20 ms
// and 26 MB: the askers of the opinions hand theirs to the checks of the
// hints); when the last one ends, the contexts kept are freed.
class ContextShelf {
  public:
    ContextShelf();
    ~ContextShelf();
    ContextShelf(const ContextShelf&) = delete;
    ContextShelf& operator=(const ContextShelf&) = delete;
};

// The query in SMT-LIB text, or nothing when f cannot be translated; for tests
// and for looking at what the solver is asked.
std::optional<std::string> smtText(Term f, Arith arith);

} // namespace kora::smt
