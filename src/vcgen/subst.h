#pragma once
// Substitution of an expression for a variable: e[E/x], F[E/x] and their lists.

#include <vector>

#include "terms/term.h"

namespace kora {

Term substExpr(Term replacement, Symbol x, Term e);
Term substFormula(Term replacement, Symbol x, Term f);
Term substExprList(Term replacement, Symbol x, Term list);
Term substFormulaList(Term replacement, Symbol x, Term list);
// Q[en/xn]...[e1/x1] for the run of assignments x1 := e1; ...; xn := en, in
// program order: each name's value substituted once, not Q once per assignment.
Term substFormulaRun(const std::vector<Term>& run, Term f);

} // namespace kora
