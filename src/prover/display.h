#pragma once
// The printed notation of formulas and expressions: showFormula at level 0 is the
// multi-line layout of the report, level 1 the one-line layout.
//
// A term shares its subterms, its text does not: a chain of array updates that
// each read the one before doubles its text with every link. The bounded forms
// below stop writing after a number of characters, at a term boundary, and say
// how long the whole text is; below the bound they write exactly what
// showFormula writes.

#include <cstddef>
#include <string>
#include <string_view>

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

// The bound on one displayed formula's text unless the user sets another.
constexpr size_t kDefaultMaxText = 20000;

// showFormula, cut once `maxChars` characters are written (0: never) before the
// next subterm; a cut text is followed by the line
// "\n... [the whole WHAT has N characters]". Returns whether it was cut.
bool showFormulaWithin(Sink& out, int level, Term f, size_t maxChars, std::string_view what);

// The text showFormulaWithin writes before its closing line, and whether it cut.
struct BoundedText {
    std::string text;
    bool cut = false;
};
BoundedText formulaTextWithin(int level, Term f, size_t maxChars);

// The length of showFormula's whole text, in decimal with thousands separated
// by commas ("29,366,269"); exact however long the text, counted without
// writing it.
std::string formulaTextLength(int level, Term f);

} // namespace kora
