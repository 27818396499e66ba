#include "prover/rule_names.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.h"

namespace kora {
namespace {

// Every rule of every table has its text, taken from the table's own comment,
// and the tables have the rules they are known to have, no more.
TEST(RuleNames, EveryRuleOfEveryTableIsNamed) {
    const struct {
        Table table;
        RuleBook book;
        bool formula;
        const char* name;
        int rules;
    } books[] = {
        {Table::Proof, RuleBook::Proof, true, "proof", 6},
        {Table::Formula, RuleBook::Formula, true, "formula", 67},
        {Table::Relation, RuleBook::Relation, true, "relation", 46},
        {Table::Expr, RuleBook::Expression, false, "expression", 59},
        {Table::Sequence, RuleBook::Length, false, "length", 2},
        {Table::Sequence, RuleBook::Prefix, true, "Prefix", 2},
    };
    for (const auto& b : books) {
        EXPECT_EQ(ruleCount(b.book), b.rules) << b.name;
        for (int n = 1; n <= b.rules; ++n) {
            auto name = ruleName(b.table, n, b.formula);
            ASSERT_TRUE(name) << b.name << " " << n;
            EXPECT_EQ(name->table, b.name);
            EXPECT_EQ(name->number, n);
            EXPECT_NE(name->text.find("->"), std::string_view::npos) << b.name << " " << n;
        }
        EXPECT_FALSE(ruleName(b.table, b.rules + 1, b.formula)) << b.name;
    }
    EXPECT_FALSE(ruleName(Table::None, 1, true));
}

// The rule tables that the build reads the texts from, "Formula=Engine::formulaTable=
// formula_rules.cpp", in a CMakeLists.txt, each with its file among those the texts
// depend on.
std::set<std::string> ruleTables(const std::string& cmakeLists) {
    std::string text = slurp(std::filesystem::path(KORA_FIXTURES) / "../.." / cmakeLists);
    const size_t depends = text.find("DEPENDS", text.find("rule_texts"));
    std::string after = depends == std::string::npos ? "" : text.substr(depends);
    after = after.substr(0, after.find("COMMENT"));
    std::set<std::string> tables;
    const std::regex table("(\\w+)=([\\w:]+)=\\$\\{\\w+\\}/(\\w+\\.cpp)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), table);
         it != std::sregex_iterator(); ++it) {
        const std::string file = (*it)[3];
        tables.insert((*it)[1].str() + "=" + (*it)[2].str() + "=" + file);
        EXPECT_NE(after.find(file), std::string::npos)
            << cmakeLists << ": the rule texts do not depend on " << file;
    }
    return tables;
}

// The browser edition builds the rule texts itself: with the same tables.
TEST(RuleNames, TheBrowserEditionReadsTheSameRuleTables) {
    const std::set<std::string> tables = ruleTables("src/prover/CMakeLists.txt");
    EXPECT_EQ(tables.size(), 6u);
    EXPECT_EQ(ruleTables("web/CMakeLists.txt"), tables);
}

// The guide to the rules gives each table's count in its heading.
TEST(RuleNames, TheGuideCountsTheRulesOfTheTables) {
    std::ifstream in(std::string(KORA_FIXTURES) + "/../../docs/rules.md");
    ASSERT_TRUE(in);
    const struct {
        const char* heading;
        int rules;
    } headings[] = {
        {"### Formulas", ruleCount(RuleBook::Formula)},
        {"### Comparisons", ruleCount(RuleBook::Relation)},
        {"### Expressions", ruleCount(RuleBook::Expression)},
        {"### Sequences", ruleCount(RuleBook::Length) + ruleCount(RuleBook::Prefix)},
    };
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (const auto& h : headings) {
        std::string expected = std::string(h.heading) + " (" + std::to_string(h.rules) + " rules)";
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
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

// The trace shows a rule in the report's notation, where it can.
TEST(RuleNames, TheSchemaInTheReportsNotation) {
    const struct {
        const char* text;
        const char* schema;
    } cases[] = {
        {"lt(a, diff(b, c)) -> lt(sum(a, c), b)", "a<b-c  becomes  a+c<b"},
        {"imp(A, false) -> non(A)", "(A ==> FALSE)  becomes  NOT A"},
        {"eq(int(m), int(n)) -> false (m and n differ)", "m=n  becomes  FALSE (m and n differ)"},
        {"con(A, B) if proveCondition(A) gives A2 -> con(A2, B)",
         "A AND B if proveCondition(A) gives A2  becomes  A2 AND B"},
        {"length(enQ(q, x)) -> sum(length(q), 1)", "length(enQ(q,x))  becomes  length(q)+1"},
        // What is not the tables' notation stays as it is.
        {"imp(eq(id(x), e), Q) -> imp(definedness(e), Q[e2/x])",
         "(x=e ==> Q)  becomes  imp(definedness(e), Q[e2/x])"},
        // The display does not show how a conjunction nests: the rule keeps its own notation.
        {"con(con(A, B), C) -> con(A, con(B, C))", "con(con(A, B), C) -> con(A, con(B, C))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ruleSchema(c.text), c.schema) << c.text;
}

} // namespace
} // namespace kora
