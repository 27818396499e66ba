#include "smt/explain.h"

#include <gtest/gtest.h>

namespace kora::smt {
namespace {

// A solver whose every model is wrong: x = 10 where the condition needs 4 or 5.
class WrongModels : public Oracle {
  public:
    SolverResult check(Term, Arith) override {
        Interpretation in;
        in.ids[intern("x")] = Value::integer(10);
        in.ids[intern("y")] = Value::integer(10);
        return {Answer::Invalid, in, {}};
    }
};

const char kNarrow[] = "{x > 3}\ny := x\n{y > 5}\n";

TEST(Explain, AWrongModelReportsUnknownAndShowsNoValues) {
    NullSink console;
    WrongModels oracle;
    ExplainRun run = explainText(kNarrow, {}, console, &oracle);
    ASSERT_EQ(run.conditions.size(), 1u);
    std::string report = explainReport(run);
    EXPECT_NE(report.find("opinion: unknown"), std::string::npos) << report;
    EXPECT_EQ(report.find("counterexample:"), std::string::npos) << report;
    EXPECT_EQ(report.find("10"), std::string::npos) << report;
    EXPECT_EQ(explainStatus(run), 4);
    std::string json = proveJson("narrow.ver", run);
    EXPECT_NE(json.find("\"verdict\": \"unknown\", \"counterexample\": null"), std::string::npos)
        << json;
}

TEST(Explain, ExitStatusByVerdicts) {
    auto with = [](std::initializer_list<std::pair<bool, Verdict>> cs) {
        ExplainRun run;
        for (auto [proved, v] : cs) {
            ConditionOpinion c;
            c.proved = proved;
            c.opinion.verdict = v;
            run.conditions.push_back(c);
        }
        return explainStatus(run);
    };
    EXPECT_EQ(with({{true, Verdict::Proved}, {false, Verdict::Valid}}), 0);
    EXPECT_EQ(with({{true, Verdict::Unknown}}), 0); // valid by the rules
    EXPECT_EQ(with({{false, Verdict::Unknown}, {true, Verdict::Proved}}), 4);
    EXPECT_EQ(with({{false, Verdict::Unknown}, {true, Verdict::Overflow}}), 1);
    EXPECT_EQ(with({{true, Verdict::False}}), 1);
    ExplainRun rejected;
    rejected.rejected = true;
    EXPECT_EQ(explainStatus(rejected), 2);
}

TEST(Explain, JsonDocument) {
    NullSink console;
    ExplainOptions opts;
    opts.timeoutMs = 1000;
    ExplainRun run = explainText("{x >= 0 and x <= 0}\ny := x + 1\n{y = 2}\n", opts, console);
    ASSERT_EQ(run.conditions.size(), 1u);
    EXPECT_EQ(proveJson("a\"b.ver", run),
              "{\"file\": \"a\\\"b.ver\", \"result\": \"remains\",\n"
              " \"conditions\": [\n"
              "  {\"number\": 1, \"condition\": \"(x>=0 AND x<=0 ==> x+1=2)\", \"proved\": false, "
              "\"remainder\": \"FALSE\", \"steps\": " +
                  std::to_string(run.conditions[0].steps) +
                  ", \"opinion\": {\"verdict\": \"false\", \"counterexample\": \"x = 0\"}}]}\n");
    ExplainRun none = explainText("{true}\nbegin\nend\n{true}\n", opts, console);
    EXPECT_TRUE(none.rejected);
    EXPECT_EQ(proveJson("e.ver", none),
              "{\"file\": \"e.ver\", \"result\": \"rejected\",\n \"conditions\": []}\n");
}

} // namespace
} // namespace kora::smt
