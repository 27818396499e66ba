// The relational-atom rules: one step on eq, ne, lt, gt, le or ge.

#include "prover/rules.h"

namespace kora {

namespace {

bool isInt(Term e) {
    return e->is(ExprTag::Int);
}
constexpr TableRule<Table::Relation> rule{};

} // namespace

// Each relation tries its rules in table order; rules written for other
// relations cannot match, so the order of the whole table is kept.
Step Engine::relationTable(Term f) {
    const TableKid<Table::Relation> kid{*this};
    if (f->sort != Sort::Formula) return {};
    switch (static_cast<FormulaTag>(f->tag)) {
    case FormulaTag::Gt:
        // 1: gt(a, b) -> lt(b, a)
        return rule(1, mkLt(f->arg(1), f->arg(0)));

    case FormulaTag::Ge:
        // 2: ge(a, b) -> le(b, a)
        return rule(2, mkLe(f->arg(1), f->arg(0)));

    case FormulaTag::Lt: {
        Term a = f->arg(0), b = f->arg(1);
        if (isInt(a) && isInt(b)) {
            // 3: lt(int(m), int(n)) if m < n -> true
            if (a->num < b->num) return rule(3, mkTrue());
            // 4: lt(int(m), int(n)) -> false
            return rule(4, mkFalse());
        }
        // 5: lt(a, b) if b = a -> false
        if (b == a) return rule(5, mkFalse());
        // 20: lt(a, diff(b, c)) -> lt(sum(a, c), b)
        if (b->is(ExprTag::Diff)) return rule(20, mkLt(mkSum(a, b->arg(1)), b->arg(0)));
        // 21: lt(diff(a, b), c) -> lt(a, sum(c, b))
        if (a->is(ExprTag::Diff)) return rule(21, mkLt(a->arg(0), mkSum(b, a->arg(1))));
        // 22: lt(a, b) if a => a2 -> lt(a2, b)
        if (Step s = exprStep(a)) return kid(22, f, 0, s);
        // 23: lt(a, b) if b => b2 -> lt(a, b2)
        if (Step s = exprStep(b)) return kid(23, f, 1, s);
        // 24: lt(sum(a, b), c) if c = a -> lt(b, int(0))
        if (a->is(ExprTag::Sum) && b == a->arg(0)) return rule(24, mkLt(a->arg(1), mkInt(0)));
        // 25: lt(a, sum(b, c)) if b = a -> lt(int(0), c)
        if (b->is(ExprTag::Sum) && b->arg(0) == a) return rule(25, mkLt(mkInt(0), b->arg(1)));
        return {};
    }

    case FormulaTag::Le: {
        Term a = f->arg(0), b = f->arg(1);
        // 6: le(a, b) if b = a -> true
        if (b == a) return rule(6, mkTrue());
        if (isInt(a) && isInt(b)) {
            // 7: le(int(m), int(n)) if m <= n -> true
            if (a->num <= b->num) return rule(7, mkTrue());
            // 8: le(int(m), int(n)) -> false
            return rule(8, mkFalse());
        }
        // 14: le(a, b) if a => a2 -> le(a2, b)
        if (Step s = exprStep(a)) return kid(14, f, 0, s);
        // 15: le(a, b) if b => b2 -> le(a, b2)
        if (Step s = exprStep(b)) return kid(15, f, 1, s);
        // 16: le(a, diff(b, c)) -> le(sum(a, c), b)
        if (b->is(ExprTag::Diff)) return rule(16, mkLe(mkSum(a, b->arg(1)), b->arg(0)));
        // 17: le(diff(a, b), c) -> le(a, sum(c, b))
        if (a->is(ExprTag::Diff)) return rule(17, mkLe(a->arg(0), mkSum(b, a->arg(1))));
        // 18: le(sum(a, b), c) if c = a -> le(b, int(0))
        if (a->is(ExprTag::Sum) && b == a->arg(0)) return rule(18, mkLe(a->arg(1), mkInt(0)));
        // 19: le(a, sum(b, c)) if b = a -> le(int(0), c)
        if (b->is(ExprTag::Sum) && b->arg(0) == a) return rule(19, mkLe(mkInt(0), b->arg(1)));
        return {};
    }

    case FormulaTag::Eq: {
        Term a = f->arg(0), b = f->arg(1);
        // 9: eq(a, b) if b = a -> true
        if (b == a) return rule(9, mkTrue());
        // 10: eq(int(m), int(n)) -> false (m and n differ, or rule 9 had decided)
        if (isInt(a) && isInt(b)) return rule(10, mkFalse());
        // 11: eq(id(x), id(y)) if name of y smaller than name of x -> eq(id(y), id(x)).
        // It decides the atom on its own: otherwise there is no step at all, for
        // rule 13 would only swap the sides back.
        if (a->is(ExprTag::Id) && b->is(ExprTag::Id)) {
            if (nameLess(b->sym, a->sym)) return rule(11, mkEq(b, a));
            return {};
        }
        // 12: eq(const(x), const(y)) if name of y smaller than name of x -> eq(const(y), const(x));
        // otherwise no step (no later rule matches two constants either)
        if (a->is(ExprTag::Const) && b->is(ExprTag::Const)) {
            if (nameLess(b->sym, a->sym)) return rule(12, mkEq(b, a));
            return {};
        }
        // 13: eq(a, id(y)) -> eq(id(y), a)
        if (b->is(ExprTag::Id)) return rule(13, mkEq(b, a));
        if (a->is(ExprTag::Sum) && b->is(ExprTag::Sum)) {
            // 26: eq(sum(a, b), sum(c, d)) if c = a -> eq(b, d)
            if (b->arg(0) == a->arg(0)) return rule(26, mkEq(a->arg(1), b->arg(1)));
            // 27: eq(sum(a, b), sum(c, d)) if d = b -> eq(a, c)
            if (b->arg(1) == a->arg(1)) return rule(27, mkEq(a->arg(0), b->arg(0)));
        }
        // 28: eq(sum(a, b), c) if c = a -> eq(b, int(0))
        if (a->is(ExprTag::Sum) && b == a->arg(0)) return rule(28, mkEq(a->arg(1), mkInt(0)));
        // 29: eq(a, sum(b, c)) if b = a -> eq(int(0), c)
        if (b->is(ExprTag::Sum) && b->arg(0) == a) return rule(29, mkEq(mkInt(0), b->arg(1)));
        // 30: eq(a, sum(b, c)) if c = a -> eq(int(0), b)
        if (b->is(ExprTag::Sum) && b->arg(1) == a) return rule(30, mkEq(mkInt(0), b->arg(0)));
        // 31: eq(sum(a, b), c) if c = b -> eq(a, int(0))
        if (a->is(ExprTag::Sum) && b == a->arg(1)) return rule(31, mkEq(a->arg(0), mkInt(0)));
        // 32: eq(a, b) if a => a2 -> eq(a2, b)
        // The rules before it read the kids of a only when a is a sum.
        if (Step s = exprStep(a))
            return kid(32, f, 0, s, a->is(ExprTag::Sum) ? Sight::Near : Sight::Kids);
        // 33: eq(a, b) if b => b2 -> eq(a, b2)
        if (Step s = exprStep(b)) return kid(33, f, 1, s);
        if (a->is(ExprTag::Diff) && b->is(ExprTag::Diff)) {
            // 34: eq(diff(a, b), diff(c, d)) if c = a -> eq(b, d)
            if (b->arg(0) == a->arg(0)) return rule(34, mkEq(a->arg(1), b->arg(1)));
            // 35: eq(diff(a, b), diff(c, d)) if d = b -> eq(a, c)
            if (b->arg(1) == a->arg(1)) return rule(35, mkEq(a->arg(0), b->arg(0)));
        }
        if (a->is(ExprTag::Prod) && b->is(ExprTag::Prod)) {
            // 36: eq(prod(a, b), prod(c, d)) if c = a -> imp(ne(a, int(0)), eq(b, d))
            if (b->arg(0) == a->arg(0))
                return rule(36, mkImp(mkNe(a->arg(0), mkInt(0)), mkEq(a->arg(1), b->arg(1))));
            // 37: eq(prod(a, b), prod(c, d)) if d = b -> imp(ne(b, int(0)), eq(a, c))
            if (b->arg(1) == a->arg(1))
                return rule(37, mkImp(mkNe(a->arg(1), mkInt(0)), mkEq(a->arg(0), b->arg(0))));
        }
        // 38: eq(sum(a, b), diff(c, d)) if c = a -> eq(b, neg(d))
        if (a->is(ExprTag::Sum) && b->is(ExprTag::Diff) && b->arg(0) == a->arg(0))
            return rule(38, mkEq(a->arg(1), mkNeg(b->arg(1))));
        // 39: eq(diff(a, b), sum(c, d)) if c = a -> eq(neg(b), d)
        if (a->is(ExprTag::Diff) && b->is(ExprTag::Sum) && b->arg(0) == a->arg(0))
            return rule(39, mkEq(mkNeg(a->arg(1)), b->arg(1)));
        // 40: eq(sum(diff(a, b), c), diff(sum(d, e), f)) if d = a -> eq(diff(c, b), diff(e, f))
        if (a->is(ExprTag::Sum) && a->arg(0)->is(ExprTag::Diff) && b->is(ExprTag::Diff) &&
            b->arg(0)->is(ExprTag::Sum)) {
            Term ad = a->arg(0), bs = b->arg(0);
            if (bs->arg(0) == ad->arg(0))
                return rule(40, mkEq(mkDiff(a->arg(1), ad->arg(1)), mkDiff(bs->arg(1), b->arg(1))));
        }
        return {};
    }

    case FormulaTag::Ne: {
        Term a = f->arg(0), b = f->arg(1);
        // 41: ne(a, b) if b = a -> false
        if (b == a) return rule(41, mkFalse());
        // 42: ne(sum(a, int(n)), c) if c = a and n /= 0 -> true
        if (a->is(ExprTag::Sum) && b == a->arg(0) && isInt(a->arg(1)) && a->arg(1)->num != 0)
            return rule(42, mkTrue());
        // 43: ne(diff(a, int(n)), c) if c = a and n /= 0 -> true
        if (a->is(ExprTag::Diff) && b == a->arg(0) && isInt(a->arg(1)) && a->arg(1)->num != 0)
            return rule(43, mkTrue());
        // 44: ne(a, b) if a => a2 -> ne(a2, b)
        if (Step s = exprStep(a)) return kid(44, f, 0, s);
        // 45: ne(a, b) if b => b2 -> ne(a, b2)
        if (Step s = exprStep(b)) return kid(45, f, 1, s);
        // 46: ne(int(m), int(n)) if m /= n -> true
        if (isInt(a) && isInt(b) && a->num != b->num) return rule(46, mkTrue());
        return {};
    }

    default: return {};
    }
}

} // namespace kora
