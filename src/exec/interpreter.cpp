#include "exec/interpreter.h"

#include <algorithm>
#include <set>

#include "frontend/places.h"
#include "prover/display.h"
#include "terms/seqnames.h"

namespace kora {

namespace {

int16_t wrap(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
}

RunValue integer(int32_t n) {
    RunValue v;
    v.num = wrap(n);
    return v;
}

// Why the run cannot go on. A stop can come from deep inside an expression; it
// is thrown there and caught at executeProgram, never passed beyond it.
struct Stop {
    std::string message;
    int32_t at;
};

// An annotation that is false, with what to say of it.
struct Failure {
    ExecEnd end;
    std::string message;
    std::string annotation;
    int32_t at;
};

// The kinds of the names, from how the program uses them.
class Kinds {
  public:
    std::map<Symbol, RunValue::Kind> kinds;

    void prog(Term p) {
        for (int i = 0; i < p->arity; ++i)
            walk(p->arg(i));
    }

  private:
    void mark(Term e, RunValue::Kind k) {
        if (e->is(ExprTag::Id)) kinds[e->sym] = k;
    }
    void name(Term e) {
        if ((e->is(ExprTag::Id) || e->is(ExprTag::Const)) && !kinds.count(e->sym) &&
            e->sym != sequenceNames().null)
            kinds[e->sym] = RunValue::Kind::Int;
    }
    void walk(Term t) {
        const SequenceNames& seq = sequenceNames();
        if (t->is(ExprTag::Aref) || t->is(ExprTag::Update)) mark(t->arg(0), RunValue::Kind::Array);
        if ((t->is(ExprTag::Funcall) && (t->sym == seq.length || t->sym == seq.enQ)) ||
            (t->is(FormulaTag::Predcall) && t->sym == seq.prefix)) {
            std::vector<Term> args = listItems(t->arg(0));
            if (!args.empty()) mark(args[0], RunValue::Kind::Seq);
            if (t->is(FormulaTag::Predcall) && args.size() == 2)
                mark(args[1], RunValue::Kind::Array);
        }
        if (t->is(StmtTag::Assign) || t->is(StmtTag::For)) {
            Term x = mkId(t->sym);
            Term e = t->arg(0);
            if (e->is(ExprTag::Update)) mark(x, RunValue::Kind::Array);
            bool seqValue = (e->is(ExprTag::Const) && e->sym == seq.null) ||
                            (e->is(ExprTag::Funcall) && e->sym == seq.enQ);
            if (seqValue) mark(x, RunValue::Kind::Seq);
            name(x);
        }
        name(t);
        for (int i = 0; i < t->arity; ++i)
            if (t->arg(i)) walk(t->arg(i));
    }
};

class Interpreter {
  public:
    Interpreter(std::string_view text, const SourceMap& where, RunState& state, long maxSteps,
                const IterationObserver& atIteration)
        : text_(text), where_(where), state_(state), maxSteps_(maxSteps),
          atIteration_(atIteration) {}

    long steps() const { return steps_; }

    // The program; a false annotation, or nothing when every one held.
    std::optional<Failure> program(Term prog) {
        if (auto f = check(prog->arg(0), where_.pre, ExecEnd::PreconditionFalse, "the precondition",
                           "does not hold for these values"))
            return f;
        if (auto f = stmt(prog->arg(1), 0)) return f;
        return check(prog->arg(2), where_.post, ExecEnd::AnnotationFailed, "the postcondition",
                     "does not hold at the end");
    }

  private:
    std::string_view text_;
    const SourceMap& where_;
    RunState& state_;
    long maxSteps_;
    const IterationObserver& atIteration_;
    long steps_ = 0;
    StatementNumbers numbers_;
    int32_t current_ = -1; // the statement being run, for a stop

