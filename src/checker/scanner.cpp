#include "checker/scanner.h"

#include <array>
#include <iterator>
#include <string_view>

#include "checker/getchar.h"

namespace kora::checker {

namespace {

// A refill asks getChar for at most this many characters.
constexpr size_t kRefill = 512;

bool isLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isLower(int c) {
    return c >= 'a' && c <= 'z';
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isWordChar(int c) {
    return isLetter(c) || isDigit(c) || c == '_';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view text, std::string_view keyword) {
    if (text.size() != keyword.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != keyword[i]) return false;
    return true;
}

struct Fixed {
    int rule;
    std::string_view text;
    Token token;
};

// Rules 1 to 16: the keywords, in any letter case.
constexpr Fixed kKeywords[] = {
    {1, "and", Token::AND},
    {2, "begin", Token::BEGINtoken},
    {3, "div", Token::DIV},
    {4, "do", Token::DO},
    {5, "else", Token::ELSE},
    {6, "end", Token::END},
    {7, "false", Token::FALSEtoken},
    {8, "for", Token::FOR},
    {9, "if", Token::IF},
    {10, "mod", Token::MOD},
    {11, "not", Token::NOT},
    {12, "or", Token::OR},
    {13, "then", Token::THEN},
    {14, "to", Token::TO},
    {15, "true", Token::TRUEtoken},
    {16, "while", Token::WHILE},
};

// Rules 17 to 36: the symbols.
constexpr Fixed kSymbols[] = {
    {17, ":=", Token::ASSIGN},  {18, "(", Token::LPAREN},    {19, ")", Token::RPAREN},
    {20, "[", Token::LBRACKET}, {21, "]", Token::RBRACKET},  {22, "{", Token::LBRACE},
    {23, "}", Token::RBRACE},   {24, ";", Token::SEMICOLON}, {25, ",", Token::COMMA},
    {26, "+", Token::PLUS},     {27, "-", Token::MINUS},     {28, "*", Token::TIMES},
    {29, "/", Token::REALDIV},  {30, "=", Token::EQ},        {31, "<>", Token::NE},
    {32, "<=", Token::LE},      {33, ">=", Token::GE},       {34, "<", Token::LT},
    {35, ">", Token::GT},       {36, "==>", Token::IMPLIES},
};

// Whether some symbol starts with the byte.
constexpr std::array<bool, 256> makeSymbolStarts() {
    std::array<bool, 256> starts{};
    for (const Fixed& s : kSymbols)
        starts[static_cast<unsigned char>(s.text[0])] = true;
    return starts;
}
constexpr std::array<bool, 256> kSymbolStarts = makeSymbolStarts();

// The best match so far: the longest, and of equally long ones the earliest rule.
struct Match {
    int rule = 0;
    size_t length = 0;
    Token token = Token::End;

    void consider(int r, size_t len, Token t = Token::End) {
        if (len == 0) return;
        if (len > length || (len == length && r < rule)) *this = {r, len, t};
    }
};

} // namespace

const char* tokenName(Token t) {
    static const char* const kNames[] = {
        "End",     "error",     "undefined", "BEGINtoken", "COMMA",      "DO",       "ELSE",
        "END",     "FOR",       "FROM",      "IF",         "THEN",       "TO",       "WHILE",
        "EQ",      "NE",        "LE",        "GE",         "LT",         "GT",       "PLUS",
        "MINUS",   "OR",        "IMPLIES",   "TIMES",      "REALDIV",    "DIV",      "MOD",
        "AND",     "NOT",       "LPAREN",    "RPAREN",     "LBRACKET",   "RBRACKET", "LBRACE",
        "RBRACE",  "SEMICOLON", "ASSIGN",    "TRUEtoken",  "FALSEtoken", "CONSTANT", "ID",
        "INTEGER",
    };
    int i = static_cast<int>(t);
    return i >= 0 && i < static_cast<int>(std::size(kNames)) ? kNames[i] : "?";
}

void Scanner::reset() {
    buf_.clear();
    endSeen_ = false;
    stopped_ = false;
    positionCounter_ = 0;
    lastLength_ = 0;
    lineCounter_ = 1;
    illegalAt_ = -1;
    condition_ = Condition::Normal;
    unitsFailFrom_ = -1;
}

int Scanner::atAfterRefill(size_t i) {
    while (i >= buf_.size() && !endSeen_) {
        const size_t had = buf_.size();
        buf_.resize(had + kRefill);
        const size_t got = in_.read(buf_.data() + had, kRefill);
        buf_.resize(had + got);
        if (got < kRefill) endSeen_ = true;
    }
    return i < buf_.size() ? static_cast<unsigned char>(buf_[i]) : -1;
}

// A comment unit is one character other than "*" and LF, or a "*" with the
// character after it when that is not "/". The units from a place split the
// text in one way only, so the first "*/" or LF between units ends the only
// match there is.
Scanner::Units Scanner::scanCommentUnits(size_t from) {
    for (size_t i = from;;) {
        // Runs of units fall into step after any character other than "*": from
        // such a place on, this run is one already seen to reach the end.
        if (unitsFailFrom_ >= 0 && i > from && static_cast<long>(i) - 1 >= unitsFailFrom_ &&
            at(i - 1) != '*')
            return {};
        int c = at(i);
        if (c < 0) break;
        if (c == '\n') return {UnitsEnd::LineEnd, i + 1};
        if (c != '*') {
            ++i;
            continue;
        }
        int d = at(i + 1);
        if (d == '/') return {UnitsEnd::Close, i + 2};
        if (d < 0) break;
        i += 2; // a "*" with the character after it
    }
    if (unitsFailFrom_ < 0 || static_cast<long>(from) < unitsFailFrom_)
        unitsFailFrom_ = static_cast<long>(from);
    return {};
}

void Scanner::illegalCharacter(char c) {
    std::string line = "\n ===> No Token starts with ";
    line += c;
    line += '\n';
    console_.write(line);
    stopped_ = true;
    illegalAt_ = lastMatchStart();
}

Token Scanner::next() {
    for (;;) {
        if (stopped_) return Token::End;
        const size_t p = static_cast<size_t>(positionCounter_);
        const int c = at(p);
        if (c < 0) return Token::End;

        Match m;
        // 1 to 16, 37, 38: a keyword only when it is the whole word, since the
        // name rules match the whole word and a keyword prefix is shorter.
        if (isLetter(c)) {
            size_t e = p + 1;
            while (isWordChar(at(e)))
                ++e;
            std::string_view word(buf_.data() + p, e - p);
            for (const Fixed& k : kKeywords)
                if (equalsIgnoringCase(word, k.text)) m.consider(k.rule, word.size(), k.token);
            m.consider(isLower(c) ? 37 : 38, word.size(), isLower(c) ? Token::ID : Token::CONSTANT);
        }
        // 17 to 36
        if (kSymbolStarts[static_cast<size_t>(c)])
            for (const Fixed& s : kSymbols) {
                if (static_cast<unsigned char>(s.text[0]) != c) continue;
                size_t i = 1;
                while (i < s.text.size() && at(p + i) == static_cast<unsigned char>(s.text[i]))
                    ++i;
                if (i == s.text.size()) m.consider(s.rule, i, s.token);
            }
        // 39
        if (isDigit(c)) {
            size_t e = p + 1;
            while (isDigit(at(e)))
                ++e;
            m.consider(39, e - p, Token::INTEGER);
        }
        // 40: "/*" units "*/"   41: "/*" units LF
        if (c == '/' && at(p + 1) == '*') {
            Units u = scanCommentUnits(p + 2);
            if (u.how == UnitsEnd::Close) m.consider(40, u.end - p);
            if (u.how == UnitsEnd::LineEnd) m.consider(41, u.end - p);
        }
        // 42: units "*/"   43: units LF (comment condition only)
        if (condition_ == Condition::Comment) {
            Units u = scanCommentUnits(p);
            if (u.how == UnitsEnd::Close) m.consider(42, u.end - p);
            if (u.how == UnitsEnd::LineEnd) m.consider(43, u.end - p);
        }
        // 44: "%", any characters but LF, LF; the LF may be missing at the end
        // of the text, as the run's lexer also ends the comment there
        bool commentEndsLine = false;
        if (c == '%') {
            size_t e = p + 1;
            while (at(e) >= 0 && at(e) != '\n')
                ++e;
            commentEndsLine = at(e) == '\n';
            m.consider(44, (commentEndsLine ? e + 1 : e) - p);
        }
        if (c == '\n') m.consider(45, 1);
        if (c == ' ') m.consider(46, 1);
        if (c == '\t') m.consider(47, 1);
        if (c != '\n') m.consider(48, 1);

        positionCounter_ += static_cast<long>(m.length);
        lastLength_ = static_cast<long>(m.length);
        switch (m.rule) {
        case 40: break;
        case 41:
            ++lineCounter_;
            condition_ = Condition::Comment;
            break;
        case 42: condition_ = Condition::Normal; break;
        case 43: ++lineCounter_; break;
        case 44:
            if (commentEndsLine) ++lineCounter_;
            break;
        case 45: ++lineCounter_; break;
        case 46:
        case 47: break;
        case 48: illegalCharacter(static_cast<char>(c)); return Token::End;
        default: return m.token;
        }
    }
}

} // namespace kora::checker
