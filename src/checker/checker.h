#pragma once
// The syntax checker: an LALR(1) parser with error productions over a scanner of
// its own. It decides whether a text is a well-formed annotated program and,
// if not, where and why not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "terms/sink.h"

namespace kora {

// The counters are wider than 16 bits, so offsets in long files do not wrap.
struct SyntaxResult {
    int status = 0;      // 0 valid, 1 error
    long line = 1;       // the scanner's line counter at the end
    long position = 0;   // 0-based offset of the last text the scanner matched
    std::string message; // empty when valid, and in the stack-limit case
    // The 0-based offset of the illegal character that ended the scan (the one
    // the console's line names); -1 when none did.
    long illegalAt = -1;
};

// The character source the scanner pulls from (getChar): the next byte of the
// current input, or -1 at its end. Text mode: CR LF already read as LF.
class CharSource {
  public:
    virtual ~CharSource() = default;
    virtual int next() = 0;
    // Up to n characters as getChar delivers them, fewer only at the end of
    // the input; a source that holds its text can hand it over at once.
    virtual size_t read(char* out, size_t n);
};

// Checks the text that `in` delivers. The illegal-character line
// ("\n ===> No Token starts with %c\n") is written to `console`.
SyntaxResult checkSyntax(CharSource& in, Sink& console);

// The same over a text in memory, read as given (already in text mode: a CR
// left in it is an illegal character).
SyntaxResult checkSyntaxText(std::string_view text, Sink& console);

} // namespace kora