    const SourceMap::Statement* placeOf(uint32_t i) const {
        return i < where_.statements.size() ? &where_.statements[i] : nullptr;
    }
    int32_t at(uint32_t i) const { return placeOf(i) ? placeOf(i)->at : -1; }
    int32_t invariantAt(uint32_t i) const {
        return placeOf(i) && placeOf(i)->invariant >= 0 ? placeOf(i)->invariant : at(i);
    }
    int32_t variantAt(uint32_t i) const {
        return placeOf(i) && placeOf(i)->variant >= 0 ? placeOf(i)->variant : at(i);
    }

    void step(uint32_t i) {
        current_ = at(i);
        if (maxSteps_ <= 0 || ++steps_ <= maxSteps_) return;
        std::string why =
            "the run stopped after " + std::to_string(maxSteps_) + " steps (--max-steps)";
        if (!loops_.empty()) {
            int line = where_.place(loops_.back()).line;
            why += "; the loop" + (line ? " at line " + std::to_string(line) : "") + " may not end";
        }
        throw Stop{why, current_};
    }
    // The loops being run, innermost last.
    std::vector<int32_t> loops_;
    struct InLoop {
        std::vector<int32_t>& loops;
        InLoop(std::vector<int32_t>& l, int32_t at) : loops(l) { loops.push_back(at); }
        ~InLoop() { loops.pop_back(); }
    };

    // The annotation f at `place`, where control has reached it: nothing when
    // it holds, else its first false conjunct (as written, at its place).
    std::optional<Failure> check(Term f, int32_t place, ExecEnd end, const std::string& what,
                                 const std::string& verdict) {
        if (truth(f, place)) return std::nullopt;
        std::vector<Term> parts = conjunctsOf(f);
        std::vector<TextSpan> spans = conjunctSpans(text_, place, f);
        for (size_t k = 0; k < parts.size(); ++k) {
            if (truth(parts[k], place)) continue;
            std::string written =
                k < spans.size() ? std::string(text_.substr(size_t(spans[k].begin),
                                                            size_t(spans[k].end - spans[k].begin)))
                                 : formulaText(1, parts[k]);
            int32_t where = k < spans.size() ? spans[k].begin : place;
            return Failure{end, what + " " + written + " " + verdict, written, where};
        }
        return Failure{end, what + " " + formulaText(1, f) + " " + verdict, formulaText(1, f),
                       place};
    }

    std::optional<Failure> stmt(Term s, uint32_t i) {
        step(i);
        switch (static_cast<StmtTag>(s->tag)) {
        case StmtTag::Assign: state_[s->sym] = expr(s->arg(0)); return std::nullopt;
        case StmtTag::Block: return list(s->arg(1), i + 1);
        case StmtTag::It:
            if (truth(s->arg(0), at(i))) return stmt(s->arg(1), i + 1);
            return std::nullopt;
        case StmtTag::Ite:
            if (truth(s->arg(0), at(i))) return stmt(s->arg(1), i + 1);
            return stmt(s->arg(2), i + 1 + numbers_.size(s->arg(1)));
        case StmtTag::While: return whileLoop(s, i);
        case StmtTag::For: return forLoop(s, i);
        }
        return std::nullopt;
    }

    std::optional<Failure> list(Term l, uint32_t first) {
        for (const StatementNumbers::Entry& e : numbers_.listEntries(l, first)) {
            // A WHILE's own invariant stands for the assertion before it: the
            // loop checks it on entry.
            const SourceMap::Statement* p = placeOf(e.number);
            bool ownInvariant =
                e.statement->is(StmtTag::While) && p && p->assertion == p->invariant;
            if (e.node->is(StmtListTag::App) && !ownInvariant)
                if (auto f = check(e.node->arg(1), p ? p->assertion : -1, ExecEnd::AnnotationFailed,
                                   "the assertion", "does not hold here"))
                    return f;
            if (auto f = stmt(e.statement, e.number)) return f;
        }
        return std::nullopt;
    }

