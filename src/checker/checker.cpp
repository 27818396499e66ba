/*
 * Runs the scanner and the parser over one text and folds what both leave behind into one result.
 * The scanner's counters are read only after the parse has ended, because they then tell how far
 * it got.
 */
#include "checker/checker.h"

#include "checker/getchar.h"
#include "checker/parser.h"
#include "checker/scanner.h"

namespace kora {

SyntaxResult checkSyntax(CharSource& in, Sink& console) {
    checker::Scanner scanner(in, console);
    scanner.reset();
    checker::ParseOutcome outcome;
    checker::ParseEnd end = checker::parseTokens(scanner, outcome);

    SyntaxResult result;
    result.status = end == checker::ParseEnd::Accepted ? 0 : 1;
    result.line = scanner.lineCounter();
    result.illegalAt = scanner.illegalAt();
    // A constant's start, when the parser recorded one, wins over the start of the last match,
    // since the scanner may have moved past it by then.
    result.position =
        outcome.constantPosition >= 0 ? outcome.constantPosition : scanner.lastMatchStart();
    // The stack limit ends the check without a message.
    if (end == checker::ParseEnd::Stopped) result.message = outcome.message;
    return result;
}

SyntaxResult checkSyntaxText(std::string_view text, Sink& console) {
    checker::TextCharSource in(text);
    return checkSyntax(in, console);
}

} // namespace kora
