#include "smt/opinion.h"

#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "prover/display.h"

namespace kora::smt {

namespace {

const char kUnconfirmed[] = "the solver's counterexample was not confirmed";

// The variant's value before an iteration, left in a condition that starts
// after an inner loop or an intermediate assertion.
bool hasPlaceholder(Term t) {
    // Each node once: a condition shares its parts, and walking it as a tree
    // can take 2^n visits for n nodes.
    std::unordered_set<Term> seen;
    std::vector<Term> todo{t};
    while (!todo.empty()) {
        Term u = todo.back();
        todo.pop_back();
        if (!seen.insert(u).second) continue;
        if (u->is(ExprTag::Id) && symText(u->sym) == "_") return true;
        for (int i = 0; i < u->arity; ++i)
            if (u->arg(i)) todo.push_back(u->arg(i));
    }
    return false;
}

// A model that the evaluator finds false in the arithmetic asked (in 16-bit
// arithmetic with every value it reads in range), with what the evaluation read.
struct Refutation {
    Interpretation in;
    Reads reads;
};

std::optional<Refutation> refutes(Term f, const SolverResult& r, Arith arith) {
    if (r.answer != Answer::Invalid || !r.model) return {};
    Refutation out{*r.model, {}};
    if (evalFormula(f, out.in, arith, &out.reads) != false) return {};
    if (arith == Arith::Bits16 && !inRange16(out.in, out.reads)) return {};
    return out;
}

// The solver's first model of an invalid condition, asked for again when the
// answer came without one (see Query::answerOnly) and no smaller one was found.
SolverResult firstModel(Term f, Oracle& oracle, Query q) {
    q.answerOnly = false;
    return oracle.check(f, q);
}

bool falseUnbounded(Term f, const Interpretation& in) {
    return evalFormula(f, in, Arith::Unbounded) == false;
}

// The operations of f whose exact result leaves -32768 .. 32767 under `in`,
// innermost first, up to `most` of them: "n-i = 65535 wraps to -1". Each node
// is visited and evaluated once.
struct Wrapping {
    Wrapping(const Interpretation& in, size_t most) : values(in, Arith::Bits16), most(most) {}

    void walk(Term t) {
        if (found.size() >= most || !seen.insert(t).second) return;
        for (int i = 0; i < t->arity; ++i)
            if (t->arg(i)) walk(t->arg(i));
        if (found.size() < most && t->sort == Sort::Expr) check(t);
    }

    void check(Term t) {
        auto tag = static_cast<ExprTag>(t->tag);
        if (tag != ExprTag::Sum && tag != ExprTag::Diff && tag != ExprTag::Prod &&
            tag != ExprTag::Neg && tag != ExprTag::Quot)
            return;
        auto a = values.expr(t->arg(0));
        if (!a || a->kind != Kind::Int) return;
        int64_t m = a->num, n = 0;
        if (tag != ExprTag::Neg) {
            auto b = values.expr(t->arg(1));
            if (!b || b->kind != Kind::Int) return;
            n = b->num;
        }
        int64_t exact = 0;
        switch (tag) {
        case ExprTag::Sum: exact = m + n; break;
        case ExprTag::Diff: exact = m - n; break;
        case ExprTag::Prod: exact = m * n; break;
        case ExprTag::Neg: exact = -m; break;
        default:
            if (n == 0) return;
            exact = m / n;
            break;
        }
        if (exact == wrap16(exact)) return;
        found.push_back({t, exact});
    }

