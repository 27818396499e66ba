#pragma once
// Bytes of a program text as characters: the PC character set that program
// texts are written in, well-formed UTF-8, a JSON string made of either, and
// the lines that offsets into the text fall on.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kora {

// The PC character set as Unicode, for UTF-8 terminals, the web page and JSON.
// Control codes show as their PC glyphs; 0 as a blank.
extern const char32_t kCp437[256];

// The length of the well-formed UTF-8 sequence at text[i] (a byte above 127
// first), or 0 when there is none: no overlong form, no surrogate, nothing
// past U+10FFFF.
size_t utf8SequenceLength(std::string_view text, size_t i);

// Appends the UTF-8 encoding of the code point `cp`.
void appendUtf8(unsigned cp, std::string& out);

// `text` as the contents of a JSON string (without the quotes), valid UTF-8
// whatever the bytes: well-formed UTF-8 sequences (a file name) stay as they
// are; any other byte above 127 is a character of the PC code page (the
// extended letters of names) and is written as the \u escape of that character.
std::string jsonEscape(std::string_view text);

// `text` as a JSON string: jsonEscape between double quotes.
std::string jsonQuoted(std::string_view text);

// The offsets at which the lines of `text` start: 0, then one past each '\n'.
std::vector<size_t> lineStarts(std::string_view text);

// The 0-based line that `offset` falls on, given its text's lineStarts; a line
// end belongs to the line it ends, an offset past the end to the last line.
size_t lineOf(const std::vector<size_t>& starts, size_t offset);

} // namespace kora
