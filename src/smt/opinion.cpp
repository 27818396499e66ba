#include "smt/opinion.h"

#include <optional>

namespace kora::smt {

namespace {

// The counterexample text when the model makes f false under the evaluator of
// terms in `arith`; nothing otherwise (no model, or the evaluator disagrees).
std::optional<std::string> confirmed(T f, const SolverResult& r, Arith arith) {
    if (!r.model) return {};
    Reads reads;
    auto value = evalFormula(f, *r.model, arith, &reads);
    if (!value || *value) return {};
    return formatCounterexample(*r.model, reads);
}

Opinion unknown(const char* stage, const std::string& reason) {
    return Opinion{Verdict::Unknown, {}, stage + reason};
}

std::string why(const SolverResult& r) {
    if (r.reason == "timeout" || r.reason == "canceled") return "no answer within the time limit";
    if (r.reason.empty()) return "the solver gave no answer";
    return r.reason;
}

const char kUnbounded[] = "unbounded integers: ";
const char kBits16[] = "valid for unbounded integers; 16-bit arithmetic: ";
const char kUnconfirmed[] = "the solver's counterexample was not confirmed";

} // namespace

const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::Proved: return "proved";
    case Verdict::Valid: return "valid";
    case Verdict::Overflow: return "overflow";
    case Verdict::False: return "false";
    case Verdict::Unknown: return "unknown";
    }
    return "unknown";
}

Opinion secondOpinion(T condition, bool provedByRules, Oracle& oracle) {
    SolverResult math = oracle.check(condition, Arith::Unbounded);
    if (math.answer == Answer::Unknown) return unknown(kUnbounded, why(math));
    if (math.answer == Answer::Invalid) {
        auto cex = confirmed(condition, math, Arith::Unbounded);
        if (!cex) return unknown(kUnbounded, kUnconfirmed);
        return Opinion{Verdict::False, *cex, {}};
    }
    SolverResult bits = oracle.check(condition, Arith::Bits16);
    if (bits.answer == Answer::Unknown) return unknown(kBits16, why(bits));
    if (bits.answer == Answer::Invalid) {
        auto cex = confirmed(condition, bits, Arith::Bits16);
        if (!cex) return unknown(kBits16, kUnconfirmed);
        return Opinion{Verdict::Overflow, *cex, {}};
    }
    return Opinion{provedByRules ? Verdict::Proved : Verdict::Valid, {}, {}};
}

} // namespace kora::smt
