#include <vector>

#include "prover/prove.h"

namespace kora {

// The condition under which e evaluates without a division fault, built in the
// order of the operands and left unsimplified.
T definedness(T e) {
    switch (static_cast<E>(e->tag)) {
    case E::Id:
    case E::Const:
    case E::Int: return mkTrue();
    case E::Neg: return definedness(e->arg(0));
    case E::Sum:
    case E::Diff:
    case E::Prod: {
        T a = definedness(e->arg(0));
        if (!a) return nullptr;
        T b = definedness(e->arg(1));
        if (!b) return nullptr;
        return mkCon(a, b);
    }
    case E::Quot:
    case E::Mod: {
        T a = definedness(e->arg(0));
        if (!a) return nullptr;
        T b = definedness(e->arg(1));
        if (!b) return nullptr;
        // A quotient needs a divisor other than zero, a remainder a positive one.
        T divisor = e->arg(1);
        T ok = e->is(E::Quot) ? mkNe(divisor, mkInt(0)) : mkGt(divisor, mkInt(0));
        return mkCon(a, mkCon(b, ok));
    }
    case E::Funcall: return definednessList(e->arg(0));
    case E::Aref: return definedness(e->arg(1)); // neither the array nor the index range
    case E::Update: return nullptr;
    }
    return nullptr;
}

T definednessList(T list) {
    // Built from the back, so that a long list takes no stack.
    std::vector<T> items = listItems(list);
    T out = mkTrue();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        T d = definedness(*it);
        if (!d) return nullptr;
        out = mkCon(d, out);
    }
    return out;
}

} // namespace kora
