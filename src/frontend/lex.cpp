/*
 * Turns program text into tokens by splitting it into pieces with a byte-class table, then joining
 * or classifying those pieces. tokenize runs both passes: pieceAt finds each piece's bounds, and
 * classify handles what is neither a comment nor a multi-piece operator. Pieces are views into the
 * text, so the text must stay alive until tokenize returns; the tokens themselves own their
 * strings. An unrecognized piece is reported to the sink and becomes an Errortok, and scanning
 * goes on after it.
 */
#include "frontend/lex.h"

#include <array>

namespace kora {

namespace {

// Other takes in punctuation, the underscore and every byte without a class of its own; outside a
// name or number, pieceAt makes each such byte a piece by itself.
enum class Cls : uint8_t { Blank, Digit, Lower, Upper, Other };

// The splitter's byte classes; the extended letters are those of the PC code page.
constexpr std::array<Cls, 256> makeClasses() {
    std::array<Cls, 256> c{};
    for (auto& x : c)
        x = Cls::Other;
    for (int b : {9, 10, 11, 12, 13, 32})
        c[b] = Cls::Blank;
    for (int b = '0'; b <= '9'; ++b)
        c[b] = Cls::Digit;
    for (int b = 'a'; b <= 'z'; ++b)
        c[b] = Cls::Lower;
    for (int b = 129; b <= 141; ++b)
        c[b] = Cls::Lower;
    for (int b = 147; b <= 152; ++b)
        c[b] = Cls::Lower;
    for (int b = 159; b <= 164; ++b)
        c[b] = Cls::Lower;
    for (int b : {145, 155, 166, 169})
        c[b] = Cls::Lower;
    for (int b = 'A'; b <= 'Z'; ++b)
        c[b] = Cls::Upper;
    for (int b : {142, 143, 144, 146, 153, 154, 157, 158, 165, 167, 170})
        c[b] = Cls::Upper;
    return c;
}
constexpr std::array<Cls, 256> kClass = makeClasses();

Cls cls(char ch) {
    // The cast keeps the index in 0 to 255. Where char is signed, an extended letter would
    // otherwise index before the table.
    return kClass[static_cast<unsigned char>(ch)];
}
bool isBlank(char ch) {
    return cls(ch) == Cls::Blank;
}
bool isDigit(char ch) {
    return cls(ch) == Cls::Digit;
}
bool isLetter(char ch) {
    return cls(ch) == Cls::Lower || cls(ch) == Cls::Upper;
}
bool isNameChar(char ch) {
    // An underscore may continue a name but does not start a longer piece in pieceAt: "a_b" is one
    // piece, while "_b" splits into "_" and "b".
    return isLetter(ch) || isDigit(ch) || ch == '_';
}

bool digitAt(std::string_view t, size_t i) {
    return i < t.size() && isDigit(t[i]);
}

size_t skipDigits(std::string_view t, size_t i) {
    while (digitAt(t, i))
        ++i;
    return i;
}

// The end of the longest prefix from `i` that has the form of a real number:
// digits, optionally "." and digits, optionally an exponent.
size_t realEnd(std::string_view t, size_t i) {
    i = skipDigits(t, i);
    if (i < t.size() && t[i] == '.' && digitAt(t, i + 1)) i = skipDigits(t, i + 1);
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        // The exponent is looked at through j, so i moves only when a digit really follows. For
        // "1e+" the end stays before the "e".
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        if (digitAt(t, j)) i = skipDigits(t, j);
    }
    return i;
}

// A run of digits above 32767 (saturating, so any length is safe).
bool tooLarge(std::string_view digits) {
    long v = 0;
    for (char ch : digits) {
        v = v * 10 + (ch - '0');
        // Returning at the first excess also keeps v small: it is at most 32767 before a step, so
        // at most 327679 after it.
        if (v > 32767) return true;
    }
    return false;
}

// The bounds of the next piece, or nothing when only blanks remain.
std::optional<std::pair<size_t, size_t>> pieceAt(std::string_view t, size_t i) {
    while (i < t.size() && isBlank(t[i]))
        ++i;
    if (i >= t.size()) return std::nullopt;
    size_t start = i;
    if (isLetter(t[i])) {
        ++i;
        while (i < t.size() && isNameChar(t[i]))
            ++i;
        return std::pair{start, i};
    }
    if (isDigit(t[i])) {
        i = skipDigits(t, i);
        // Decides whether the digits are the start of a real number. "1.5" and "2e-3" are kept
        // whole, but "2e+3" splits into "2", "e", "+" and "3", because a plus sign is not looked
        // for here.
        bool realFollows =
            i < t.size() && (t[i] == '.' || t[i] == 'e' || t[i] == 'E') &&
            (digitAt(t, i + 1) || (i + 1 < t.size() && t[i + 1] == '-' && digitAt(t, i + 2)));
        // An oversized run also goes through realEnd, so "40000e+3" stays one piece and gives one
        // error rather than several tokens.
        if (realFollows || tooLarge(t.substr(start, i - start))) i = realEnd(t, start);
        return std::pair{start, i};
    }
    return std::pair{start, i + 1};
}

struct Keyword {
    std::string_view text;
    Tok tag;
};
constexpr Keyword kKeywords[] = {
    {"begin", Tok::Begin}, {"end", Tok::End},    {"var", Tok::Vartok}, {"integer", Tok::Inttok},
    {"if", Tok::Iftok},    {"then", Tok::Then},  {"else", Tok::Else},  {"while", Tok::While},
    {"do", Tok::Do},       {"for", Tok::For},    {"to", Tok::To},      {"true", Tok::True},
    {"false", Tok::False}, {"or", Tok::Ortok},   {"and", Tok::Andtok}, {"not", Tok::Nottok},
    {"div", Tok::Div},     {"mod", Tok::Modtok},
};

std::optional<Tok> singleCharToken(std::string_view p) {
    if (p.size() != 1) return std::nullopt;
    switch (p[0]) {
    case '+': return Tok::Plus;
    case '-': return Tok::Minus;
    case '*': return Tok::Times;
    // "/" and the word "div" yield the same tag, so the parser sees no difference between them.
    case '/': return Tok::Div;
    case '<': return Tok::Lt;
    case '>': return Tok::Gt;
    case '=': return Tok::Eq;
    case ';': return Tok::Semicolon;
    case ':': return Tok::Colon;
    case ',': return Tok::Comma;
    case '(': return Tok::Lparen;
    case ')': return Tok::Rparen;
    case '[': return Tok::Lbracket;
    case ']': return Tok::Rbracket;
    case '{': return Tok::Lcurly;
    case '}': return Tok::Rcurly;
    default: return std::nullopt;
    }
}

std::optional<Tok> keyword(std::string_view p) {
    // Guards the buffer below: the longest keyword, "integer", has exactly 7 letters, so nothing
    // longer can match.
    if (p.size() > 7) return std::nullopt;
    char lower[7];
    // Only ASCII capitals are folded, which makes "WHILE" and "While" the same keyword.
    for (size_t i = 0; i < p.size(); ++i)
        lower[i] = p[i] >= 'A' && p[i] <= 'Z' ? static_cast<char>(p[i] - 'A' + 'a') : p[i];
    const std::string_view word(lower, p.size());
    for (const auto& k : kKeywords)
        if (word == k.text) return k.tag;
    return std::nullopt;
}

bool isName(std::string_view p) {
    if (p.empty() || !(isLetter(p[0]) || p[0] == '_')) return false;
    for (char ch : p.substr(1))
        if (!isNameChar(ch)) return false;
    return true;
}

bool isIntPiece(std::string_view p) {
    if (p.empty()) return false;
    for (char ch : p)
        if (!isDigit(ch)) return false;
    // Leading zeros do no harm: "007" passes and becomes 7.
    return !tooLarge(p);
}

// Rule 7 of the classification: one piece on its own.
Token classify(std::string_view p, Sink& out) {
    if (auto t = singleCharToken(p)) return {*t, "", 0};
    // Keywords come before names, since "while" would also pass isName.
    if (auto t = keyword(p)) return {*t, "", 0};
    if (isName(p))
        return {cls(p[0]) == Cls::Upper || p[0] == '_' ? Tok::Upid : Tok::Id, std::string(p), 0};
    if (isIntPiece(p)) {
        int v = 0;
        for (char ch : p)
            v = v * 10 + (ch - '0');
        // The cast cannot lose anything, as isIntPiece has limited the value to 0 to 32767. A
        // minus sign is a token of its own.
        return {Tok::Int, "", static_cast<int16_t>(v)};
    }
    out.beep();
    out.write("Unrecognized token : ");
    out.write(p);
    out.write("\n");
    return {Tok::Errortok, "", 0};
}

} // namespace

