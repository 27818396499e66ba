// The reader of the grader's own JSON: what a worker hands back and what
// --merge reads, each value with the span of its text.

#include <gtest/gtest.h>

#include <string>

#include "grade/json.h"

namespace {

using kora::grade::JsonValue;
using kora::grade::parseJson;

TEST(GradeJson, ValuesAndTheirSpans) {
    std::string doc =
        R"({"a": [1, -2.5e1, true, null], "s": "x\"\\\n\u00e9\ud83d\ude00", "o": {}})";
    auto v = parseJson(doc);
    ASSERT_TRUE(v);
    const JsonValue* a = v->find("a");
    // The null test comes first, so a missing key fails the assertion instead of being
    // dereferenced.
    ASSERT_TRUE(a && a->kind == JsonValue::Kind::Array);
    ASSERT_EQ(a->items.size(), 4u);
    EXPECT_EQ(a->items[1].number, -25);
    EXPECT_TRUE(a->items[2].boolean);
    EXPECT_TRUE(a->items[3].isNull());
    // begin and end are offsets into the document, with end one past the last character; the
    // blanks inside the array are kept.
    EXPECT_EQ(doc.substr(a->begin, a->end - a->begin), "[1, -2.5e1, true, null]");
    EXPECT_EQ(v->text("s"), "x\"\\\n\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(v->find("o")->kind, JsonValue::Kind::Object);
    EXPECT_EQ(v->find("missing"), nullptr);
}

TEST(GradeJson, BrokenDocumentsSayWhere) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "line 1: unexpected end"},
        {"{\"a\" 1}", "line 1: expected ':'"},
        {"[1,\n2", "line 2: expected ',' or ']'"},
        {"{\"a\": \"open", "line 1: a string without its closing quote"},
        {"[1] x", "line 1: text after the document"},
        {"{\"a\": tru}", "line 1: expected a value"},
        {"\"\\u12\"", "line 1: a bad \\u escape"},
    };
    for (const auto& [doc, why] : cases) {
        SCOPED_TRACE(doc);
        std::string error;
        EXPECT_FALSE(parseJson(doc, &error));
        EXPECT_EQ(error, why);
    }
    // All 100 brackets are closed, so depth is the only reason to refuse the text.
    std::string deep(100, '[');
    std::string error;
    EXPECT_FALSE(parseJson(deep + std::string(100, ']'), &error));
    EXPECT_EQ(error, "line 1: nested too deeply");
}

} // namespace
