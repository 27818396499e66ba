#include "vcgen/subst.h"

#include <vector>

#include "terms/nodemap.h"

namespace kora {

namespace {

// The replacement of one name: the single one of e[r/x], or the composed
// one of a run of assignments.
class OneName {
  public:
    OneName(Term r, Symbol x) : r_(r), x_(x) {}
    Term operator()(Symbol y) const { return y == x_ ? r_ : nullptr; }

  private:
    Term r_;
    Symbol x_;
};

class ManyNames {
  public:
    // The replacement of y, or nullptr when y keeps its name.
    Term operator()(Symbol y) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = place(y);; i = (i + 1) & mask()) {
            if (slots_[i].name == y) return slots_[i].value;
            if (!slots_[i].name) return nullptr;
        }
    }
    void set(Symbol y, Term value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        size_t i = place(y);
        while (slots_[i].name && slots_[i].name != y)
            i = (i + 1) & mask();
        if (!slots_[i].name) ++count_;
        slots_[i] = Slot{y, value};
    }

  private:
    struct Slot {
        Symbol name = nullptr;
        Term value = nullptr;
    };
    size_t mask() const { return slots_.size() - 1; }
    size_t place(Symbol y) const { return y->hash & mask(); }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        count_ = 0;
        for (const Slot& s : old)
            if (s.name) set(s.name, s.value);
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// One substitution of `names` into a term. Terms are shared (an update chain
// is read under every conjunct of a postcondition), so each node is rewritten
// once per call and its result reused; leaves that do not change come back as
// themselves.
template <class Names> class Substitution {
  public:
    explicit Substitution(const Names& names) : names_(names) {}

    Term expr(Term e) {
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Id: {
            Term r = names_(e->sym);
            return r ? r : e;
        }
        case ExprTag::Int:
        case ExprTag::Const: return e;
        default: break;
        }
        if (Term* done = memo_.find(e)) return *done;
        Term out = e;
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Funcall: out = mkFuncall(e->sym, exprList(e->arg(0))); break;
        case ExprTag::Aref: out = mkAref(expr(e->arg(0)), expr(e->arg(1))); break;
        case ExprTag::Update:
            out = mkUpdate(expr(e->arg(0)), expr(e->arg(1)), expr(e->arg(2)));
            break;
        case ExprTag::Neg: out = mkNeg(expr(e->arg(0))); break;
        case ExprTag::Sum:
        case ExprTag::Diff:
        case ExprTag::Prod:
        case ExprTag::Quot:
        case ExprTag::Mod:
            out = mkBinary(static_cast<ExprTag>(e->tag), expr(e->arg(0)), expr(e->arg(1)));
            break;
        default: break;
        }
        memo_.insert(e, out);
        return out;
    }

    Term formula(Term f) {
        switch (static_cast<FormulaTag>(f->tag)) {
        case FormulaTag::True:
        case FormulaTag::False: return f;
        default: break;
        }
        if (Term* done = memo_.find(f)) return *done;
        Term out = f;
        switch (static_cast<FormulaTag>(f->tag)) {
        case FormulaTag::Predcall: out = mkPredcall(f->sym, exprList(f->arg(0))); break;
        case FormulaTag::Eq:
        case FormulaTag::Ne:
        case FormulaTag::Lt:
        case FormulaTag::Gt:
        case FormulaTag::Le:
        case FormulaTag::Ge:
            out = mkRel(static_cast<FormulaTag>(f->tag), expr(f->arg(0)), expr(f->arg(1)));
            break;
        case FormulaTag::Non: out = mkNon(formula(f->arg(0))); break;
        case FormulaTag::Con: out = mkCon(formula(f->arg(0)), formula(f->arg(1))); break;
        case FormulaTag::Dis: out = mkDis(formula(f->arg(0)), formula(f->arg(1))); break;
        case FormulaTag::Imp: out = mkImp(formula(f->arg(0)), formula(f->arg(1))); break;
        default: break;
        }
        memo_.insert(f, out);
        return out;
    }

    template <class Fn> Term mapList(Term list, Fn fn) {
        std::vector<Term> items = listItems(list);
        for (Term& item : items)
            item = fn(item);
        return listOf(items);
    }

    Term exprList(Term list) {
        return mapList(list, [&](Term e) { return expr(e); });
    }
    Term formulaList(Term list) {
        return mapList(list, [&](Term f) { return formula(f); });
    }

  private:
    const Names& names_;
    NodeMap<Term> memo_; // results by node
};

} // namespace

Term substExpr(Term r, Symbol x, Term e) {
    OneName name(r, x);
    return Substitution(name).expr(e);
}

Term substFormula(Term r, Symbol x, Term f) {
    OneName name(r, x);
    return Substitution(name).formula(f);
}

Term substExprList(Term r, Symbol x, Term list) {
    OneName name(r, x);
    return Substitution(name).exprList(list);
}

Term substFormulaList(Term r, Symbol x, Term list) {
    OneName name(r, x);
    return Substitution(name).formulaList(list);
}

Term substFormulaRun(const std::vector<Term>& run, Term f) {
    // Q[en/xn]...[e1/x1] is Q under one simultaneous substitution: each name
    // assigned in the run by the value it has after the run, in terms of the
    // values before it. Built forwards, each value once; then Q once.
    ManyNames after;
    for (Term assignment : run) {
        Term value = Substitution(after).expr(assignment->arg(0));
        after.set(assignment->sym, value);
    }
    return Substitution(after).formula(f);
}

} // namespace kora
