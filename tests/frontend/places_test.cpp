#include "frontend/places.h"

#include <gtest/gtest.h>

#include "frontend/parser.h"

namespace kora {
namespace {

// The conjuncts of the precondition as the text writes them.
std::vector<std::string> written(const std::string& text) {
    StringSink out;
    SourceMap where;
    Term prog = parseProgramText(text, out, &where);
    EXPECT_NE(prog, nullptr) << text;
    if (!prog) return {};
    std::vector<std::string> parts;
    for (TextSpan s : conjunctSpans(text, where.pre, prog->arg(0)))
        parts.push_back(text.substr(size_t(s.begin), size_t(s.end - s.begin)));
    return parts;
}

TEST(ConjunctSpans, TheConjunctsOfAnAnnotationAsWritten) {
    using Parts = std::vector<std::string>;
    const struct {
        const char* pre;
        Parts parts;
    } cases[] = {
        {"{x > 0}", {"x > 0"}},
        {"{ x > 0 and  y = 1 }", {"x > 0", "y = 1"}},
        // Parentheses around conjunctions group nothing apart.
        {"{(a = 1 and b = 2) and c = 3}", {"a = 1", "b = 2", "c = 3"}},
        {"{a[i + 1] = 2 and (x + 1) * 2 > 0}", {"a[i + 1] = 2", "(x + 1) * 2 > 0"}},
        // An OR or ==> at the top makes one conjunct; so does a NOT.
        {"{a = 1 and b = 2 or c = 3}", {"a = 1 and b = 2 or c = 3"}},
        {"{not (a = 1 and b = 2) and P(x, y)}", {"not (a = 1 and b = 2)", "P(x, y)"}},
        {"{x = 1 /* one */ and y = 2}", {"x = 1", "y = 2"}},
        {"{x >= -1 and\n  y <> 2}", {"x >= -1", "y <> 2"}},
        {"{}", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(std::string(c.pre) + " x := 1 {true}"), c.parts) << c.pre;
}

} // namespace
} // namespace kora
