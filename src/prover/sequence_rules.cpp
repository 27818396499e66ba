/*
 * Rewrites a call of the sequence length function or the prefix predicate by the outermost form of
 * its arguments, giving an empty step when no case fits. Each numbered comment is in the form
 * rule_texts reads, so its number must agree with the one passed to rule().
 */
#include "prover/rules.h"
#include "terms/seqnames.h"

namespace kora {

namespace {

Symbol lengthName() {
    return sequenceNames().length;
}
Symbol enQName() {
    return sequenceNames().enQ;
}
Symbol nullName() {
    return sequenceNames().null;
}
Symbol prefixName() {
    return sequenceNames().prefix;
}

// An application of `name` to exactly `n` arguments.
bool isCall(Term t, ExprTag tag, Symbol name, size_t n) {
    return t->is(tag) && t->sym == name && listLength(t->arg(0)) == n;
}
bool isPred(Term t, Symbol name, size_t n) {
    return t->is(FormulaTag::Predcall) && t->sym == name && listLength(t->arg(0)) == n;
}
// Counts from 0 and does not check the list's end, so isCall or isPred must first have confirmed
// the argument count.
Term argN(Term call, int i) {
    Term l = call->arg(0);
    while (i-- > 0)
        l = l->tail();
    return l->head();
}
bool isNull(Term e) {
    return e->is(ExprTag::Const) && e->sym == nullName();
}
constexpr TableRule<Table::Sequence> rule{};

} // namespace

Step lengthRule(Term e) {
    if (!isCall(e, ExprTag::Funcall, lengthName(), 1)) return {};
    Term q = argN(e, 0);
    // 1: length(enQ(q, x)) -> sum(length(q), 1)
    if (isCall(q, ExprTag::Funcall, enQName(), 2)) {
        // One enQ goes per step: length(enQ(Null, a)) becomes sum(length(Null), 1), leaving the
        // inner length for rule 2.
        Term inner = mkFuncall(lengthName(), listOf({argN(q, 0)}));
        return rule(1, mkSum(inner, mkInt(1)));
    }
    // 2: length(Null) -> 0
    if (isNull(q)) return rule(2, mkInt(0));
    return {};
}

Step prefixRule(Term f) {
    if (!isPred(f, prefixName(), 2)) return {};
    Term s = argN(f, 0), t = argN(f, 1);
    // 1: Prefix(Null, t) -> true
    if (isNull(s)) return rule(1, mkTrue());
    // 2: Prefix(enQ(q, x), id(y)) -> con(Prefix(q, id(y)), eq(x, aref(id(y), sum(length(q), 1))))
    if (isCall(s, ExprTag::Funcall, enQName(), 2) && t->is(ExprTag::Id)) {
        // The last element is compared at position length(q) + 1, so positions count from 1: with
        // q Null, x is matched against aref(t, sum(length(Null), 1)).
        Term q = argN(s, 0), x = argN(s, 1);
        Term len = mkFuncall(lengthName(), listOf({q}));
        Term prefix = mkPredcall(prefixName(), listOf({q, t}));
        return rule(2, mkCon(prefix, mkEq(x, mkAref(t, mkSum(len, mkInt(1))))));
    }
    return {};
}

} // namespace kora
