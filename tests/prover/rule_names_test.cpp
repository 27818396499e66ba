#include "prover/rule_names.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

// Every rule of every table has its text, taken from the table's own comment.
TEST(RuleNames, EveryRuleOfEveryTableIsNamed) {
    const struct {
        Table table;
        bool formula;
        const char* name;
        int rules;
    } books[] = {
        {Table::Proof, true, "proof", 6},        {Table::Formula, true, "formula", 67},
        {Table::Relation, true, "relation", 46}, {Table::Expr, false, "expression", 59},
        {Table::Sequence, false, "length", 2},   {Table::Sequence, true, "Prefix", 2},
    };
    for (const auto& b : books)
        for (int n = 1; n <= b.rules; ++n) {
            auto name = ruleName(b.table, n, b.formula);
            ASSERT_TRUE(name) << b.name << " " << n;
            EXPECT_EQ(name->table, b.name);
            EXPECT_EQ(name->number, n);
            EXPECT_NE(name->text.find("->"), std::string_view::npos) << b.name << " " << n;
        }
    EXPECT_FALSE(ruleName(Table::Relation, 47, true));
    EXPECT_FALSE(ruleName(Table::None, 1, true));
}

TEST(RuleNames, TheTextIsTheRuleAsTheTableSaysIt) {
    EXPECT_EQ(ruleName(Table::Relation, 20, true)->text, "lt(a, diff(b, c)) -> lt(sum(a, c), b)");
    // A rule stated over two lines, and one followed by a remark of its own.
    EXPECT_EQ(ruleName(Table::Formula, 40, true)->text,
              "imp(con(eq(aref(id(x), i), e), A), B) if notOccurs(x, e) -> imp(eq(aref(id(x), "
              "i), e), imp(A, B))");
    EXPECT_EQ(ruleName(Table::Relation, 11, true)->text,
              "eq(id(x), id(y)) if name of y smaller than name of x -> eq(id(y), id(x))");
    EXPECT_EQ(ruleName(Table::Sequence, 1, false)->text, "length(enQ(q, x)) -> sum(length(q), 1)");
    EXPECT_EQ(ruleName(Table::Sequence, 1, true)->text, "Prefix(Null, t) -> true");
}

} // namespace
} // namespace kora