    Evaluation values;
    size_t most;
    std::unordered_set<Term> seen;
    std::vector<std::pair<Term, int64_t>> found;
};

// An operation's text in a note, cut where a note's line would be lost in it:
// a long sum's inner sums are as long as the sum.
std::string operationText(Term t) {
    constexpr size_t kMost = 200;
    std::string text = exprText(1, t);
    if (text.size() <= kMost) return text;
    return text.substr(0, kMost) + "... (" + std::to_string(text.size()) + " characters)";
}

std::string wraps(Term f, const Interpretation& in) {
    Wrapping w(in, 3);
    w.walk(f);
    std::string out;
    for (size_t i = 0; i < w.found.size(); ++i) {
        auto [t, exact] = w.found[i];
        out += (i ? ", " : "") + operationText(t) + " = " + std::to_string(exact) + " wraps to " +
               std::to_string(wrap16(exact));
    }
    return out;
}

// The refutation with the names f leaves open given the program's kinds (see
// secondOpinion); as it was when there are none to give, or when the values
// made so no longer refute f.
Refutation rekinded(Term f, const Refutation& r, Arith arith, const ProgramKinds* kinds) {
    if (!kinds) return r;
    KindInference own;
    own.formula(f);
    if (!own.ok()) return r;
    Refutation out{r.in, {}};
    bool changed = false;
    auto give = [&](std::map<Symbol, Value>& values, const std::vector<Symbol>& names) {
        for (Symbol s : names) {
            auto k = kinds->find(s);
            auto v = values.find(s);
            if (k == kinds->end() || v == values.end() || v->second.kind != Kind::Int) continue;
            int64_t n = v->second.num;
            if (k->second == NameKind::Seq)
                v->second = n == 0 ? Value::sequence({}) : Value::sequence({n});
            else if (k->second == NameKind::Array)
                v->second = Value::array(n);
            else
                continue;
            changed = true;
        }
    };
    auto [ids, consts] = own.openNames();
    give(out.in.ids, ids);
    give(out.in.consts, consts);
    if (!changed || evalFormula(f, out.in, arith, &out.reads) != false) return r;
    return out;
}

Opinion refuted(Verdict v, Term f, const Refutation& given, Arith arith,
                const ProgramKinds* kinds) {
    Refutation r = rekinded(f, given, arith, kinds);
    Opinion o;
    o.verdict = v;
    o.counterexample = formatCounterexample(r.in, r.reads);
    o.model = modelJson(r.in, r.reads);
    if (arith == Arith::Bits16) o.note = wraps(f, r.in);
    std::set<std::string, bool (*)(std::string_view, std::string_view)> names(nameLess);
    for (const auto& [key, args] : r.reads.funcs)
        names.insert(symText(key.first));
    for (const auto& [key, args] : r.reads.preds)
        names.insert(symText(key.first));
    o.chosen.assign(names.begin(), names.end());
    o.values = r.in;
    o.reads = r.reads;
    return o;
}

Opinion unknown(const std::string& reason) {
    Opinion o;
    o.reason = reason.empty() ? "the solver gave no answer" : reason;
    return o;
}

// A condition valid in 16-bit arithmetic that fails for unbounded integers
// with values in range holds only because some operation wraps.
std::string wrapNote(Term f, Oracle& oracle, const ProgramKinds* kinds) {
    if (oracle.agreesIn16Bits(f)) return {};
    Query q;
    q.arith = Arith::Unbounded;
    q.inRange = true;
    q.minimise = true;
    SolverResult r = oracle.check(f, q);
    auto u = refutes(f, r, Arith::Unbounded);
    if (!u || evalFormula(f, u->in, Arith::Bits16) != true) return {};
    std::string ops = wraps(f, u->in);
    if (ops.empty()) return {};
    Refutation shown = rekinded(f, *u, Arith::Unbounded, kinds);
    std::string values = formatCounterexample(shown.in, shown.reads);
    return "it holds only because arithmetic wraps around: " +
           (values.empty() ? ops : "with " + values + ", " + ops);
}

} // namespace

ProgramKinds programKinds(Term prog) {
    if (!prog) return {};
    KindInference kinds;
    kinds.program(prog);
    if (!kinds.ok()) return {};
    return kinds.names();
}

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

std::string placeholderReason(const std::string& through) {
    return "the variant's value before the iteration is not known here, so termination cannot "
           "be checked through " +
           (through.empty() ? std::string("the inner loop or the intermediate assertion")
                            : through);
}

Opinion withRules(Opinion o, bool provedByRules) {
    if (provedByRules && o.verdict == Verdict::Valid) o.verdict = Verdict::Proved;
    return o;
}

// Over unbounded integers: valid, false with the smallest counterexample the
// solver finds (the first one when it finds none smaller), or unknown.
Opinion unboundedOpinion(Term condition, bool provedByRules, Oracle& oracle,
                         const ProgramKinds* kinds) {
    Query exact;
    exact.arith = Arith::Unbounded;
    exact.answerOnly = true;
    SolverResult r = oracle.check(condition, exact);
    if (r.answer == Answer::Valid) {
        Opinion o;
        o.verdict = provedByRules ? Verdict::Proved : Verdict::Valid;
        return o;
    }
    if (hasPlaceholder(condition)) {
        Opinion o = unknown(placeholderReason());
        o.placeholder = true;
        return o;
    }
    if (r.answer == Answer::Unknown) return unknown(r.reason);
    std::optional<Refutation> m;
    if (r.model && !(m = refutes(condition, r, Arith::Unbounded))) return unknown(kUnconfirmed);
    Query small = exact;
    small.answerOnly = false;
    small.minimise = true;
    small.refutable = true;
    if (auto s = refutes(condition, oracle.check(condition, small), Arith::Unbounded)) m = s;
    if (!m) {
        SolverResult first = firstModel(condition, oracle, exact);
        if (first.answer == Answer::Unknown) return unknown(first.reason);
        if (!(m = refutes(condition, first, Arith::Unbounded))) return unknown(kUnconfirmed);
    }
    return refuted(Verdict::False, condition, *m, Arith::Unbounded, kinds);
}

Opinion secondOpinion(Term condition, bool provedByRules, Oracle& oracle, Arith arith,
                      const ProgramKinds* kinds) {
    if (arith == Arith::Unbounded) return unboundedOpinion(condition, provedByRules, oracle, kinds);
    // The first answer decides; its model is made small only when it is the
    // one shown (an overflow), since a false condition shows another.
    Query bits;
    bits.answerOnly = true;
    SolverResult r = oracle.check(condition, bits);
    if (r.answer == Answer::Valid) {
        Opinion o;
        o.verdict = provedByRules ? Verdict::Proved : Verdict::Valid;
        o.note = wrapNote(condition, oracle, kinds);
        return o;
    }
    // Any value of the placeholder refutes the condition; that says nothing.
    if (hasPlaceholder(condition)) {
        Opinion o = unknown(placeholderReason());
        o.placeholder = true;
        return o;
    }
    if (r.answer == Answer::Unknown) return unknown(r.reason);
    std::optional<Refutation> m;
    if (r.model && !(m = refutes(condition, r, Arith::Bits16))) return unknown(kUnconfirmed);
    bits.answerOnly = false;
    // False when some counterexample computes every result exactly: then it
    // fails for unbounded integers too.
    Query exact = bits;
    exact.noWrap = true;
    exact.minimise = true;
    auto e = refutes(condition, oracle.check(condition, exact), Arith::Bits16);
    if (e && falseUnbounded(condition, e->in))
        return refuted(Verdict::False, condition, *e, Arith::Bits16, kinds);
    Query small = bits;
    small.minimise = true;
    small.refutable = true;
    auto s = refutes(condition, oracle.check(condition, small), Arith::Bits16);
    if (s) m = s;
    if (!m) {
        SolverResult first = firstModel(condition, oracle, bits);
        if (first.answer == Answer::Unknown) return unknown(first.reason);
        if (!(m = refutes(condition, first, Arith::Bits16))) return unknown(kUnconfirmed);
    }
    if (falseUnbounded(condition, m->in))
        return refuted(Verdict::False, condition, *m, Arith::Bits16, kinds);
    return refuted(Verdict::Overflow, condition, *m, Arith::Bits16, kinds);
}

} // namespace kora::smt
