#pragma once
// UTF-8 as the editor and the screen read it: a valid sequence is one
// character; any other byte is a character of its own (shown as its PC
// glyph), so that a text that is not UTF-8 is shown and kept byte for byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace kora {

// The code point of the valid UTF-8 sequence at s[i] and its length in *len;
// -1 (and *len 1) when the byte at i starts none.
long decodeUtf8(std::string_view s, std::size_t i, std::size_t* len);
// The UTF-8 bytes of a code point.
std::string encodeUtf8(char32_t c);
// How many bytes the character at s[i] takes: a valid sequence's length, else 1.
std::size_t utf8Length(std::string_view s, std::size_t i);
// Where the character that ends at s[i] starts (i > 0).
std::size_t utf8Previous(std::string_view s, std::size_t i);
// How many terminal cells a character takes: 2 for a wide (East Asian,
// emoji) character, 0 for a combining mark or another zero-width character,
// else 1.
int cellWidth(char32_t c);

} // namespace kora
