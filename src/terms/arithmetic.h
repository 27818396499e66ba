#pragma once
// The arithmetic a program's conditions and runs mean: the system's own 16-bit
// values (the default), or mathematical integers, as a course chooses. The rules
// and their trace do not depend on it; the second opinion, the runs and the
// doors onto them do.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kora {

enum class Arithmetic : uint8_t { Bits16, Unbounded };

// "16-bit" or "unbounded", as the command line and the program line spell them.
const char* arithmeticName(Arithmetic a);
std::optional<Arithmetic> parseArithmetic(std::string_view word);

// The setting a program gives itself: a comment line `% kora: arithmetic unbounded`
// (or `16-bit`), anywhere in the text, spaces around the words free; the last
// such line governs. Nothing when the program has none or its word is unknown.
std::optional<Arithmetic> programArithmetic(std::string_view text);

} // namespace kora
