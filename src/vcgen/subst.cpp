#include "vcgen/subst.h"

namespace kora {

T substExpr(T r, Symbol x, T e) {
    switch (static_cast<E>(e->tag)) {
    case E::Id: return e->sym == x ? r : e;
    case E::Funcall: return mkFuncall(e->sym, substExprList(r, x, e->arg(0)));
    case E::Aref: return mkAref(substExpr(r, x, e->arg(0)), substExpr(r, x, e->arg(1)));
    case E::Update:
        return mkUpdate(substExpr(r, x, e->arg(0)), substExpr(r, x, e->arg(1)),
                        substExpr(r, x, e->arg(2)));
    case E::Neg: return mkNeg(substExpr(r, x, e->arg(0)));
    case E::Sum:
    case E::Diff:
    case E::Prod:
    case E::Quot:
    case E::Mod:
        return mkBinary(static_cast<E>(e->tag), substExpr(r, x, e->arg(0)),
                        substExpr(r, x, e->arg(1)));
    case E::Int:
    case E::Const: return e;
    }
    return e;
}

T substFormula(T r, Symbol x, T f) {
    switch (static_cast<F>(f->tag)) {
    case F::Predcall: return mkPredcall(f->sym, substExprList(r, x, f->arg(0)));
    case F::Eq:
    case F::Ne:
    case F::Lt:
    case F::Gt:
    case F::Le:
    case F::Ge:
        return mkRel(static_cast<F>(f->tag), substExpr(r, x, f->arg(0)),
                     substExpr(r, x, f->arg(1)));
    case F::Non: return mkNon(substFormula(r, x, f->arg(0)));
    case F::Con: return mkCon(substFormula(r, x, f->arg(0)), substFormula(r, x, f->arg(1)));
    case F::Dis: return mkDis(substFormula(r, x, f->arg(0)), substFormula(r, x, f->arg(1)));
    case F::Imp: return mkImp(substFormula(r, x, f->arg(0)), substFormula(r, x, f->arg(1)));
    case F::True:
    case F::False: return f;
    }
    return f;
}

namespace {
template <class Fn> T mapList(T list, Fn fn) {
    std::vector<T> items = listItems(list);
    for (T& item : items)
        item = fn(item);
    return listOf(items);
}
} // namespace

T substExprList(T r, Symbol x, T list) {
    return mapList(list, [&](T e) { return substExpr(r, x, e); });
}

T substFormulaList(T r, Symbol x, T list) {
    return mapList(list, [&](T f) { return substFormula(r, x, f); });
}

} // namespace kora
