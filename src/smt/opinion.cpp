#include "smt/opinion.h"

#include <optional>
#include <set>
#include <string_view>

namespace kora::smt {

namespace {

// The opinion `v` with its counterexample when the model makes f false under the
// evaluator of terms in `arith`; nothing otherwise (no model, or the evaluator
// disagrees).
std::optional<Opinion> confirmed(Term f, const SolverResult& r, Arith arith, Verdict v) {
    if (!r.model) return {};
    Reads reads;
    auto value = evalFormula(f, *r.model, arith, &reads);
    if (!value || *value) return {};
    Opinion o{v, formatCounterexample(*r.model, reads), {}, {}};
    std::set<std::string, bool (*)(std::string_view, std::string_view)> names(nameLess);
    for (const auto& [key, args] : reads.funcs)
        names.insert(symText(key.first));
    for (const auto& [key, args] : reads.preds)
        names.insert(symText(key.first));
    o.chosen.assign(names.begin(), names.end());
    return o;
}

Opinion unknown(const char* stage, const std::string& reason) {
    return Opinion{Verdict::Unknown, {}, stage + reason, {}};
}

std::string why(const SolverResult& r) {
    if (r.reason == "timeout" || r.reason == "canceled" || r.reason == "interrupted")
        return "no answer within the time limit";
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

Opinion secondOpinion(Term condition, bool provedByRules, Oracle& oracle) {
    SolverResult math = oracle.check(condition, Arith::Unbounded);
    if (math.answer == Answer::Unknown) return unknown(kUnbounded, why(math));
    if (math.answer == Answer::Invalid) {
        auto o = confirmed(condition, math, Arith::Unbounded, Verdict::False);
        if (!o) return unknown(kUnbounded, kUnconfirmed);
        return *o;
    }
    if (oracle.agreesIn16Bits(condition))
        return Opinion{provedByRules ? Verdict::Proved : Verdict::Valid, {}, {}, {}};
    SolverResult bits = oracle.check(condition, Arith::Bits16);
    if (bits.answer == Answer::Unknown) return unknown(kBits16, why(bits));
    if (bits.answer == Answer::Invalid) {
        auto o = confirmed(condition, bits, Arith::Bits16, Verdict::Overflow);
        if (!o) return unknown(kBits16, kUnconfirmed);
        return *o;
    }
    return Opinion{provedByRules ? Verdict::Proved : Verdict::Valid, {}, {}, {}};
}

} // namespace kora::smt
