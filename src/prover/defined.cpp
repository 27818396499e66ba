#include <vector>

#include "prover/prove.h"

namespace kora {

// The condition under which e evaluates without a division fault, built in the
// order of the operands and left unsimplified.
Term definedness(Term e) {
    switch (static_cast<ExprTag>(e->tag)) {
    case ExprTag::Id:
    case ExprTag::Const:
    case ExprTag::Int: return mkTrue();
    case ExprTag::Neg: return definedness(e->arg(0));
    case ExprTag::Sum:
    case ExprTag::Diff:
    case ExprTag::Prod: {
        Term a = definedness(e->arg(0));
        if (!a) return nullptr;
        Term b = definedness(e->arg(1));
        if (!b) return nullptr;
        return mkCon(a, b);
    }
    case ExprTag::Quot:
    case ExprTag::Mod: {
        Term a = definedness(e->arg(0));
        if (!a) return nullptr;
        Term b = definedness(e->arg(1));
        if (!b) return nullptr;
        // A quotient needs a divisor other than zero, a remainder a positive one.
        Term divisor = e->arg(1);
        Term ok = e->is(ExprTag::Quot) ? mkNe(divisor, mkInt(0)) : mkGt(divisor, mkInt(0));
        return mkCon(a, mkCon(b, ok));
    }
    case ExprTag::Funcall: return definednessList(e->arg(0));
    case ExprTag::Aref: return definedness(e->arg(1)); // neither the array nor the index range
    case ExprTag::Update: return nullptr;
    }
    return nullptr;
}

Term definednessList(Term list) {
    // Built from the back, so that a long list takes no stack.
    std::vector<Term> items = listItems(list);
    Term out = mkTrue();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        Term d = definedness(*it);
        if (!d) return nullptr;
        out = mkCon(d, out);
    }
    return out;
}

} // namespace kora
