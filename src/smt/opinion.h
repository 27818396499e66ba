#pragma once
// The second opinion on one condition: valid or not, decided for unbounded
// integers first and then checked in the system's own 16-bit arithmetic, with a
// counterexample only when the evaluator of terms has confirmed it.

#include <algorithm>
#include <string>
#include <vector>

#include "smt/translate.h"
#include "terms/term.h"

namespace kora::smt {

enum class Verdict : uint8_t {
    Proved,   // the rules proved it, and it is valid in both arithmetics
    Valid,    // the rules did not prove it, but it is valid in both
    Overflow, // valid for unbounded integers, false in 16-bit arithmetic
    False,    // false for unbounded integers
    Unknown,  // no answer in the time limit, or no confirmed counterexample
};

// "proved", "valid", "overflow", "false", "unknown".
const char* verdictName(Verdict v);

struct Opinion {
    Verdict verdict = Verdict::Unknown;
    std::string counterexample; // Overflow and False: confirmed; empty otherwise
    std::string reason;         // Unknown: why there is no answer, for the student
    // The functions and predicates whose values the counterexample chose (the
    // solver knows nothing of them beyond the condition), in name order.
    std::vector<std::string> chosen;
};

// Asks whether a formula is valid in one arithmetic. Z3 in normal use; tests
// put in solvers of their own (one that proposes a wrong model, say).
class Oracle {
  public:
    virtual ~Oracle() = default;
    virtual SolverResult check(Term f, Arith arith) = 0;
    // A formula valid for unbounded integers that this says true of is valid
    // in 16-bit arithmetic too (see agreesIn16Bits).
    virtual bool agreesIn16Bits(Term) { return false; }
};

class Z3Oracle : public Oracle {
  public:
    explicit Z3Oracle(unsigned timeoutMs = 2000) : timeoutMs_(timeoutMs) {}
    SolverResult check(Term f, Arith arith) override { return checkValidity(f, arith, timeoutMs_); }
    // A quarter of the time limit: when it fails, the bit-vector query follows.
    bool agreesIn16Bits(Term f) override {
        return smt::agreesIn16Bits(f, std::max(timeoutMs_ / 4, 50u));
    }

  private:
    unsigned timeoutMs_;
};

Opinion secondOpinion(Term condition, bool provedByRules, Oracle& oracle);

} // namespace kora::smt
