#pragma once
// The parser of the verification run: tokens to the mkprog term. It writes
// nothing itself and fails silently; the lexer's messages go to `out`.

#include <string>
#include <string_view>

#include "terms/sink.h"
#include "terms/term.h"

namespace kora {

// mkprog(pre, body, post), or nullptr when the text does not parse.
Term parseProgramText(std::string_view text, Sink& out);

struct ParseFileResult {
    Term prog = nullptr;  // nullptr when unreadable or not parsable
    bool readable = true; // false: the file could not be read
    std::string error;    // the reason when unreadable
};

// Reads the file in text mode and parses it.
ParseFileResult parseProgram(const std::string& fileName, Sink& out);

} // namespace kora
