#pragma once
// The checker's scanner: ordered pattern rules, the longest match winning and,
// among rules matching the same longest text, the earlier one. It counts the
// characters consumed and the lines passed, from which the checker reports
// where an error lies.

#include <cstddef>
#include <string>

#include "checker/checker.h"
#include "terms/sink.h"

namespace kora::checker {

// Token codes as the parser knows them; 0 is the end of the input, 1 is kept
// for the parser's error token, 2 stands for nothing.
enum class Token : int {
    End = 0,
    BEGINtoken = 3,
    COMMA,
    DO,
    ELSE,
    END,
    FOR,
    FROM, // declared, never produced
    IF,
    THEN,
    TO,
    WHILE,
    EQ,
    NE,
    LE,
    GE,
    LT,
    GT,
    PLUS,
    MINUS,
    OR,
    IMPLIES,
    TIMES,
    REALDIV,
    DIV,
    MOD,
    AND,
    NOT,
    LPAREN,
    RPAREN,
    LBRACKET,
    RBRACKET,
    LBRACE,
    RBRACE,
    SEMICOLON,
    ASSIGN,
    TRUEtoken,
    FALSEtoken,
    CONSTANT,
    ID,
    INTEGER,
};

// The token's name as the grammar writes it ("ID", "BEGINtoken"); "End" for 0.
const char* tokenName(Token t);

// The counters are wider than the 16 bits a position needs in a short file,
// so that offsets in long files do not wrap.
class Scanner {
  public:
    Scanner(CharSource& in, Sink& console) : in_(in), console_(console) {}

    // Back to the initial state: counters 0 and 1, normal condition, empty buffer.
    void reset();

    // The next token; End at the end of the input and after an illegal character.
    Token next();

    long positionCounter() const { return positionCounter_; }
    long lastLength() const { return lastLength_; }
    long lineCounter() const { return lineCounter_; }
    // Where the last match began: the position the checker reports.
    long lastMatchStart() const { return positionCounter_ - lastLength_; }
    // The offset of the illegal character that ended the input; -1 when none did.
    long illegalAt() const { return illegalAt_; }

  private:
    enum class Condition { Normal, Comment };
    enum class UnitsEnd { None, Close, LineEnd };
    struct Units {
        UnitsEnd how = UnitsEnd::None;
        size_t end = 0; // just after the closing "*/" or the LF
    };

    // The character at i, or -1 past the end.
    int at(size_t i) {
        if (i < buf_.size()) return static_cast<unsigned char>(buf_[i]);
        return atAfterRefill(i);
    }
    int atAfterRefill(size_t i);
    Units scanCommentUnits(size_t from); // comment units, then "*/" or LF
    void illegalCharacter(char c);

    CharSource& in_;
    Sink& console_;
    std::string buf_; // every character read so far; buf_[positionCounter_] is next
    bool endSeen_ = false;
    bool stopped_ = false; // an illegal character ended the input
    long positionCounter_ = 0;
    long lastLength_ = 0;
    long lineCounter_ = 1;
    long illegalAt_ = -1;
    Condition condition_ = Condition::Normal;
    // Start of a run of comment units known to reach the end of the input
    // without "*/" or LF; -1 when none is known.
    long unitsFailFrom_ = -1;
};

} // namespace kora::checker
