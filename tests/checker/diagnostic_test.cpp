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

} // namespace
} // namespace kora
