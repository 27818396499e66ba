#include <gtest/gtest.h>

#include "notation.h"
#include "prover/prove.h"

namespace kora {
namespace {

using testing::term;

TEST(NotOccurs, LooksAtTheExaminedPositionsOnly) {
    struct Row {
        const char* e;
        bool free; // notOccurs(x, e)
    };
    const Row rows[] = {
        {"sum(y,1)", true},
        {"prod(2,x)", false},
        {"neg(mod(1,quot(y,x)))", false},
        {"const(x)", true},  // a constant is never the variable
        {"aref(x,0)", true}, // the array part is not examined
        {"aref(b,x)", false},
        {"funcall(f,[])", true},
        {"funcall(x,[1])", true}, // the function name is not a variable
        {"funcall(f,[y,diff(1,x)])", false},
        {"update(b,1,2)", false},        // an update counts as an occurrence
        {"aref(update(b,1,2),0)", true}, // but not inside the array part of a read
        {"aref(b,update(c,1,2))", false},
    };
    Symbol x = intern("x");
    for (const Row& r : rows)
        EXPECT_EQ(notOccurs(x, term(r.e)), r.free) << r.e;
    EXPECT_TRUE(notOccursList(x, nil()));
    EXPECT_FALSE(notOccursList(x, term("[y,x]")));
}

TEST(NotOccurs, LongRightNestedSumTakesNoStack) {
    Term e = mkId(intern("x"));
    for (int i = 0; i < 200000; ++i)
        e = mkSum(mkInt(1), e);
    EXPECT_FALSE(notOccurs(intern("x"), e));
    EXPECT_TRUE(notOccurs(intern("y"), e));
}

TEST(Definedness, ConditionsInOperandOrder) {
    struct Row {
        const char* e;
        const char* d; // nullptr: no result
    };
    const Row rows[] = {
        {"x", "true"},
        {"C", "true"},
        {"5", "true"},
        {"neg(x)", "true"},
        {"sum(x,1)", "con(true,true)"},
        {"quot(a,b)", "con(true,con(true,ne(b,0)))"},
        {"mod(a,b)", "con(true,con(true,gt(b,0)))"},
        {"quot(a,quot(b,c))", "con(true,con(con(true,con(true,ne(c,0))),ne(quot(b,c),0)))"},
        {"funcall(f,[])", "true"},
        {"funcall(f,[x,quot(1,y)])", "con(true,con(con(true,con(true,ne(y,0))),true))"},
        {"aref(a,quot(i,j))", "con(true,con(true,ne(j,0)))"},
        {"aref(update(a,quot(1,0),1),i)", "true"}, // the array part is not examined
        {"update(a,i,1)", nullptr},
        {"sum(x,aref(a,update(b,1,2)))", nullptr},
    };
    for (const Row& r : rows) {
        Term d = definedness(term(r.e));
        if (!r.d)
            EXPECT_EQ(d, nullptr) << r.e;
        else
            EXPECT_EQ(d, term(r.d)) << r.e << " gave " << (d ? termToString(d) : "nothing");
    }
    EXPECT_EQ(definednessList(nil()), mkTrue());
    // The divisor in the atom is the divisor term itself.
    Term q = term("quot(a,sum(b,1))");
    EXPECT_EQ(definedness(q)->arg(1)->arg(1)->arg(0), q->arg(1));
}

} // namespace
} // namespace kora
