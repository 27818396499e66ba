#include "vcgen/subst.h"

#include <unordered_map>

namespace kora {

namespace {

// One substitution e[r/x]. Terms are shared (an update chain is read under
// every conjunct of a postcondition), so each node is rewritten once per call
// and its result reused; leaves that do not change come back as themselves.
class Substitution {
  public:
    Substitution(T r, Symbol x) : r_(r), x_(x) {}

    T expr(T e) {
        switch (static_cast<E>(e->tag)) {
        case E::Id: return e->sym == x_ ? r_ : e;
        case E::Int:
        case E::Const: return e;
        default: break;
        }
        if (auto it = memo_.find(e); it != memo_.end()) return it->second;
        T out = e;
        switch (static_cast<E>(e->tag)) {
        case E::Funcall: out = mkFuncall(e->sym, exprList(e->arg(0))); break;
        case E::Aref: out = mkAref(expr(e->arg(0)), expr(e->arg(1))); break;
        case E::Update: out = mkUpdate(expr(e->arg(0)), expr(e->arg(1)), expr(e->arg(2))); break;
        case E::Neg: out = mkNeg(expr(e->arg(0))); break;
        case E::Sum:
        case E::Diff:
        case E::Prod:
        case E::Quot:
        case E::Mod:
            out = mkBinary(static_cast<E>(e->tag), expr(e->arg(0)), expr(e->arg(1)));
            break;
        default: break;
        }
        memo_.emplace(e, out);
        return out;
    }

    T formula(T f) {
        switch (static_cast<F>(f->tag)) {
        case F::True:
        case F::False: return f;
        default: break;
        }
        if (auto it = memo_.find(f); it != memo_.end()) return it->second;
        T out = f;
        switch (static_cast<F>(f->tag)) {
        case F::Predcall: out = mkPredcall(f->sym, exprList(f->arg(0))); break;
        case F::Eq:
        case F::Ne:
        case F::Lt:
        case F::Gt:
        case F::Le:
        case F::Ge: out = mkRel(static_cast<F>(f->tag), expr(f->arg(0)), expr(f->arg(1))); break;
        case F::Non: out = mkNon(formula(f->arg(0))); break;
        case F::Con: out = mkCon(formula(f->arg(0)), formula(f->arg(1))); break;
        case F::Dis: out = mkDis(formula(f->arg(0)), formula(f->arg(1))); break;
        case F::Imp: out = mkImp(formula(f->arg(0)), formula(f->arg(1))); break;
        default: break;
        }
        memo_.emplace(f, out);
        return out;
    }

    template <class Fn> T mapList(T list, Fn fn) {
        std::vector<T> items = listItems(list);
        for (T& item : items)
            item = fn(item);
        return listOf(items);
    }

    T exprList(T list) {
        return mapList(list, [&](T e) { return expr(e); });
    }
    T formulaList(T list) {
        return mapList(list, [&](T f) { return formula(f); });
    }

  private:
    T r_;
    Symbol x_;
    std::unordered_map<T, T> memo_;
};

} // namespace

T substExpr(T r, Symbol x, T e) {
    return Substitution(r, x).expr(e);
}

T substFormula(T r, Symbol x, T f) {
    return Substitution(r, x).formula(f);
}

T substExprList(T r, Symbol x, T list) {
    return Substitution(r, x).exprList(list);
}

T substFormulaList(T r, Symbol x, T list) {
    return Substitution(r, x).formulaList(list);
}

} // namespace kora
