#pragma once
// The lexer of the verification run: the text becomes a list of tokens in two
// passes (splitting into pieces, then classification).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terms/sink.h"

namespace kora {

enum class Tok : uint8_t {
    Id = 1,
    Upid,
    Int,
    Plus,
    Minus,
    Times,
    Div,
    Modtok,
    True,
    False,
    Lt,
    Le,
    Eq,
    Gt,
    Ge,
    Ne,
    Ortok,
    Andtok,
    Nottok,
    Imptok,
    Begin,
    End,
    Vartok,
    Inttok,
    Iftok,
    Then,
    Else,
    While,
    Do,
    For,
    To,
    Lparen,
    Rparen,
    Lbracket,
    Rbracket,
    Lcurly,
    Rcurly,
    Assign,
    Comma,
    Colon,
    Semicolon,
    Errortok
};

struct Token {
    Tok tag;
    std::string text;    // id and upid: the piece as written
    int16_t value = 0;   // int
    uint32_t offset = 0; // of its first character in the text; not part of its identity
    bool operator==(const Token& o) const;
};

// The next piece and the offset just after it, or nothing when only blanks remain.
std::optional<std::pair<std::string, size_t>> nextPiece(std::string_view text, size_t from);

// The token list. The text ends at its first NUL byte; a line comment on the
// last line ends with it. Messages go to `out`.
std::optional<std::vector<Token>> tokenize(std::string_view text, Sink& out);

} // namespace kora
