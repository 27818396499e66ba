#include "prover/prove.h"

namespace kora {

// The occurrence test looks at each node's alternative only. The last operand is
// followed in a loop, so right-nested sums and long argument lists take no stack.
bool notOccurs(Symbol x, T e) {
    for (;;) {
        switch (static_cast<E>(e->tag)) {
        case E::Id: return e->sym != x;
        case E::Const:
        case E::Int: return true;
        case E::Sum:
        case E::Diff:
        case E::Prod:
        case E::Quot:
        case E::Mod:
            if (!notOccurs(x, e->arg(0))) return false;
            e = e->arg(1);
            continue;
        case E::Neg: e = e->arg(0); continue;
        case E::Funcall: return notOccursList(x, e->arg(0)); // the name is not examined
        case E::Aref: e = e->arg(1); continue;               // the array part is not examined
        case E::Update: return false;
        }
        return false;
    }
}

bool notOccursList(Symbol x, T list) {
    for (T l = list; l->isCons(); l = l->tail())
        if (!notOccurs(x, l->head())) return false;
    return true;
}

} // namespace kora
