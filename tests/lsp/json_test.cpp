// The protocol's JSON: what the reader accepts and what the writer makes of it.

#include <gtest/gtest.h>

#include "lsp/analysis.h"
#include "lsp/json.h"

namespace {

using kora::lsp::Json;
using kora::lsp::parseJson;

// Each input is parsed and dumped again, so one string shows both what was read and how it is
// written: blanks between tokens go, \/ becomes a plain slash and 1e3 comes out as 1000.
TEST(LspJson, ReadsAndWritesBack) {
    struct Case {
        const char* in;
        const char* out; // nullptr: not JSON
    };
    const Case cases[] = {
        {R"( {"a" : [1, -2.5, true, false, null], "b": {}} )",
         R"({"a":[1,-2.5,true,false,null],"b":{}})"},
        {R"("tab\t quote\" slash\/ back\\ nl\n")", R"("tab\t quote\" slash/ back\\ nl\n")"},
        {R"("\u00e9\ud835\udc65")", "\"\xc3\xa9\xf0\x9d\x91\xa5\""}, // a surrogate pair
        {R"("\ud835 alone")", "\"\xef\xbf\xbd alone\""},             // an unpaired one
        {R"("\u0001")", R"("\u0001")"},
        {"1e3", "1000"},
        {"[1,]", nullptr},
        {"{\"a\" 1}", nullptr},
        {"\"raw\x01control\"", nullptr},
        {"01x", nullptr},
        {"[] []", nullptr},
        {"\"\\x\"", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<Json> v = parseJson(c.in);
        if (!c.out) {
            EXPECT_FALSE(v) << c.in;
            continue;
        }
        // An ASSERT, since the next line dereferences v.
        ASSERT_TRUE(v) << c.in;
        EXPECT_EQ(v->dump(), c.out) << c.in;
    }
}

TEST(LspJson, InvalidUtf8IsWrittenAsReplacement) {
    // The checker's texts are bytes; the protocol's are UTF-8.
    EXPECT_EQ(Json(std::string("a\xff"
                               "b\xc3"))
                  .dump(),
              "\"a\xef\xbf\xbd"
              "b\xef\xbf\xbd\"");
    // These three bytes would encode the surrogate D800, which UTF-8 forbids; each byte gets its
    // own replacement character.
    EXPECT_EQ(Json(std::string("\xed\xa0\x80")).dump(), "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");
}

// Pins the limit between 60 and 70 levels, not to an exact depth.
TEST(LspJson, NestingHasALimit) {
    EXPECT_TRUE(parseJson(std::string(60, '[') + std::string(60, ']')));
    EXPECT_FALSE(parseJson(std::string(70, '[') + std::string(70, ']')));
}

TEST(LspPositions, ByteOffsetsBecomeUtf16Columns) {
    // The second line starts at byte 3: é takes bytes 3 and 4, the character outside the BMP 5 to
    // 8, x is byte 9 and ":=" is 11 and 12.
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

TEST(LspPositions, TextModeDropsTheCrOfCrLfOnly) {
    // The CR between b and c and the one at the end have no LF after them and stay.
    EXPECT_EQ(kora::lsp::textMode("a\r\nb\rc\r"), "a\nb\rc\r");
}

} // namespace
