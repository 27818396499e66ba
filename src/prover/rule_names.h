#pragma once
// What the trace says of the rule that made a step: its table, its number and
// the rule as its table states it (the numbered comment beside the rule's code,
// taken from the source when the program is built).

#include <optional>
#include <string>
#include <string_view>

#include "prover/prove.h"

namespace kora {

// The rule books: the sequence rules are two tables, each numbered from 1.
enum class RuleBook : uint8_t { Proof, Formula, Relation, Expression, Length, Prefix };

struct RuleName {
    std::string_view table; // "proof", "formula", "relation", "expression", "length", "Prefix"
    int number = 0;
    std::string_view text; // "lt(a, diff(b, c)) -> lt(sum(a, c), b)"
};

// The rule `rule` of `table`. A sequence rule is told by what it rewrote: the
// length rules rewrite an expression, the Prefix rules a formula.
std::optional<RuleName> ruleName(Table table, int rule, bool rewroteFormula);

// How many rules the book has: its numbered comments, as the texts are taken.
int ruleCount(RuleBook book);

// A rule's text in the notation of the report: each term written in the
// tables' notation is shown as the trace shows formulas (small letters stand
// for expressions, capitals for formulas), and "->" reads "becomes":
// "lt(a, diff(b, c)) -> lt(sum(a, c), b)" is "a<b-c  becomes  a+c<b". What is not
// such a term (conditions in words, Q[e/x]) stays as it is.
std::string ruleSchema(std::string_view text);

} // namespace kora
