// kora prove --trace --rules: the line after each step names the rule that the
// prover's step record gives, and the trace is otherwise the same.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "frontend/parser.h"
#include "prover/rule_names.h"
#include "run/prove.h"
#include "terms/textfile.h"

namespace kora {
namespace {

std::string traced(const std::string& text, bool rules) {
    StringSink log, console;
    BatchHost host(log, console, true);
    RunOptions opts;
    opts.ruleNames = rules;
    proveText(text, host, opts);
    return log.text();
}

// The (table, rule) of every step of every condition, from the prover's records.
std::vector<std::string> stepRecords(const std::string& text) {
    StringSink out;
    Term prog = parseProgramText(text, out);
    EXPECT_NE(prog, nullptr);
    std::vector<std::string> names;
    if (!prog) return names;
    Term conds = generateConditions(prog->arg(0), prog->arg(1), prog->arg(2), out);
    Prover prover;
    for (Term f : listItems(conds)) {
        prover.startCondition();
        while (Step s = prover.proveCondition(f)) {
            // The one sequence step of these programs rewrites a formula (Prefix).
            auto name = ruleName(s.redexTable, s.redexRule, true);
            EXPECT_TRUE(name);
            if (name) names.push_back(std::string(name->table) + " " + std::to_string(s.redexRule));
            f = s.term;
        }
    }
    return names;
}

TEST(RuleNames, EveryStepOfTheTraceNamesTheRuleOfItsRecord) {
    for (const char* file : {"/sum.ver", "/queue.ver", "/max.ver", "/array.ver"}) {
        ReadResult program = readTextFile(std::string(KORA_EXAMPLES) + file);
        ASSERT_TRUE(program.text) << file;
        std::string withRules = traced(*program.text, true);
        std::vector<std::string> named;
        std::regex line("\n  \\[([a-zA-Z]+) rule ([0-9]+): [^\n]*\\]\n");
        for (std::sregex_iterator it(withRules.begin(), withRules.end(), line), end; it != end;
             ++it)
            named.push_back((*it)[1].str() + " " + (*it)[2].str());
        EXPECT_EQ(named, stepRecords(*program.text)) << file;
        // Without the rule lines it is the plain trace, byte for byte.
        EXPECT_EQ(std::regex_replace(withRules, line, ""), traced(*program.text, false)) << file;
    }
}

TEST(RuleNames, AStepThatChangesNothingVisibleIsMarked) {
    // con(con(A, B), C) and con(A, con(B, C)) print alike; the steps around differ.
    std::string trace = traced("{(x = 1 and y = 2) and z = 3} x := 1 {w = 1}", true);
    EXPECT_NE(trace.find("[formula rule 35: con(con(A, B), C) -> con(A, con(B, C)); nothing "
                         "visible changes]"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("[proof rule 1: "), std::string::npos) << trace;
    EXPECT_EQ(trace.find("[proof rule 1: imp(eq(id(x), e), Q) if notOccurs(x, e) -> "
                         "imp(definedness(e), Q[e2/x]) where e2 = simplifyExprFixpoint(e); "
                         "nothing"),
              std::string::npos);
}

} // namespace
} // namespace kora