    std::optional<Failure> whileLoop(Term s, uint32_t i) {
        Term b = s->arg(0), t = s->arg(1), I = s->arg(2), body = s->arg(3);
        InLoop inLoop(loops_, at(i));
        const bool variant = !t->is(ExprTag::Int);
        const int line = where_.place(at(i)).line;
        const std::string loop = line ? "the loop at line " + std::to_string(line) : "the loop";
        if (auto f = check(I, invariantAt(i), ExecEnd::AnnotationFailed, "the invariant",
                           "does not hold on entry to " + loop))
            return f;
        bool entered = truth(b, at(i));
        if (entered && variant)
            if (auto f = negative(t, i, "on entry to " + loop)) return f;
        while (entered) {
            int16_t before = variant ? intOf(t, variantAt(i)) : 0;
            if (atIteration_) atIteration_(at(i), state_);
            if (auto f = stmt(body, i + 1)) return f;
            step(i);
            if (auto f = check(I, invariantAt(i), ExecEnd::AnnotationFailed, "the invariant",
                               "is not kept by an iteration of " + loop))
                return f;
            if (variant) {
                if (auto f = negative(t, i, "after an iteration of " + loop)) return f;
                int16_t after = intOf(t, variantAt(i));
                if (after >= before)
                    return Failure{ExecEnd::AnnotationFailed,
                                   "the variant " + exprText(1, t) + " does not decrease in " +
                                       loop + ": " + std::to_string(before) +
                                       " before an iteration, " + std::to_string(after) + " after",
                                   exprText(1, t), variantAt(i)};
            }
            entered = truth(b, at(i));
        }
        return std::nullopt;
    }

    // The variant t of the loop at statement i, when it is negative.
    std::optional<Failure> negative(Term t, uint32_t i, const std::string& when) {
        int16_t v = intOf(t, variantAt(i));
        if (v >= 0) return std::nullopt;
        return Failure{ExecEnd::AnnotationFailed,
                       "the variant " + exprText(1, t) + " is negative " + when + ": " +
                           std::to_string(v),
                       exprText(1, t), variantAt(i)};
    }

    std::optional<Failure> forLoop(Term s, uint32_t i) {
        Symbol x = s->sym;
        InLoop inLoop(loops_, at(i));
        Term I = s->arg(2), body = s->arg(3);
        int16_t lo = intOf(s->arg(0), at(i)), hi = intOf(s->arg(1), at(i));
        const int line = where_.place(at(i)).line;
        const std::string loop = line ? "the loop at line " + std::to_string(line) : "the loop";
        auto withX = [&](int32_t v, auto fn) {
            RunValue saved = state_[x];
            state_[x] = integer(v);
            auto r = fn();
            // A failure shows the state it was found in, the value of x included.
            if (!r) state_[x] = saved;
            return r;
        };
        if (auto f = withX(lo, [&] {
                return check(I, invariantAt(i), ExecEnd::AnnotationFailed, "the invariant",
                             "does not hold for the first value " + symText(x) + " = " +
                                 std::to_string(lo) + " of " + loop);
            }))
            return f;
        if (hi < lo) return std::nullopt;
        for (int32_t v = lo; v <= hi; ++v) {
            state_[x] = integer(v);
            if (atIteration_) atIteration_(at(i), state_);
            if (auto f = stmt(body, i + 1)) return f;
            step(i);
            if (auto f = withX(v + 1, [&] {
                    return check(I, invariantAt(i), ExecEnd::AnnotationFailed, "the invariant",
                                 "is not kept by an iteration of " + loop +
                                     " (for the next value " + symText(x) + " = " +
                                     std::to_string(wrap(v + 1)) + ")");
                }))
                return f;
        }
        state_[x] = integer(int32_t(hi) + 1);
        return std::nullopt;
    }

