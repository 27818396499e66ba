/*
 * Turns the arithmetic setting into its word and back, and finds it in a program's text by
 * scanning line by line over views, without copying.
 */
#include "terms/arithmetic.h"

namespace kora {

const char* arithmeticName(Arithmetic a) {
    return a == Arithmetic::Unbounded ? "unbounded" : "16-bit";
}

std::optional<Arithmetic> parseArithmetic(std::string_view word) {
    if (word == "16-bit") return Arithmetic::Bits16;
    if (word == "unbounded") return Arithmetic::Unbounded;
    return std::nullopt;
}

namespace {

bool isBlank(char c) {
    // With '\r' a blank, a CRLF line's "unbounded\r" still parses as "unbounded".
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Takes `word` off the front of `s`, with the blanks after it.
bool take(std::string_view& s, std::string_view word) {
    // A shorter `s` just fails to match, since substr clamps the count; `s` is then unchanged.
    if (s.substr(0, word.size()) != word) return false;
    s = trimmed(s.substr(word.size()));
    return true;
}

} // namespace

std::optional<Arithmetic> programArithmetic(std::string_view text) {
    std::optional<Arithmetic> found;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // "% kora: arithmetic 16-bit" shrinks take by take to "16-bit".
        if (!take(line, "%") || !take(line, "kora:") || !take(line, "arithmetic")) continue;
        // An unknown word leaves an earlier line's setting standing.
        if (auto a = parseArithmetic(line)) found = a;
    }
    return found;
}

} // namespace kora
