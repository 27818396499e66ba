#include "terms/term.h"

#include <string>
#include <vector>

#include "terms/keep.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

TEST(Symbols, InternedOncePerText) {
    Symbol a = intern("x");
    Symbol b = intern(std::string("x"));
    EXPECT_EQ(a, b);
    EXPECT_NE(intern("X"), a);
    EXPECT_EQ(symText(a), "x");
}

TEST(Symbols, NameOrderIsUnsignedBytesWithPrefixFirst) {
    EXPECT_TRUE(nameLess("a", "b"));
    EXPECT_TRUE(nameLess("x", "x1")); // a proper prefix is smaller
    EXPECT_FALSE(nameLess("x1", "x"));
    EXPECT_FALSE(nameLess("x", "x"));   // equal texts are not smaller
    EXPECT_TRUE(nameLess("Z", "a"));    // upper case before lower case
    EXPECT_TRUE(nameLess("z", "\x81")); // bytes above 127 are large, not negative
    EXPECT_FALSE(nameLess(intern("b"), intern("b")));
    EXPECT_TRUE(nameLess(intern("a"), intern("b")));
}

TEST(Terms, IdentityIsStructural) {
    Symbol x = intern("x");
    EXPECT_EQ(mkId(x), mkId(intern("x")));
    EXPECT_NE(mkId(x), mkConst(x));
    EXPECT_NE(mkInt(0), mkNeg(mkInt(0)));
    Term s12 = mkSum(mkInt(1), mkInt(2));
    EXPECT_EQ(s12, mkSum(mkInt(1), mkInt(2)));
    EXPECT_NE(s12, mkInt(3));
    EXPECT_NE(s12, mkSum(mkInt(2), mkInt(1)));
    Term f = mkFuncall(intern("f"), listOf({mkId(x)}));
    EXPECT_EQ(f, mkFuncall(intern("f"), listOf({mkId(x)})));
    EXPECT_NE(f, mkFuncall(intern("f"), listOf({mkId(x), mkId(x)})));
    EXPECT_NE(f, mkPredcall(intern("f"), listOf({mkId(x)})));
    EXPECT_EQ(mkInt(-32768)->num, -32768);
}

TEST(Terms, ArgumentsAndShapes) {
    Symbol a = intern("a"), i = intern("i");
    Term upd = mkUpdate(mkId(a), mkId(i), mkInt(5));
    EXPECT_TRUE(upd->is(ExprTag::Update));
    EXPECT_EQ(upd->arg(2), mkInt(5));
    Term blk = mkBlock(nil(), mkMklist(mkAssign(a, upd)));
    EXPECT_TRUE(blk->arg(0)->isNil());
    Term decls = symListOf({a, i});
    EXPECT_EQ(decls->headSym(), a);
    EXPECT_EQ(decls->tail()->headSym(), i);
    EXPECT_EQ(listLength(decls), 2u);
    EXPECT_EQ(termToString(mkImp(mkGt(mkId(a), mkInt(0)), mkTrue())), "imp(gt(id(a),int(0)),true)");
    EXPECT_EQ(termToString(mkFuncall(intern("f"), nil())), "funcall(f,[])");
    EXPECT_EQ(mkSum(mkSum(mkInt(1), mkInt(2)), mkInt(3))->depth, 3u);
}

TEST(Arena, ReleaseFreesNodesMadeAfterTheMark) {
    Term keep = mkSum(mkId(intern("k")), mkInt(1));
    size_t before = termCount();
    TermMark m = markTerms();
    uint64_t epoch = termEpoch();
    for (int n = 0; n < 50000; ++n)
        mkSum(mkInt(static_cast<int16_t>(n)), keep);
    EXPECT_GT(termCount(), before + 40000);
    releaseTerms(m);
    EXPECT_EQ(termCount(), before);
    EXPECT_NE(termEpoch(), epoch);
    // The surviving node is still found, not rebuilt.
    EXPECT_EQ(mkSum(mkId(intern("k")), mkInt(1)), keep);
    // Releasing again with nothing new changes nothing.
    uint64_t e2 = termEpoch();
    releaseTerms(markTerms());
    EXPECT_EQ(termEpoch(), e2);
}

// Many releases at the same table size: what a release freed is never found
// again, what survived always is.
TEST(Arena, ReleasedNodesAreNeverFoundAgain) {
    Term keep = mkSum(mkId(intern("k")), mkInt(1));
    std::vector<Term> ints;
    for (int n = 0; n < 2000; ++n)
        ints.push_back(mkInt(static_cast<int16_t>(n)));
    const size_t before = termCount();
    for (int round = 0; round < 600; ++round) {
        TermMark m = markTerms();
        for (Term i : ints)
            mkSum(i, keep);
        releaseTerms(m);
        ASSERT_EQ(termCount(), before);
        ASSERT_EQ(mkSum(mkId(intern("k")), mkInt(1)), keep);
        Term fresh = mkSum(ints[static_cast<size_t>(round) % ints.size()], keep);
        ASSERT_EQ(termCount(), before + 1) << round; // made anew
        ASSERT_EQ(fresh->arg(1), keep);
        releaseTerms(m);
    }
}

// Terms kept across a release are made again, each root alone and only the
// nodes below it; a node older than the mark comes back as itself, whether it
// was copied or (kept since the mark) held as it is.
TEST(Arena, KeptTermsAreMadeAgainRootByRoot) {
    Term old = mkSum(mkId(intern("x")), mkInt(7)); // made before the mark: it survives
    TermMark m = markTerms();
    for (TermMark since : {TermMark{0, 0, 0}, m}) {
        SCOPED_TRACE(since.nodes);
        Term shared = mkProd(old, mkId(intern("y")));
        Term deep = mkInt(0);
        for (int i = 0; i < 100000; ++i) // deeper than any recursion could go, over many chunks
            deep = mkSum(deep, shared);
        const std::vector<Term> roots{mkSum(shared, shared), deep, mkSum(shared, mkInt(1))};
        const MadeSince made(m);
        EXPECT_FALSE(made(old));
        EXPECT_TRUE(made(shared));
        EXPECT_TRUE(made(deep));
        EXPECT_TRUE(made(deep->arg(0)->arg(0)->arg(0)));
        const std::string texts[] = {termToString(roots[0]), termToString(roots[2])};
        const uint32_t deepHash = deep->hash, deepDepth = deep->depth;
        KeptTerm kept(roots, since);
        ASSERT_EQ(kept.roots(), 3u);
        releaseTerms(m);
        EXPECT_EQ(termCount(), m.nodes);

        Term again = kept.make(2);
        EXPECT_EQ(termToString(again), texts[1]);
        EXPECT_LT(termCount(), m.nodes + 10); // only the nodes below root 2
        EXPECT_EQ(again->arg(0)->arg(0), old);
        EXPECT_EQ(termToString(kept.make(0)), texts[0]);
        Term deepAgain = kept.make(1);
        EXPECT_EQ(deepAgain->hash, deepHash);
        EXPECT_EQ(deepAgain->depth, deepDepth);
        EXPECT_EQ(kept.make(2), again); // made once, found again
        releaseTerms(m);
    }
}

} // namespace
} // namespace kora