    // Evaluation. `place` is where the term stands, for a stop.
    bool truth(Term f, int32_t place) {
        int32_t saved = current_;
        current_ = place >= 0 ? place : current_;
        bool v = formula(f);
        current_ = saved;
        return v;
    }
    int16_t intOf(Term e, int32_t place) {
        int32_t saved = current_;
        current_ = place >= 0 ? place : current_;
        RunValue v = expr(e);
        current_ = saved;
        if (v.kind != RunValue::Kind::Int) cannot("an integer", e);
        return v.num;
    }

    [[noreturn]] void cannot(const std::string& why, Term t) {
        std::string shown = t->sort == Sort::Formula ? formulaText(1, t) : exprText(1, t);
        throw Stop{"cannot compute " + shown + ": " + why, current_};
    }

    RunValue value(Symbol x) {
        auto it = state_.find(x);
        return it != state_.end() ? it->second : RunValue{};
    }

    int16_t number(Term e) {
        RunValue v = expr(e);
        if (v.kind != RunValue::Kind::Int) cannot("it is not an integer", e);
        return v.num;
    }

    RunValue expr(Term e) {
        const SequenceNames& seq = sequenceNames();
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Int: return integer(e->num);
        case ExprTag::Id: return value(e->sym);
        case ExprTag::Const:
            if (e->sym == seq.null) {
                RunValue v;
                v.kind = RunValue::Kind::Seq;
                return v;
            }
            return value(e->sym);
        case ExprTag::Neg: return integer(-int32_t(number(e->arg(0))));
        case ExprTag::Sum: return integer(int32_t(number(e->arg(0))) + number(e->arg(1)));
        case ExprTag::Diff: return integer(int32_t(number(e->arg(0))) - number(e->arg(1)));
        case ExprTag::Prod: return integer(int32_t(number(e->arg(0))) * number(e->arg(1)));
        case ExprTag::Quot:
        case ExprTag::Mod: {
            int32_t m = number(e->arg(0)), n = number(e->arg(1));
            if (n == 0) throw Stop{"division by zero in " + exprText(1, e), current_};
            int32_t q = m / n; // truncates toward zero
            return integer(e->is(ExprTag::Quot) ? q : m - n * q);
        }
        case ExprTag::Funcall: return call(e);
        case ExprTag::Aref: {
            RunValue a = expr(e->arg(0));
            if (a.kind != RunValue::Kind::Array) cannot("it is not an array", e->arg(0));
            int16_t k = number(e->arg(1));
            auto it = a.elems.find(k);
            return integer(it != a.elems.end() ? it->second : a.num);
        }
        case ExprTag::Update: {
            RunValue a = expr(e->arg(0));
            if (a.kind != RunValue::Kind::Array) cannot("it is not an array", e->arg(0));
            int16_t k = number(e->arg(1)), v = number(e->arg(2));
            if (v == a.num)
                a.elems.erase(k);
            else
                a.elems[k] = v;
            return a;
        }
        }
        cannot("unknown expression", e);
    }

    RunValue call(Term e) {
        const SequenceNames& seq = sequenceNames();
        std::vector<Term> args = listItems(e->arg(0));
        if (e->sym == seq.length && args.size() == 1) {
            RunValue q = expr(args[0]);
            if (q.kind != RunValue::Kind::Seq) cannot("it is not a sequence", args[0]);
            return integer(int32_t(q.seq.size()));
        }
        if (e->sym == seq.enQ && args.size() == 2) {
            RunValue q = expr(args[0]);
            if (q.kind != RunValue::Kind::Seq) cannot("it is not a sequence", args[0]);
            q.seq.push_back(number(args[1]));
            if (q.seq.size() > 32767) cannot("the sequence grows too long", e);
            return q;
        }
        cannot("the program does not define " + symText(e->sym), e);
    }

