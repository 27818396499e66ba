#pragma once
// The checker's LALR(1) parser, generated from grammar.y.

#include <string>

#include "checker/scanner.h"

namespace kora::checker {

// What the parse leaves behind besides its outcome code.
struct ParseOutcome {
    std::string message;        // of the error production that ended the parse
    long constantPosition = -1; // where the constant began, for rule 11; else -1
};

enum class ParseEnd {
    Accepted,  // the text is a program
    Stopped,   // an error production with a message, or recovery gave up
    StackFull, // the parse stack reached its limit
};

// Parses the tokens `scanner` delivers, from its current state.
ParseEnd parseTokens(Scanner& scanner, ParseOutcome& outcome);

} // namespace kora::checker
