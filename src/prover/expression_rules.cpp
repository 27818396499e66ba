// The expression rewrite rules: one step on an integer expression.

#include <vector>

#include "prover/rules.h"

namespace kora {

int16_t wrap16(int32_t v) {
    // Keep the low 16 bits and read them as a signed value.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
}

namespace {

bool isInt(Term e) {
    return e->is(ExprTag::Int);
}
bool isInt(Term e, int16_t n) {
    return e->is(ExprTag::Int) && e->num == n;
}
// Division by zero and -32768 div -1 have no value: rules 9 and 10 leave them alone.
bool divisible(int16_t m, int16_t n) {
    return n != 0 && !(m == -32768 && n == -1);
}
// prod(int(m), a): an integer coefficient in front.
bool hasCoefficient(Term e) {
    return e->is(ExprTag::Prod) && isInt(e->arg(0));
}

constexpr TableRule<Table::Expr> rule{};
constexpr TablePass<Table::Expr> pass{};

} // namespace

Step Engine::firstInList(Term list) {
    size_t k = 0;
    for (Term l = list; l->isCons(); l = l->tail(), ++k) {
        Step s = exprStep(l->head());
        if (!s) continue;
        // The elements before the rewritten one are re-linked, the rest shared.
        std::vector<Term> before;
        before.reserve(k);
        for (Term m = list; m != l; m = m->tail())
            before.push_back(m->head());
        Term out = cons(s.term, l->tail());
        for (auto it = before.rbegin(); it != before.rend(); ++it)
            out = cons(*it, out);
        return Step{out, s.table, s.rule, s.redexTable, s.redexRule};
    }
    return {};
}

// Each alternative tries its rules in table order; rules written for other
// alternatives cannot match, so the order of the whole table is kept.
Step Engine::exprTable(Term e) {
    const TableKid<Table::Expr> kid{*this};
    switch (static_cast<ExprTag>(e->tag)) {
    case ExprTag::Int:
    case ExprTag::Id:
    case ExprTag::Const:
    case ExprTag::Update: return {};

    case ExprTag::Funcall: {
        // 1: funcall(f, args) if rewriteFirstInList(args) gives args2 -> funcall(f, args2)
        if (Step s = firstInList(e->arg(0))) return pass(1, mkFuncall(e->sym, s.term), s);
        // 59: funcall(f, args) if lengthRule(funcall(f, args)) gives e -> e
        if (Step s = lengthRule(e)) return pass(59, s.term, s);
        return {};
    }

    case ExprTag::Aref: {
        Term a = e->arg(0), i = e->arg(1);
        // 2: aref(a, i) if i => i2 -> aref(a, i2)
        if (Step s = exprStep(i)) return kid(2, e, 1, s);
        // 3: aref(a, i) if a => a2 -> aref(a2, i)
        if (Step s = exprStep(a)) return kid(3, e, 0, s);
        if (a->is(ExprTag::Update)) {
            Term base = a->arg(0), written = a->arg(1), v = a->arg(2);
            // 4: aref(update(a, i, v), j) if simplifyFixpoint(eq(i, j)) is true -> v
            if (simplifyFixpoint(mkEq(written, i))->is(FormulaTag::True)) return rule(4, v);
            // 5: aref(update(a, i, v), j) if simplifyFixpoint(ne(i, j)) is true -> aref(a, j)
            if (simplifyFixpoint(mkNe(written, i))->is(FormulaTag::True))
                return rule(5, mkAref(base, i));
        }
        return {};
    }

    case ExprTag::Sum: {
        Term a = e->arg(0), b = e->arg(1);
        // 6: sum(int(m), int(n)) -> int(m + n)
        if (isInt(a) && isInt(b)) return rule(6, mkInt(wrap16(a->num + b->num)));
        // 12: sum(int(0), a) -> a
        if (isInt(a, 0)) return rule(12, b);
        // 13: sum(a, int(0)) -> a
        if (isInt(b, 0)) return rule(13, a);
        // 14: sum(neg(a), neg(b)) -> neg(sum(a, b))
        if (a->is(ExprTag::Neg) && b->is(ExprTag::Neg))
            return rule(14, mkNeg(mkSum(a->arg(0), b->arg(0))));
        // 15: sum(a, neg(b)) -> diff(a, b)
        if (b->is(ExprTag::Neg)) return rule(15, mkDiff(a, b->arg(0)));
        // 16: sum(neg(a), b) -> diff(b, a)
        if (a->is(ExprTag::Neg)) return rule(16, mkDiff(b, a->arg(0)));
        // 35: sum(prod(int(m), a), prod(int(n), b)) if b = a -> prod(int(m + n), a)
        if (hasCoefficient(a) && hasCoefficient(b) && b->arg(1) == a->arg(1))
            return rule(35, mkProd(mkInt(wrap16(a->arg(0)->num + b->arg(0)->num)), a->arg(1)));
        // 36: sum(a, b) if a => a2 -> sum(a2, b)
        if (Step s = exprStep(a)) return kid(36, e, 0, s);
        if (a->is(ExprTag::Sum)) {
            Term renested = mkSum(a->arg(0), mkSum(a->arg(1), b));
            // 37: sum(sum(a, b), c) if sum(a, sum(b, c)) => d -> d
            if (Step s = exprStep(renested)) return pass(37, s.term, s);
            // 38: sum(sum(a, b), c) -> sum(a, sum(b, c))
            return rule(38, renested);
        }
        // 39: sum(diff(a, b), c) -> sum(a, diff(c, b))
        if (a->is(ExprTag::Diff)) return rule(39, mkSum(a->arg(0), mkDiff(b, a->arg(1))));
        // 40: sum(a, b) if b => b2 -> sum(a, b2)
        if (Step s = exprStep(b)) return kid(40, e, 1, s);
        // 41: sum(quot(a, b), c) -> quot(sum(a, prod(b, c)), b)
        // Never applied: with truncating division it fails for a negative dividend
        // (-1 div 2 + 1 is 1, (-1 + 2*1) div 2 is 0) and no test on the terms makes it
        // sound, so the table goes on as if it did not match.
        return {};
    }

    case ExprTag::Diff: {
        Term a = e->arg(0), b = e->arg(1);
        // 7: diff(int(m), int(n)) -> int(m - n)
        if (isInt(a) && isInt(b)) return rule(7, mkInt(wrap16(a->num - b->num)));
        // 17: diff(a, int(0)) -> a
        if (isInt(b, 0)) return rule(17, a);
        // 18: diff(int(0), a) -> neg(a)
        if (isInt(a, 0)) return rule(18, mkNeg(b));
        // 19: diff(a, neg(b)) -> sum(a, b)
        if (b->is(ExprTag::Neg)) return rule(19, mkSum(a, b->arg(0)));
        // 20: diff(a, b) if b = a -> int(0)
        if (b == a) return rule(20, mkInt(0));
        // 42: diff(prod(int(m), a), prod(int(n), b)) if b = a -> prod(int(m - n), a)
        if (hasCoefficient(a) && hasCoefficient(b) && b->arg(1) == a->arg(1))
            return rule(42, mkProd(mkInt(wrap16(a->arg(0)->num - b->arg(0)->num)), a->arg(1)));
        // 43: diff(a, b) if a => a2 -> diff(a2, b)
        if (Step s = exprStep(a)) return kid(43, e, 0, s);
        // 44: diff(a, diff(b, c)) if sum(diff(a, b), c) => d -> d
        if (b->is(ExprTag::Diff))
            if (Step s = exprStep(mkSum(mkDiff(a, b->arg(0)), b->arg(1))))
                return pass(44, s.term, s);
        // 45: diff(diff(a, b), c) if diff(a, sum(b, c)) => d -> d
        if (a->is(ExprTag::Diff))
            if (Step s = exprStep(mkDiff(a->arg(0), mkSum(a->arg(1), b))))
                return pass(45, s.term, s);
        // 46: diff(sum(a, b), c) -> sum(a, diff(b, c))
        if (a->is(ExprTag::Sum)) return rule(46, mkSum(a->arg(0), mkDiff(a->arg(1), b)));
        // 47: diff(a, b) if b => b2 -> diff(a, b2)
        // (rules 44 and 45 before it asked for a step of a term made of b)
        if (Step s = exprStep(b))
            return kid(47, e, 1, s,
                       a->is(ExprTag::Diff) || b->is(ExprTag::Diff) ? Sight::Deep : Sight::Near);
        return {};
    }

    case ExprTag::Prod: {
        Term a = e->arg(0), b = e->arg(1);
        // 8: prod(int(m), int(n)) -> int(m * n)
        if (isInt(a) && isInt(b)) return rule(8, mkInt(wrap16(int32_t(a->num) * b->num)));
        // 21: prod(int(0), a) -> int(0)
        if (isInt(a, 0)) return rule(21, mkInt(0));
        // 22: prod(a, int(0)) -> int(0)
        if (isInt(b, 0)) return rule(22, mkInt(0));
        // 23: prod(int(1), a) -> a
        if (isInt(a, 1)) return rule(23, b);
        // 24: prod(a, int(1)) -> a
        if (isInt(b, 1)) return rule(24, a);
        // 31: prod(a, int(n)) -> prod(int(n), a)
        if (isInt(b)) return rule(31, mkProd(b, a));
        // 32: prod(id(x), const(y)) -> prod(const(y), id(x))
        if (a->is(ExprTag::Id) && b->is(ExprTag::Const)) return rule(32, mkProd(b, a));
        // 33: prod(const(x), const(y)) if name of y smaller than name of x -> prod(const(y),
        // const(x))
        if (a->is(ExprTag::Const) && b->is(ExprTag::Const) && nameLess(b->sym, a->sym))
            return rule(33, mkProd(b, a));
        // 34: prod(id(x), id(y)) if name of y smaller than name of x -> prod(id(y), id(x))
        if (a->is(ExprTag::Id) && b->is(ExprTag::Id) && nameLess(b->sym, a->sym))
            return rule(34, mkProd(b, a));
        // 48: prod(a, b) if a => a2 -> prod(a2, b)
        if (Step s = exprStep(a)) return kid(48, e, 0, s);
        // 49: prod(a, b) if b => b2 -> prod(a, b2)
        if (Step s = exprStep(b)) return kid(49, e, 1, s);
        // 50: prod(a, sum(b, c)) -> sum(prod(a, b), prod(a, c))
        if (b->is(ExprTag::Sum)) return rule(50, mkSum(mkProd(a, b->arg(0)), mkProd(a, b->arg(1))));
        // 51: prod(a, diff(b, c)) -> diff(prod(a, b), prod(a, c))
        if (b->is(ExprTag::Diff))
            return rule(51, mkDiff(mkProd(a, b->arg(0)), mkProd(a, b->arg(1))));
        // 52: prod(sum(a, b), c) -> sum(prod(a, c), prod(b, c))
        if (a->is(ExprTag::Sum)) return rule(52, mkSum(mkProd(a->arg(0), b), mkProd(a->arg(1), b)));
        return {};
    }

    case ExprTag::Quot: {
        Term a = e->arg(0), b = e->arg(1);
        // 9: quot(int(m), int(n)) -> int(m div n), truncated toward zero
        if (isInt(a) && isInt(b) && divisible(a->num, b->num))
            return rule(9, mkInt(wrap16(a->num / b->num)));
        // 25: quot(int(0), a) -> int(0)
        if (isInt(a, 0)) return rule(25, mkInt(0));
        // 26: quot(a, int(1)) -> a
        if (isInt(b, 1)) return rule(26, a);
        // 27: quot(a, b) if b = a -> int(1)
        if (b == a) return rule(27, mkInt(1));
        // 53: quot(a, b) if a => a2 -> quot(a2, b)
        if (Step s = exprStep(a)) return kid(53, e, 0, s);
        // 54: quot(a, b) if b => b2 -> quot(a, b2)
        if (Step s = exprStep(b)) return kid(54, e, 1, s);
        return {};
    }

    case ExprTag::Mod: {
        Term a = e->arg(0), b = e->arg(1);
        // 10: mod(int(m), int(n)) -> int(m mod n), with the sign of m
        if (isInt(a) && isInt(b) && divisible(a->num, b->num))
            return rule(10, mkInt(wrap16(a->num % b->num)));
        // 28: mod(a, b) if b = a -> int(0)
        if (b == a) return rule(28, mkInt(0));
        // 29: mod(a, int(1)) -> int(0)
        if (isInt(b, 1)) return rule(29, mkInt(0));
        // 30: mod(int(0), a) -> int(0)
        if (isInt(a, 0)) return rule(30, mkInt(0));
        // 55: mod(a, b) if a => a2 -> mod(a2, b)
        if (Step s = exprStep(a)) return kid(55, e, 0, s);
        // 56: mod(a, b) if b => b2 -> mod(a, b2)
        if (Step s = exprStep(b)) return kid(56, e, 1, s);
        return {};
    }

    case ExprTag::Neg: {
        Term a = e->arg(0);
        // 11: neg(int(m)) -> int(0 - m)
        if (isInt(a)) return rule(11, mkInt(wrap16(0 - int32_t(a->num))));
        // 57: neg(diff(a, b)) -> diff(b, a)
        if (a->is(ExprTag::Diff)) return rule(57, mkDiff(a->arg(1), a->arg(0)));
        // 58: neg(a) if a => a2 -> neg(a2)
        if (Step s = exprStep(a)) return kid(58, e, 0, s);
        return {};
    }
    }
    return {};
}

} // namespace kora
