#pragma once
// The second opinion on one condition, in the arithmetic its program means. In
// the system's own 16-bit arithmetic (the default): decided in 16-bit
// arithmetic, a counterexample classed by evaluating it again over unbounded
// integers. Over unbounded integers: decided over mathematical integers, with no
// overflow verdict and no note on wrap-around. Either way a counterexample is
// shown only when the evaluator of terms has confirmed it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "smt/translate.h"
#include "terms/arithmetic.h"
#include "terms/kinds.h"
#include "terms/term.h"

namespace kora::smt {

enum class Verdict : uint8_t {
    Proved,   // the rules proved it, and it holds in the program's arithmetic
    Valid,    // the rules did not prove it, but it holds
    Overflow, // 16-bit arithmetic: it fails, but only through wrap-around: the
              // same values make it true for unbounded integers
    False,    // it fails, for unbounded integers too
    Unknown,  // no answer in the time limit, or it cannot be decided
};

// "proved", "valid", "overflow", "false", "unknown".
const char* verdictName(Verdict v);

struct Opinion {
    Verdict verdict = Verdict::Unknown;
    // Overflow and False: the confirmed counterexample, "" when the condition
    // reads no value at all; its values as a JSON object in `model`.
    std::string counterexample;
    std::string model;
    // Overflow: the operations that wrap; proved or valid: that it holds only
    // because arithmetic wraps, when it does.
    std::string note;
    std::string reason; // Unknown: why there is no answer, for the student
    // Unknown because the condition keeps the variant's value before the
    // iteration (`_`), which no counterexample can give a meaning.
    bool placeholder = false;
    // The functions and predicates whose values the counterexample chose (the
    // solver knows nothing of them beyond the condition), in name order.
    std::vector<std::string> chosen;
    // Overflow and False: the confirmed counterexample as the evaluator read it.
    Interpretation values;
    Reads reads;
};

// Answers the solver queries. Z3 in normal use; tests put in solvers of their
// own (one that proposes a wrong model, say).
class Oracle {
  public:
    virtual ~Oracle() = default;
    // The query's time limit is the oracle's to set.
    virtual SolverResult check(Term f, const Query& q) = 0;
    // A formula this says true of means the same in 16-bit arithmetic as for
    // unbounded integers (see agreesIn16Bits).
    virtual bool agreesIn16Bits(Term) { return false; }
};

class Z3Oracle : public Oracle {
  public:
    // Once `cancel` is set, the question being asked stops at once and answers
    // unknown.
    explicit Z3Oracle(unsigned timeoutMs = 2000, const std::atomic<bool>* cancel = nullptr)
        : timeoutMs_(timeoutMs), cancel_(cancel) {}
    // Whether a valid condition holds only through wrap-around is a note, not
    // the verdict: its queries get a quarter of the time limit, and no more
    // than a few times what the condition's own query took on this thread.
    SolverResult check(Term f, const Query& q) override {
        Query limited = q;
        limited.timeoutMs = q.inRange ? noteLimit() : timeoutMs_;
        limited.cancel = cancel_;
        if (q.inRange) return checkValidity(f, limited);
        auto start = std::chrono::steady_clock::now();
        SolverResult r = checkValidity(f, limited);
        lastMs() = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
        return r;
    }
    bool agreesIn16Bits(Term f) override { return smt::agreesIn16Bits(f, noteLimit(), cancel_); }

  private:
    unsigned quarter() const { return std::max(timeoutMs_ / 4, 50u); }
    // Eight times the last query's time, 100 ms at least, at most a quarter.
    unsigned noteLimit() const { return std::min(quarter(), std::max(100u, 8 * lastMs())); }
    static unsigned& lastMs() {
        thread_local unsigned ms = 0;
        return ms;
    }
    unsigned timeoutMs_;
    const std::atomic<bool>* cancel_;
};

// The solver's and the evaluator's arithmetic for a program's setting.
inline Arith arithOf(Arithmetic a) {
    return a == Arithmetic::Unbounded ? Arith::Unbounded : Arith::Bits16;
}

// The kind the whole program gives each of its names.
using ProgramKinds = std::map<Symbol, NameKind>;

// The kinds of a program's names (a mkprog); none without a program, or when
// its uses disagree.
ProgramKinds programKinds(Term prog);

// With `kinds`, a name the condition leaves open (only compared with names as
// open) takes the program's kind in the counterexample: the condition means
// the same for every kind of them, and the solver is asked about integers,
// which it decides without quantifiers. Value 0 stands for the empty sequence
// and v for the sequence [v]; for an array, v for the array of v everywhere.
Opinion secondOpinion(Term condition, bool provedByRules, Oracle& oracle,
                      Arith arith = Arith::Bits16, const ProgramKinds* kinds = nullptr);

// An opinion asked as if the rules had not proved the condition, once they
// have: valid becomes proved.
Opinion withRules(Opinion o, bool provedByRules);

// The reason of a placeholder's unknown; `through` names the inner loop or the
// assertion the condition comes through ("the inner loop at line 7"), when known.
std::string placeholderReason(const std::string& through = {});

} // namespace kora::smt
