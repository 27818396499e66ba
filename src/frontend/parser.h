#pragma once
// The parser of the verification run: tokens to the mkprog term. The lexer's
// messages go to `out`; the parser itself fails silently, but for a text that
// nests deeper than it reads, which it names there ("nesting deeper than 10000
// levels"): the syntax check cannot have named that fault.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terms/sink.h"
#include "terms/term.h"

namespace kora {

// Statements, parentheses and prefix operators may nest this deep, at least as
// deep as the syntax check's parse stack lets any text nest; a deeper text does
// not parse. Every later stage walks such terms on a large stack.
constexpr int kMaxNesting = 10000;

// Where the parts of a parsed program stand in its text, as 0-based offsets of
// their first characters (-1: not written). Terms are shared by structure, so
// two equal statements are one node; their places are kept apart here, by the
// order in which the statements begin in the text.
struct SourceMap {
    struct Statement {
        int32_t at = -1;        // its first token: the keyword of BEGIN, IF, WHILE, FOR
        int32_t assertion = -1; // the "{" of the assertion written before it in a sequence
        int32_t variant = -1;   // WHILE: the "[" of its variant
        int32_t invariant = -1; // WHILE, FOR: the "{" of its invariant
    };
    std::vector<Statement> statements; // in the order they begin
    int32_t pre = -1, post = -1;       // the "{" of the precondition and the postcondition
    std::vector<size_t> lineStarts;    // the offset of each line's first character

    // The 1-based line and column of an offset (a line end counts as one character).
    struct Place {
        int line = 0, column = 0;
    };
    Place place(int32_t offset) const;
};

// mkprog(pre, body, post), or nullptr when the text does not parse. When
// `where` is given it receives the places of the program's parts.
Term parseProgramText(std::string_view text, Sink& out, SourceMap* where = nullptr);

struct ParseFileResult {
    Term prog = nullptr;  // nullptr when unreadable or not parsable
    bool readable = true; // false: the file could not be read
    std::string error;    // the reason when unreadable
};

// Reads the file in text mode and parses it.
ParseFileResult parseProgram(const std::string& fileName, Sink& out, SourceMap* where = nullptr);

} // namespace kora
