// The formula rewrite rules: one step on a formula, and stepsToTrue.

#include "prover/rules.h"

namespace kora {

namespace {

bool isTrue(Term f) {
    return f->is(FormulaTag::True);
}
bool isFalse(Term f) {
    return f->is(FormulaTag::False);
}
// eq(id(x), e): an equation that defines a variable.
bool isVarEq(Term f) {
    return f->is(FormulaTag::Eq) && f->arg(0)->is(ExprTag::Id);
}
// eq(aref(id(x), i), e): an equation that defines an array element.
bool isElemEq(Term f) {
    return f->is(FormulaTag::Eq) && f->arg(0)->is(ExprTag::Aref) &&
           f->arg(0)->arg(0)->is(ExprTag::Id);
}
// The same relation with the same two sides: the c = a and d = b of rules 31, 32, 45, 46.
bool sameSides(Term r, Term s) {
    return r->arg(0) == s->arg(0) && r->arg(1) == s->arg(1);
}
// The sides crossed: the d = a and c = b of rules 42 to 44.
bool crossedSides(Term r, Term s) {
    return s->arg(1) == r->arg(0) && s->arg(0) == r->arg(1);
}
// imp(con(le(a, b), le(c, d)), le(e, f)) with e = a, f = d and c = b: transitivity.
bool chains(Term ab, Term cd, Term ef) {
    return ab->is(FormulaTag::Le) && cd->is(FormulaTag::Le) && ef->is(FormulaTag::Le) &&
           ef->arg(0) == ab->arg(0) && ef->arg(1) == cd->arg(1) && cd->arg(0) == ab->arg(1);
}

constexpr TableRule<Table::Formula> rule{};
constexpr TablePass<Table::Formula> pass{};

} // namespace

// Each connective tries its rules in table order; rules written for other
// connectives cannot match, so the order of the whole table is kept. Rules 66
// and 67, which match any formula, come last for every connective.
Step Engine::formulaTable(Term f) {
    const TableKid<Table::Formula> kid{*this};
    switch (static_cast<FormulaTag>(f->tag)) {
    case FormulaTag::Non: {
        Term a = f->arg(0);
        // 1: non(true) -> false
        if (isTrue(a)) return rule(1, mkFalse());
        // 2: non(false) -> true
        if (isFalse(a)) return rule(2, mkTrue());
        // 30: non(non(A)) -> A
        if (a->is(FormulaTag::Non)) return rule(30, a->arg(0));
        // 57: non(le(a, b)) -> lt(b, a)
        if (a->is(FormulaTag::Le)) return rule(57, mkLt(a->arg(1), a->arg(0)));
        // 58: non(lt(a, b)) -> le(b, a)
        if (a->is(FormulaTag::Lt)) return rule(58, mkLe(a->arg(1), a->arg(0)));
        // 59: non(eq(a, b)) -> ne(a, b)
        if (a->is(FormulaTag::Eq)) return rule(59, mkNe(a->arg(0), a->arg(1)));
        // 60: non(ne(a, b)) -> eq(a, b)
        if (a->is(FormulaTag::Ne)) return rule(60, mkEq(a->arg(0), a->arg(1)));
        // 61: non(A) if A => A2 -> non(A2)
        if (Step s = formulaStep(a)) return kid(61, f, 0, s);
        // 62: non(con(A, B)) -> dis(non(A), non(B))
        if (a->is(FormulaTag::Con)) return rule(62, mkDis(mkNon(a->arg(0)), mkNon(a->arg(1))));
        // 63: non(dis(A, B)) -> con(non(A), non(B))
        if (a->is(FormulaTag::Dis)) return rule(63, mkCon(mkNon(a->arg(0)), mkNon(a->arg(1))));
        return {};
    }

    case FormulaTag::Imp: {
        Term a = f->arg(0), b = f->arg(1);
        // 3: imp(true, A) -> A
        if (isTrue(a)) return rule(3, b);
        // 4: imp(false, A) -> true
        if (isFalse(a)) return rule(4, mkTrue());
        // 5: imp(A, true) -> true
        if (isTrue(b)) return rule(5, mkTrue());
        // 6: imp(A, false) -> non(A)
        if (isFalse(b)) return rule(6, mkNon(a));
        // 7: imp(A, B) if B = A -> true
        if (b == a) return rule(7, mkTrue());
        // 8: imp(A, B) if A => A2 -> imp(A2, B)
        if (Step s = formulaStep(a)) return kid(8, f, 0, s, Sight::Kids);
        // 9: imp(A, B) if B => B2 -> imp(A, B2)
        if (Step s = formulaStep(b)) return kid(9, f, 1, s, Sight::Kids);
        if (b->is(FormulaTag::Con)) {
            Term b1 = b->arg(0), c = b->arg(1);
            // 10: imp(A, con(B, C)) if imp(A, B) => D -> con(D, imp(A, C))
            if (Step s = formulaStep(mkImp(a, b1))) return pass(10, mkCon(s.term, mkImp(a, c)), s);
            // 11: imp(A, con(B, C)) if imp(A, C) => D -> con(imp(A, B), D)
            if (Step s = formulaStep(mkImp(a, c))) return pass(11, mkCon(mkImp(a, b1), s.term), s);
        }
        if (a->is(FormulaTag::Con)) {
            // 26: imp(con(A, B), C) if stepsToTrue(imp(A, C)) -> true
            if (impStepsToTrue(a->arg(0), b)) return rule(26, mkTrue());
            // 27: imp(con(A, B), C) if stepsToTrue(imp(B, C)) -> true
            if (impStepsToTrue(a->arg(1), b)) return rule(27, mkTrue());
        }
        if (b->is(FormulaTag::Dis)) {
            // 28: imp(A, dis(B, C)) if stepsToTrue(imp(A, B)) -> true
            if (impStepsToTrue(a, b->arg(0))) return rule(28, mkTrue());
            // 29: imp(A, dis(B, C)) if stepsToTrue(imp(A, C)) -> true
            if (impStepsToTrue(a, b->arg(1))) return rule(29, mkTrue());
        }
        // 31: imp(lt(a, b), le(c, d)) if c = a and d = b -> true
        if (a->is(FormulaTag::Lt) && b->is(FormulaTag::Le) && sameSides(a, b))
            return rule(31, mkTrue());
        // 32: imp(gt(a, b), ge(c, d)) if c = a and d = b -> true
        if (a->is(FormulaTag::Gt) && b->is(FormulaTag::Ge) && sameSides(a, b))
            return rule(32, mkTrue());
        if (a->is(FormulaTag::Con)) {
            Term h1 = a->arg(0), h2 = a->arg(1);
            // 33: imp(con(le(a, b), le(c, d)), le(e, f)) if e = a and f = d and c = b -> true
            if (chains(h1, h2, b)) return rule(33, mkTrue());
            // 34: imp(con(le(a, b), con(le(c, d), G)), le(e, f)) if e = a and f = d and c = b ->
            // true
            if (h2->is(FormulaTag::Con) && chains(h1, h2->arg(0), b)) return rule(34, mkTrue());
            // 38: imp(con(eq(id(x), e), A), B) if notOccurs(x, e) -> imp(eq(id(x), e), imp(A, B))
            if (isVarEq(h1) && notOccurs(h1->arg(0)->sym, h1->arg(1)))
                return rule(38, mkImp(h1, mkImp(h2, b)));
            // 39: imp(con(A, eq(id(x), e)), B) -> imp(eq(id(x), e), imp(A, B))
            if (isVarEq(h2)) return rule(39, mkImp(h2, mkImp(h1, b)));
            // 40: imp(con(eq(aref(id(x), i), e), A), B) if notOccurs(x, e)
            //     -> imp(eq(aref(id(x), i), e), imp(A, B))
            if (isElemEq(h1) && notOccurs(h1->arg(0)->arg(0)->sym, h1->arg(1)))
                return rule(40, mkImp(h1, mkImp(h2, b)));
            // 41: imp(con(A, eq(aref(id(x), i), e)), B) -> imp(eq(aref(id(x), i), e), imp(A, B))
            if (isElemEq(h2)) return rule(41, mkImp(h2, mkImp(h1, b)));
        }
        return {};
    }

    case FormulaTag::Dis: {
        Term a = f->arg(0), b = f->arg(1);
        // 12: dis(true, A) -> true
        if (isTrue(a)) return rule(12, mkTrue());
        // 13: dis(false, A) -> A
        if (isFalse(a)) return rule(13, b);
        // 14: dis(A, true) -> true
        if (isTrue(b)) return rule(14, mkTrue());
        // 15: dis(A, false) -> A
        if (isFalse(b)) return rule(15, a);
        // 16: dis(A, B) if B = A -> A
        if (b == a) return rule(16, a);
        // 17: dis(A, non(B)) if B = A -> true
        if (b->is(FormulaTag::Non) && b->arg(0) == a) return rule(17, mkTrue());
        // 18: dis(non(A), B) -> imp(A, B)
        if (a->is(FormulaTag::Non)) return rule(18, mkImp(a->arg(0), b));
        // 53: dis(A, B) if A => A2 -> dis(A2, B)
        if (Step s = formulaStep(a)) return kid(53, f, 0, s);
        // 54: dis(A, B) if B => B2 -> dis(A, B2)
        if (Step s = formulaStep(b)) return kid(54, f, 1, s);
        // 55: dis(A, dis(B, C)) if dis(A, B) => D -> dis(D, C)
        if (b->is(FormulaTag::Dis))
            if (Step s = formulaStep(mkDis(a, b->arg(0))))
                return pass(55, mkDis(s.term, b->arg(1)), s);
        // 56: dis(dis(A, B), C) -> dis(A, dis(B, C))
        if (a->is(FormulaTag::Dis)) return rule(56, mkDis(a->arg(0), mkDis(a->arg(1), b)));
        return {};
    }

    case FormulaTag::Con: {
        Term a = f->arg(0), b = f->arg(1);
        // 19: con(false, A) -> false
        if (isFalse(a)) return rule(19, mkFalse());
        // 20: con(true, A) -> A
        if (isTrue(a)) return rule(20, b);
        // 21: con(A, false) -> false
        if (isFalse(b)) return rule(21, mkFalse());
        // 22: con(A, true) -> A
        if (isTrue(b)) return rule(22, a);
        // 23: con(A, B) if B = A -> A
        if (b == a) return rule(23, a);
        // 24: con(A, non(B)) if B = A -> false
        if (b->is(FormulaTag::Non) && b->arg(0) == a) return rule(24, mkFalse());
        // 25: con(non(A), B) if B = A -> false
        if (a->is(FormulaTag::Non) && a->arg(0) == b) return rule(25, mkFalse());
        // 35: con(con(A, B), C) -> con(A, con(B, C))
        if (a->is(FormulaTag::Con)) return rule(35, mkCon(a->arg(0), mkCon(a->arg(1), b)));
        // 36: con(A, eq(id(x), e)) if A is not eq(id(_), _) -> con(eq(id(x), e), A)
        if (isVarEq(b) && !isVarEq(a)) return rule(36, mkCon(b, a));
        // 37: con(A, con(eq(id(x), e), B)) if A is not eq(id(_), _) -> con(eq(id(x), e), con(A, B))
        if (b->is(FormulaTag::Con) && isVarEq(b->arg(0)) && !isVarEq(a))
            return rule(37, mkCon(b->arg(0), mkCon(a, b->arg(1))));
        // 42: con(le(a, b), le(c, d)) if d = a and c = b -> eq(a, b)
        if (a->is(FormulaTag::Le) && b->is(FormulaTag::Le) && crossedSides(a, b))
            return rule(42, mkEq(a->arg(0), a->arg(1)));
        // 43: con(lt(a, b), le(c, d)) if d = a and c = b -> false
        if (a->is(FormulaTag::Lt) && b->is(FormulaTag::Le) && crossedSides(a, b))
            return rule(43, mkFalse());
        // 44: con(le(a, b), lt(c, d)) if d = a and c = b -> false
        if (a->is(FormulaTag::Le) && b->is(FormulaTag::Lt) && crossedSides(a, b))
            return rule(44, mkFalse());
        // 45: con(le(a, b), lt(c, d)) if c = a and d = b -> lt(c, d)
        if (a->is(FormulaTag::Le) && b->is(FormulaTag::Lt) && sameSides(a, b)) return rule(45, b);
        // 46: con(lt(a, b), le(c, d)) if c = a and d = b -> lt(a, b)
        if (a->is(FormulaTag::Lt) && b->is(FormulaTag::Le) && sameSides(a, b)) return rule(46, a);
        // 47: con(A, B) if A => A2 -> con(A2, B)
        if (Step s = formulaStep(a)) return kid(47, f, 0, s);
        // 48: con(A, B) if B => B2 -> con(A, B2)
        if (Step s = formulaStep(b)) return kid(48, f, 1, s);
        // 49: con(dis(A, B), C) if con(A, C) => D -> dis(D, con(B, C))
        if (a->is(FormulaTag::Dis))
            if (Step s = formulaStep(mkCon(a->arg(0), b)))
                return pass(49, mkDis(s.term, mkCon(a->arg(1), b)), s);
        // 50: con(A, dis(B, C)) if con(A, B) => D -> dis(D, con(A, C))
        if (b->is(FormulaTag::Dis))
            if (Step s = formulaStep(mkCon(a, b->arg(0))))
                return pass(50, mkDis(s.term, mkCon(a, b->arg(1))), s);
        // 51: con(dis(A, B), C) if con(B, C) => D -> dis(con(A, C), D)
        if (a->is(FormulaTag::Dis))
            if (Step s = formulaStep(mkCon(a->arg(1), b)))
                return pass(51, mkDis(mkCon(a->arg(0), b), s.term), s);
        // 52: con(A, dis(B, C)) if con(A, C) => D -> dis(con(A, B), D)
        if (b->is(FormulaTag::Dis))
            if (Step s = formulaStep(mkCon(a, b->arg(1))))
                return pass(52, mkDis(mkCon(a, b->arg(0)), s.term), s);
        // 64: con(A, con(B, C)) if con(A, B) => D -> con(D, C)
        if (b->is(FormulaTag::Con))
            if (Step s = formulaStep(mkCon(a, b->arg(0))))
                return pass(64, mkCon(s.term, b->arg(1)), s);
        // 65: con(imp(A, B), C) if simplifyFixpoint(imp(C, A)) is true -> con(B, C)
        if (a->is(FormulaTag::Imp) && isTrue(simplifyFixpoint(mkImp(b, a->arg(0)))))
            return rule(65, mkCon(a->arg(1), b));
        return {};
    }

    case FormulaTag::True:
    case FormulaTag::False: return {};

    default: break;
    }
    // 66: any F if simplifyRelationStep(F) gives G -> G
    if (isAtom(f))
        if (Step s = relationStep(f)) return kid.same(66, f, s, Sight::None);
    // 67: any F if prefixRule(F) gives G -> G
    if (f->is(FormulaTag::Predcall))
        if (Step s = prefixRule(f)) return pass(67, s.term, s);
    return {};
}

// Could some single rule, not only the first that applies, turn f into true?
bool Engine::stepsToTrueCases(Term f) {
    switch (static_cast<FormulaTag>(f->tag)) {
    case FormulaTag::Non: {
        Term a = f->arg(0);
        // 1. rule 2: non(false)
        if (isFalse(a)) return true;
        // 2. rule 30: non(non(true))
        return a->is(FormulaTag::Non) && isTrue(a->arg(0));
    }
    case FormulaTag::Imp: return impStepsToTrueCases(f->arg(0), f->arg(1));
    case FormulaTag::Dis: {
        Term a = f->arg(0), b = f->arg(1);
        // 1. rules 12, 14, 17: dis(true, A), dis(A, true), dis(A, non(A))
        if (isTrue(a) || isTrue(b)) return true;
        if (b->is(FormulaTag::Non) && b->arg(0) == a) return true;
        // 2. rules 13, 15, 16: dis(false, true), dis(true, false), dis(true, true) -- all
        // covered by rules 12 and 14 above.
        return false;
    }
    case FormulaTag::Con: {
        Term a = f->arg(0), b = f->arg(1);
        // 2. rules 20, 22, 23: con(true, true) is the only conjunction they turn into true.
        return isTrue(a) && isTrue(b);
    }
    case FormulaTag::Eq:
    case FormulaTag::Ne:
    case FormulaTag::Lt:
    case FormulaTag::Gt:
    case FormulaTag::Le:
    case FormulaTag::Ge: {
        // 4. relation rules 3, 6, 7, 9, 42, 43, 46. The relation table decides:
        // no rule before one of these matches an atom that it matches.
        Step s = relationStep(f);
        return s && isTrue(s.term);
    }
    case FormulaTag::Predcall: {
        // 5. sequence rule 1: Prefix(Null, t)
        Step s = prefixRule(f);
        return s && isTrue(s.term);
    }
    default: return false;
    }
}

// The case of stepsToTrue for imp(a, b), asked of the two parts so that the
// implications it examines on the way need not be built.
bool Engine::impStepsToTrueCases(Term a, Term b) {
    // 1. rules 4, 5, 7: imp(false, A), imp(A, true), imp(A, A)
    if (isFalse(a) || isTrue(b) || b == a) return true;
    // 1. rules 31, 32: imp(lt(a, b), le(a, b)), imp(gt(a, b), ge(a, b))
    if (a->is(FormulaTag::Lt) && b->is(FormulaTag::Le) && sameSides(a, b)) return true;
    if (a->is(FormulaTag::Gt) && b->is(FormulaTag::Ge) && sameSides(a, b)) return true;
    // 1. rules 33, 34: transitivity of le
    if (a->is(FormulaTag::Con) && chains(a->arg(0), a->arg(1), b)) return true;
    if (a->is(FormulaTag::Con) && a->arg(1)->is(FormulaTag::Con) &&
        chains(a->arg(0), a->arg(1)->arg(0), b))
        return true;
    // 2. rule 3: imp(true, true) -- covered by rule 5 above.
    // 3. rules 26, 27: imp(con(A, B), C) with stepsToTrue(imp(A, C)) or (imp(B, C))
    if (a->is(FormulaTag::Con) && (impStepsToTrue(a->arg(0), b) || impStepsToTrue(a->arg(1), b)))
        return true;
    // 3. rules 28, 29: imp(A, dis(B, C)) with stepsToTrue(imp(A, B)) or (imp(A, C))
    return b->is(FormulaTag::Dis) && (impStepsToTrue(a, b->arg(0)) || impStepsToTrue(a, b->arg(1)));
}

} // namespace kora
