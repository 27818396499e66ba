#include "checker/diagnostic.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

TEST(Diagnostic, PlaceCountsLineEndsAsOneCharacter) {
    struct Case {
        long offset;
        long line, column;
    } cases[] = {
        {0, 1, 1},   {2, 1, 3}, {3, 1, 4}, // "ab\n": the line end is on line 1
        {4, 2, 1},   {6, 3, 1}, {7, 3, 2}, //
        {-5, 1, 1},                        // before the text: its start
        {100, 3, 3},                       // past the end: the end
    };
    for (const Case& c : cases) {
        TextPlace p = placeOfOffset("abc\nd\nef", c.offset);
        EXPECT_EQ(p.line, c.line) << c.offset;
        EXPECT_EQ(p.column, c.column) << c.offset;
    }
}

TEST(Diagnostic, GnuStyleLine) {
    SyntaxResult r{1, 2, 5, "DO expected"};
    EXPECT_EQ(formatDiagnostic("a.ver", "{}\nbegin", r), "a.ver:2:3: error: DO expected\n");
    r.message.clear();
    EXPECT_EQ(formatDiagnostic("a.ver", "{}\nbegin", r), "a.ver:2:3: error: syntax error\n");
    EXPECT_EQ(formatDiagnostic("a.ver", "{}", SyntaxResult{}), "");
}

TEST(Diagnostic, JsonLineEscapesTheMessage) {
    EXPECT_EQ(formatResultJson({1, 3, 17, "Closing '}' expected"}),
              "{\"status\":1,\"line\":3,\"position\":17,\"message\":\"Closing '}' expected\"}\n");
    EXPECT_EQ(jsonEscape("a\"b\\c\n\x01"), "a\\\"b\\\\c\\n\\u0001");
}

TEST(Diagnostic, JsonTextIsValidUtf8WhateverTheBytes) {
    struct Case {
        const char* bytes;
        const char* json;
    };
    const Case cases[] = {
        {"\x84x\x81", "\\u00e4x\\u00fc"}, // extended letters of a name
        {"\xe1\xff", "\\u00df\\u00a0"},   // the code page's last rows
        {"\x7f\x1b", "\\u007f\\u001b"},   // control characters
        {"\xc3\xbc.ver", "\xc3\xbc.ver"}, // a UTF-8 file name stays
        {"\xe2\x82\xac \xf0\x9f\x99\x82", "\xe2\x82\xac \xf0\x9f\x99\x82"},
        {"\xc0\x80", "\\u2514\\u00c7"},                       // an overlong form is two bytes
        {"\xed\xa0\x80", "\\u03c6\\u00e1\\u00c7"},            // a surrogate, three
        {"\xe2\x82", "\\u0393\\u00e9"},                       // a sequence cut short
        {"\xf4\x90\x80\x80", "\\u2320\\u00c9\\u00c7\\u00c7"}, // past U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonEscape(c.bytes), c.json) << c.bytes;
}

TEST(Diagnostic, ControlCharactersAreShownVisibly) {
    EXPECT_EQ(visibleControls("a\x1b[2Jb\x07\x7f\x01"), "a^[[2Jb^G^?^A");
    EXPECT_EQ(visibleControls("line\n\tnext \x84"), "line\n\tnext \x84");
}

} // namespace
} // namespace kora
