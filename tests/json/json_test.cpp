// JSON values: what the reader accepts, where it says a document is broken, the
// span of each value's text, and what the writer makes of a value.

#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace {

using kora::Json;
using kora::parseJson;

TEST(Json, ValuesAndTheirSpans) {
    std::string doc =
        R"({"a": [1, -2.5e1, true, null], "s": "x\"\\\n\u00e9\ud83d\ude00", "o": {}})";
    auto v = parseJson(doc);
    ASSERT_TRUE(v);
    const Json* a = v->get("a");
    ASSERT_TRUE(a && a->isArray());
    ASSERT_EQ(a->items().size(), 4u);
    EXPECT_EQ(a->items()[1].asNumber(), -25);
    EXPECT_TRUE(a->items()[2].asBool());
    EXPECT_TRUE(a->items()[3].isNull());
    // The span covers the array from its opening bracket to just past the closing one, so the
    // substring is the source text, not a rewritten value.
    Json::Span span = a->span();
    EXPECT_EQ(doc.substr(span.begin, span.end - span.begin), "[1, -2.5e1, true, null]");
    EXPECT_EQ(v->text("s"), "x\"\\\n\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(v->get("o")->isObject());
    EXPECT_EQ(v->get("missing"), nullptr);
}

TEST(Json, BrokenDocumentsSayWhere) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "line 1: unexpected end"},
        {"{\"a\" 1}", "line 1: expected ':'"},
        {"[1,\n2", "line 2: expected ',' or ']'"},
        {"{\"a\": \"open", "line 1: a string without its closing quote"},
        {"[1] x", "line 1: text after the document"},
        {"{\"a\": tru}", "line 1: expected a value"},
        {"\"\\u12\"", "line 1: a bad \\u escape"},
        {"\"\\x\"", "line 1: a bad escape"},
        {"[\"a\n\"]", "line 1: a control character in a string"},
        {"[1,]", "line 1: expected a value"},
    };
    for (const auto& [doc, why] : cases) {
        SCOPED_TRACE(doc);
        std::string error;
        EXPECT_FALSE(parseJson(doc, &error));
        EXPECT_EQ(error, why);
    }
    std::string deep(100, '[');
    std::string error;
    // Balanced brackets, so that the depth limit and not a missing bracket stops the reader.
    EXPECT_FALSE(parseJson(deep + std::string(100, ']'), &error));
    EXPECT_EQ(error, "line 1: nested too deeply");
}

TEST(Json, ReadsAndWritesBack) {
    struct Case {
        const char* in;
        const char* out; // nullptr: not JSON
    };
    // The writer uses one compact form: blanks are dropped, an escaped slash comes out plain, 1e3
    // becomes 1000, and a control character stays escaped. Letters beyond ASCII are written as
    // UTF-8, so d835, dc65 becomes the four bytes of U+1D465. A lone surrogate stands for no
    // character and turns into U+FFFD.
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
            // A refused document has no value to write, so the dump below must be skipped.
            continue;
        }
        ASSERT_TRUE(v) << c.in;
        EXPECT_EQ(v->dump(), c.out) << c.in;
    }
}

// 0xff never occurs in UTF-8, and 0xc3 opens a two-byte sequence that the end of the string cuts
// off; each becomes U+FFFD. The literals are split before the "b" because it is a hex digit and
// would otherwise be read as part of the escape.
TEST(Json, InvalidUtf8IsWrittenAsReplacement) {
    // The checker's texts are bytes; the protocol's are UTF-8.
    EXPECT_EQ(Json(std::string("a\xff"
                               "b\xc3"))
                  .dump(),
              "\"a\xef\xbf\xbd"
              "b\xef\xbf\xbd\"");
    // These three bytes would encode the surrogate U+D800, which UTF-8 does not allow. Each byte
    // is replaced on its own, giving three replacement characters.
    EXPECT_EQ(Json(std::string("\xed\xa0\x80")).dump(), "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");
}

TEST(Json, NestingHasALimit) {
    // Both texts are balanced and differ only in depth; 60 levels must be accepted and 70 refused,
    // so the limit may lie anywhere from 60 to 69.
    EXPECT_TRUE(parseJson(std::string(60, '[') + std::string(60, ']')));
    EXPECT_FALSE(parseJson(std::string(70, '[') + std::string(70, ']')));
}

} // namespace
