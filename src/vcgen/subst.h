#pragma once
// Substitution of an expression for a variable: e[E/x], F[E/x] and their lists.

#include "terms/term.h"

namespace kora {

Term substExpr(Term replacement, Symbol x, Term e);
Term substFormula(Term replacement, Symbol x, Term f);
Term substExprList(Term replacement, Symbol x, Term list);
Term substFormulaList(Term replacement, Symbol x, Term list);

} // namespace kora
