// Positions in the protocol: UTF-16 columns, and the text of a document.

#include <gtest/gtest.h>

#include "lsp/analysis.h"

namespace {

TEST(LspPositions, ByteOffsetsBecomeUtf16Columns) {
    std::string text = "ab\n\xc3\xa9\xf0\x9d\x91\xa5x := 1\n";
    kora::lsp::LineIndex lines(text);
    auto at = [&](size_t offset) {
        kora::lsp::Position p = lines.position(offset);
        return std::to_string(p.line) + ":" + std::to_string(p.character);
    };
    EXPECT_EQ(at(0), "0:0");
    EXPECT_EQ(at(3), "1:0");
    EXPECT_EQ(at(5), "1:1");   // after é
    EXPECT_EQ(at(9), "1:3");   // after the surrogate pair
    EXPECT_EQ(at(999), "2:0"); // past the end: the end
    EXPECT_EQ(lines.offset(2, 7), 9u);
    kora::lsp::Range r = lines.token(11); // ":="
    EXPECT_EQ(r.end.character - r.start.character, 2);
}

} // namespace
