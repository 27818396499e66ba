#pragma once
// Substitution of an expression for a variable: e[E/x], F[E/x] and their lists.

#include "terms/term.h"

namespace kora {

T substExpr(T replacement, Symbol x, T e);
T substFormula(T replacement, Symbol x, T f);
T substExprList(T replacement, Symbol x, T list);
T substFormulaList(T replacement, Symbol x, T list);

} // namespace kora