    bool formula(Term f) {
        switch (static_cast<FormulaTag>(f->tag)) {
        case FormulaTag::True: return true;
        case FormulaTag::False: return false;
        case FormulaTag::Eq: return expr(f->arg(0)) == expr(f->arg(1));
        case FormulaTag::Ne: return !(expr(f->arg(0)) == expr(f->arg(1)));
        case FormulaTag::Lt: return number(f->arg(0)) < number(f->arg(1));
        case FormulaTag::Gt: return number(f->arg(0)) > number(f->arg(1));
        case FormulaTag::Le: return number(f->arg(0)) <= number(f->arg(1));
        case FormulaTag::Ge: return number(f->arg(0)) >= number(f->arg(1));
        case FormulaTag::Non: return !formula(f->arg(0));
        case FormulaTag::Con: return formula(f->arg(0)) && formula(f->arg(1));
        case FormulaTag::Dis: return formula(f->arg(0)) || formula(f->arg(1));
        case FormulaTag::Imp: return !formula(f->arg(0)) || formula(f->arg(1));
        case FormulaTag::Predcall: return prefix(f);
        }
        cannot("unknown formula", f);
    }

    // Prefix(q, a): element k of q is a[k], k = 1 .. length(q).
    bool prefix(Term f) {
        std::vector<Term> args = listItems(f->arg(0));
        if (f->sym != sequenceNames().prefix || args.size() != 2)
            cannot("the program does not define " + symText(f->sym), f);
        RunValue q = expr(args[0]), a = expr(args[1]);
        if (q.kind != RunValue::Kind::Seq) cannot("it is not a sequence", args[0]);
        if (a.kind != RunValue::Kind::Array) cannot("it is not an array", args[1]);
        for (size_t k = 0; k < q.seq.size(); ++k) {
            auto it = a.elems.find(wrap(int32_t(k) + 1));
            if (q.seq[k] != (it != a.elems.end() ? it->second : a.num)) return false;
        }
        return true;
    }
};

std::string formatValue(const RunValue& v) {
    switch (v.kind) {
    case RunValue::Kind::Int: return std::to_string(v.num);
    case RunValue::Kind::Seq: {
        std::string s = "[";
        for (size_t i = 0; i < v.seq.size(); ++i)
            s += (i ? ", " : "") + std::to_string(v.seq[i]);
        return s + "]";
    }
    case RunValue::Kind::Array: {
        std::string s = "{";
        for (auto [k, e] : v.elems)
            s += std::to_string(k) + " --> " + std::to_string(e) + ", ";
        return s + "others --> " + std::to_string(v.num) + "}";
    }
    }
    return "";
}

} // namespace

RunState startingState(Term prog) {
    Kinds kinds;
    kinds.prog(prog);
    RunState state;
    for (auto [name, kind] : kinds.kinds) {
        RunValue v;
        v.kind = kind;
        state[name] = v;
    }
    return state;
}

ExecResult executeProgram(Term prog, std::string_view text, const SourceMap& where,
                          const RunState& initial, long maxSteps,
                          const IterationObserver& atIteration) {
    ExecResult r;
    r.state = startingState(prog);
    for (const auto& [name, v] : initial)
        r.state[name] = v;
    Interpreter run(text, where, r.state, maxSteps, atIteration);
    try {
        if (auto f = run.program(prog)) {
            r.end = f->end;
            r.message = f->message;
            r.annotation = f->annotation;
            r.at = f->at;
        }
    } catch (const Stop& stop) {
        r.end = ExecEnd::Stopped;
        r.message = stop.message;
        r.at = stop.at;
    }
    r.steps = run.steps();
    return r;
}

std::string formatRunState(const RunState& state) {
    std::vector<std::pair<Symbol, const RunValue*>> named;
    for (const auto& [name, v] : state)
        named.push_back({name, &v});
    std::sort(named.begin(), named.end(),
              [](const auto& a, const auto& b) { return nameLess(a.first, b.first); });
    std::string s;
    for (const auto& [name, v] : named)
        s += (s.empty() ? "" : ", ") + symText(name) + " = " + formatValue(*v);
    return s;
}

} // namespace kora
