#pragma once
// The printed notation of formulas and expressions: showFormula at level 0 is the
// multi-line layout of the report, level 1 the one-line layout.

#include <string>

#include "terms/sink.h"
#include "terms/term.h"

namespace kora {

void showFormula(Sink& out, int level, Term f);
void showExpr(Sink& out, int level, Term e);
void showExprList(Sink& out, Term list);
// The merged formula, or nullptr when neither merge row applies.
Term mergeImplications(Term f);

// Convenience: the text showFormula / showExpr would write.
std::string formulaText(int level, Term f);
std::string exprText(int level, Term e);

} // namespace kora
