#include <gtest/gtest.h>

#include "notation.h"
#include "prover/prove.h"

namespace kora {
namespace {

using testing::term;

// Repeats proveCondition until no step applies, as the reduction loop does.
T reduce(Prover& p, T f, int limit = 10000) {
    p.startCondition();
    while (limit-- > 0) {
        Step s = p.proveCondition(f);
        if (!s) break;
        f = s.term;
    }
    return f;
}

TEST(ProveCondition, SubstitutesAVariableEquation) {
    Prover p;
    Step s = p.proveCondition(term("imp(eq(x,5),gt(x,3))"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s.table, Table::Proof);
    EXPECT_EQ(s.rule, 1);
    EXPECT_EQ(s.term, term("imp(true,gt(5,3))"));
    EXPECT_EQ(reduce(p, term("imp(eq(x,5),gt(x,3))")), mkTrue());
}

} // namespace
} // namespace kora