bool Token::operator==(const Token& o) const {
    if (tag != o.tag) return false;
    // Only names carry text and only Int carries a value that matters; for the other tags, equal
    // tags are enough.
    if (tag == Tok::Id || tag == Tok::Upid) return text == o.text;
    if (tag == Tok::Int) return value == o.value;
    return true;
}

std::optional<std::pair<std::string, size_t>> nextPiece(std::string_view text, size_t from) {
    // Without a NUL, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    auto p = pieceAt(text, from);
    if (!p) return std::nullopt;
    // The second member can be passed back as `from` to walk through the text piece by piece.
    return std::pair{std::string(text.substr(p->first, p->second - p->first)), p->second};
}

std::optional<std::vector<Token>> tokenize(std::string_view text, Sink& out) {
    text = text.substr(0, text.find('\0'));

    // First pass: pieces, with blanks and line comments removed.
    std::vector<std::string_view> pieces;
    size_t at = 0;
    while (auto p = pieceAt(text, at)) {
        std::string_view piece = text.substr(p->first, p->second - p->first);
        if (piece == "%") {
            // A comment on the last line ends with the text, as the checker takes it.
            size_t lf = text.find('\n', p->second);
            if (lf == std::string_view::npos) break;
            // Scanning resumes after the line feed, so nothing in the comment reaches the second
            // pass, not even the start or end of a block comment.
            at = lf + 1;
            continue;
        }
        pieces.push_back(piece);
        at = p->second;
    }

    // Second pass: block comments and multi-piece operators.
    std::vector<Token> tokens;
    size_t n = pieces.size();
    tokens.reserve(n); // a piece makes at most one token
    // False past the end, so the rules below can look one or two pieces ahead without checking
    // bounds.
    auto is = [&](size_t i, std::string_view s) { return i < n && pieces[i] == s; };
    for (size_t i = 0; i < n;) {
        const size_t before = tokens.size();
        // Works because each piece points into text; copying the pieces into strings would break
        // this subtraction.
        const auto offset = static_cast<uint32_t>(pieces[i].data() - text.data());
        // 1: "/" "*" opens a block comment that ends after the first "*" "/"
        if (is(i, "/") && is(i + 1, "*")) {
            size_t j = i + 2;
            while (j < n && !(is(j, "*") && is(j + 1, "/")))
                ++j;
            if (j >= n) {
                // The tokens found before the unclosed comment are still returned.
                out.write("comment not closed");
                break;
            }
            i = j + 2;
            continue;
        }
        // 2-6: operators of two or three pieces
        if (is(i, ":") && is(i + 1, "=")) {
            // Blanks are already gone, so ": =" is read as an assignment just like ":=".
            tokens.push_back({Tok::Assign, "", 0});
            i += 2;
        } else if (is(i, "<") && is(i + 1, "=")) {
            tokens.push_back({Tok::Le, "", 0});
            i += 2;
        } else if (is(i, ">") && is(i + 1, "=")) {
            tokens.push_back({Tok::Ge, "", 0});
            i += 2;
        } else if (is(i, "<") && is(i + 1, ">")) {
            tokens.push_back({Tok::Ne, "", 0});
            i += 2;
        } else if (is(i, "=") && is(i + 1, "=") && is(i + 2, ">")) {
            // All three pieces are needed: "= =" without ">" yields two Eq tokens.
            tokens.push_back({Tok::Imptok, "", 0});
            i += 3;
        } else {
            tokens.push_back(classify(pieces[i], out)); // 7
            ++i;
        }
        // The offset is that of the first piece, so an operator of several pieces is placed where
        // it begins.
        if (tokens.size() > before) tokens.back().offset = offset;
    }
    return tokens;
}

} // namespace kora
