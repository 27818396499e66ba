// A newer version of a document cancels the proof of the old one: the
// cancel reaches the search for a failing run too, which may otherwise try
// thousands of runs of the program.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "frontend/parser.h"
#include "smt/blame.h"
#include "smt/explain.h"
#include "terms/sink.h"
#include "terms/term.h"

namespace {

using namespace kora;

// False for every value of x, so that a failing run is searched for.
const char kFalse[] = "{x >= 0}\nbegin\n  y := x + 1\nend\n{y = 0}\n";

TEST(LspCancel, TheSearchForAFailingRunStopsOnCancel) {
    TermMark mark = markTerms();
    {
        NullSink quiet;
        smt::ExplainOptions opts;
        opts.timeoutMs = 30000;
        smt::ExplainRun run = smt::explainText(kFalse, opts, quiet);
        ASSERT_EQ(run.conditions.size(), 1u);
        ASSERT_EQ(run.conditions[0].opinion.verdict, smt::Verdict::False);
        ASSERT_TRUE(run.conditions[0].blame && run.conditions[0].blame->run);

        std::atomic<bool> cancelled{true};
        run.conditions[0].blame.reset();
        smt::addBlame(run, kFalse, &cancelled);
        EXPECT_FALSE(run.conditions[0].blame);

        SourceMap where;
        Term prog = parseProgramText(kFalse, quiet, &where);
        ASSERT_TRUE(prog);
        smt::ProgramRuns runs(prog, kFalse, where);
        runs.cancel = &cancelled;
        EXPECT_FALSE(runs.search({}));
        EXPECT_EQ(runs.tried(), 0);
    }
    releaseTerms(mark);
}

} // namespace
