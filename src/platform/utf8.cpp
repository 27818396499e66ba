/*
 * Converts between UTF-8 bytes and code points, steps through text both ways and measures
 * characters in terminal cells. utf8Length and utf8Previous both rest on decodeUtf8, so stepping
 * forward and back uses the same test of a valid sequence. No state is kept between calls.
 * decodeUtf8 reads its first byte unchecked, so the index must lie inside the text.
 */
#include "platform/utf8.h"

namespace kora {

long decodeUtf8(std::string_view s, std::size_t i, std::size_t* len) {
    *len = 1;
    // Where char is signed, a byte such as 0xC3 would be negative and pass for ASCII without this
    // cast.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) return b;
    std::size_t n;
    long c;
    long least; // the smallest code point of that length: shorter forms are invalid
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they are refused with the stray
    // continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    if (i + n > s.size()) return -1;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return -1;
        // Each step appends six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses what the lead byte alone lets through: E0 80 80 gives 0, ED A0 80 the surrogate
    // 0xD800, F4 90 80 80 gives 0x110000.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    *len = n;
    return c;
}

std::string encodeUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

std::size_t utf8Length(std::string_view s, std::size_t i) {
    std::size_t len;
    decodeUtf8(s, i, &len);
    return len;
}

std::size_t utf8Previous(std::string_view s, std::size_t i) {
    // A sequence is at most 4 bytes: try the starts that could end at i.
    for (std::size_t back = 2; back <= 4 && back <= i; ++back) {
        std::size_t len;
        // The length must match too: in C3 A9 61 with i = 3, going back 3 decodes a sequence of
        // only 2 bytes, so the last byte stands alone.
        if (decodeUtf8(s, i - back, &len) >= 0 && len == back) return i - back;
    }
    return i - 1;
}

int cellWidth(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static const Range zero[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489},   {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
        {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},   {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
        {0x202A, 0x202E}, {0x2060, 0x2064},   {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
        {0xFEFF, 0xFEFF}, {0xE0000, 0xE0FFF},
    };
    static const Range wide[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
        {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x26AA, 0x26AB},
        {0x26BD, 0x26BE},   {0x26F5, 0x26F5},   {0x2705, 0x2705},   {0x270A, 0x270B},
        {0x2728, 0x2728},   {0x274C, 0x274C},   {0x2753, 0x2755},   {0x2795, 0x2797},
        {0x2B1B, 0x2B1C},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    // Control characters count as zero cells, while 0x20 and 0xA0 go on to the tables.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    for (const Range& r : zero)
        if (c >= r.first && c <= r.last) return 0;
    for (const Range& r : wide)
        if (c >= r.first && c <= r.last) return 2;
    return 1;
}

} // namespace kora
