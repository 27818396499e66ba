#pragma once
// The report's writes: to the session log first (while it is on), then to the
// screen; formulas in the multi-line layout in the logs and, while the session
// log is on, in the one-line layout on the screen. Each copy of a formula is
// cut after `maxText` characters (0: never), `what` naming it in the line that
// says how long it is.

#include <string>
#include <string_view>

#include "run/prove.h"

namespace kora {

void logWrite(RunHost& host, std::string_view text);
void logFormula(RunHost& host, Term f, size_t maxText, std::string_view what);
void logAxiom(RunHost& host, Term f, size_t maxText);

// The text as comment lines of a log: each line that is not blank, without
// its leading blanks, after "% " and with a newline. A reader of the log that
// drops them reads what it read without them.
std::string commentLines(std::string_view text);
// The same, in the session log only (while it is on).
void logComment(RunHost& host, std::string_view text);

} // namespace kora
