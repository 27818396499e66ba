#pragma once
// The Hoare rules: a program's verification conditions in generation order.

#include "terms/sink.h"
#include "terms/term.h"

namespace kora {

// The list of conditions (a list term of formulas), or nullptr when generation
// fails. A FOR loop whose body assigns its control variable or a variable of a
// bound fails with one line written to `out`.
Term generateConditions(Term pre, Term s, Term post, Sink& out);
Term stmtListConditions(Term pre, Term l, Term post, Sink& out);

} // namespace kora
