#include "prover/rule_names.h"

namespace kora {

namespace {

struct RuleText {
    RuleBook book;
    int number;
    const char* text;
};

constexpr RuleText kRuleTexts[] = {
#include "rule_texts.inc"
};

constexpr std::string_view bookName(RuleBook book) {
    switch (book) {
    case RuleBook::Proof: return "proof";
    case RuleBook::Formula: return "formula";
    case RuleBook::Relation: return "relation";
    case RuleBook::Expression: return "expression";
    case RuleBook::Length: return "length";
    case RuleBook::Prefix: return "Prefix";
    }
    return "";
}

std::optional<RuleBook> bookOf(Table table, bool rewroteFormula) {
    switch (table) {
    case Table::None: return std::nullopt;
    case Table::Proof: return RuleBook::Proof;
    case Table::Formula: return RuleBook::Formula;
    case Table::Relation: return RuleBook::Relation;
    case Table::Expr: return RuleBook::Expression;
    case Table::Sequence: return rewroteFormula ? RuleBook::Prefix : RuleBook::Length;
    }
    return std::nullopt;
}

} // namespace

std::optional<RuleName> ruleName(Table table, int rule, bool rewroteFormula) {
    auto book = bookOf(table, rewroteFormula);
    if (!book) return std::nullopt;
    for (const RuleText& r : kRuleTexts)
        if (r.book == *book && r.number == rule) return RuleName{bookName(r.book), rule, r.text};
    return std::nullopt;
}

} // namespace kora
