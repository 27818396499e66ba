#pragma once
// The report's writes: to the session log first (while it is on), then to the
// screen; formulas in the multi-line layout in the logs and, while the session
// log is on, in the one-line layout on the screen.

#include <string_view>

#include "run/prove.h"

namespace kora {

void logWrite(RunHost& host, std::string_view text);
void logFormula(RunHost& host, Term f);
void logAxiom(RunHost& host, Term f);

} // namespace kora
