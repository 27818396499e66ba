#include "prover/prove.h"

namespace kora {

// The occurrence test looks at each node's alternative only. The last operand is
// followed in a loop, so right-nested sums and long argument lists take no stack.
bool notOccurs(Symbol x, Term e) {
    for (;;) {
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Id: return e->sym != x;
        case ExprTag::Const:
        case ExprTag::Int: return true;
        case ExprTag::Sum:
        case ExprTag::Diff:
        case ExprTag::Prod:
        case ExprTag::Quot:
        case ExprTag::Mod:
            if (!notOccurs(x, e->arg(0))) return false;
            e = e->arg(1);
            continue;
        case ExprTag::Neg: e = e->arg(0); continue;
        case ExprTag::Funcall: return notOccursList(x, e->arg(0)); // the name is not examined
        case ExprTag::Aref: e = e->arg(1); continue;               // the array part is not examined
        case ExprTag::Update: return false;
        }
        return false;
    }
}

bool notOccursList(Symbol x, Term list) {
    for (Term l = list; l->isCons(); l = l->tail())
        if (!notOccurs(x, l->head())) return false;
    return true;
}

} // namespace kora
