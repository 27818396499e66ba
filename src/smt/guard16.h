#pragma once
// The 16-bit encoding's guard: when it holds, a formula means the same in
// 16-bit and in unbounded arithmetic.

#include <z3++.h>

#include <map>

#include "smt/translator.h"

namespace kora::smt::internal {

// Under every interpretation whose leaves (variables, constants, array
// elements, function values, quotients by zero) lie in -32768 .. 32767, the
// 16-bit value of a formula equals its unbounded value when every integer
// subterm its value depends on stays in that range: each 16-bit operation then
// gives the exact result. The guard states that, reading connectives from the
// left as evaluation does: in A AND B, B matters only when A holds.
//
// Over unbounded integers the guard bounds each result; over bit-vectors it
// says that no operation overflows (then the 16-bit values are the exact ones).
// Every 16-bit interpretation has an unbounded twin (the same values in range,
// 0 outside), so when no in-range interpretation breaks the guard, the formula
// means the same in both arithmetics. Sequences are left to the bit-vector
// query, and so is equality of whole arrays.
class Guard {
  public:
    Guard(z3::context& c, Translator& tr) : c_(c), tr_(tr), leaves_(c) {}

    bool ok() const { return ok_; }
    // Unbounded: the leaves met, each in range; quotients and remainders by zero
    // included.
    z3::expr_vector leaves() {
        z3::expr_vector all = leaves_;
        if (bits()) return all;
        for (const auto& z : tr_.byZero())
            all.push_back(range(z.app));
        return all;
    }

    z3::expr formula(Term f) {
        switch (static_cast<FormulaTag>(f->tag)) {
        case FormulaTag::True:
        case FormulaTag::False: return c_.bool_val(true);
        case FormulaTag::Eq:
        case FormulaTag::Ne:
            if (tr_.sorts().sortOfNode(f->arg(0)) != SortK::Int) ok_ = false;
            return inRange(f->arg(0)) && inRange(f->arg(1));
        case FormulaTag::Lt:
        case FormulaTag::Gt:
        case FormulaTag::Le:
        case FormulaTag::Ge: return inRange(f->arg(0)) && inRange(f->arg(1));
        case FormulaTag::Non: return formula(f->arg(0));
        case FormulaTag::Con:
        case FormulaTag::Imp:
            return formula(f->arg(0)) && z3::implies(tr_.formula(f->arg(0)), formula(f->arg(1)));
        case FormulaTag::Dis:
            return formula(f->arg(0)) && z3::implies(!tr_.formula(f->arg(0)), formula(f->arg(1)));
        case FormulaTag::Predcall: {
            if (isCall(f, seqNames().prefix, 2)) ok_ = false;
            z3::expr g = c_.bool_val(true);
            for (Term a : listItems(f->arg(0)))
                g = g && inRange(a);
            return g;
        }
        }
        return c_.bool_val(true);
    }

  private:
    bool bits() const { return tr_.arith() == Arith::Bits16; }
    z3::expr range(const z3::expr& x) { return x >= -32768 && x <= 32767; }

    // The result of the operation e is its exact value.
    z3::expr exact(Term e) {
        if (!bits()) return range(tr_.expression(e));
        z3::expr a = tr_.expression(e->arg(0));
        if (e->is(ExprTag::Neg)) return z3::bvneg_no_overflow(a);
        z3::expr b = tr_.expression(e->arg(1));
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Sum: return z3::bvadd_no_overflow(a, b, true) && z3::bvadd_no_underflow(a, b);
        case ExprTag::Diff:
            return z3::bvsub_no_overflow(a, b) && z3::bvsub_no_underflow(a, b, true);
        case ExprTag::Prod:
            return z3::bvmul_no_overflow(a, b, true) && z3::bvmul_no_underflow(a, b);
        case ExprTag::Quot: return z3::bvsdiv_no_overflow(a, b);
        default: return c_.bool_val(true); // a remainder is never larger than its dividend
        }
    }

    // A leaf: in range by assumption, so its value is the same in both.
    z3::expr leaf(Term e) {
        if (!bits()) leaves_.push_back(range(tr_.expression(e)));
        return c_.bool_val(true);
    }

    z3::expr inRange(Term e) {
        auto it = memo_.find(e);
        if (it != memo_.end()) return it->second;
        z3::expr g = guardOf(e);
        memo_.emplace(e, g);
        return g;
    }

    z3::expr guardOf(Term e) {
        SortK k = tr_.sorts().sortOfNode(e);
        if (k == SortK::Seq) ok_ = false;
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Int: return c_.bool_val(true);
        case ExprTag::Id:
        case ExprTag::Const: return k == SortK::Int ? leaf(e) : c_.bool_val(true);
        case ExprTag::Neg: return inRange(e->arg(0)) && exact(e);
        case ExprTag::Sum:
        case ExprTag::Diff:
        case ExprTag::Prod:
        case ExprTag::Quot:
        case ExprTag::Mod: return inRange(e->arg(0)) && inRange(e->arg(1)) && exact(e);
        case ExprTag::Funcall: {
            if (isCall(e, seqNames().enQ, 2) || isCall(e, seqNames().length, 1) || k != SortK::Int)
                ok_ = false;
            z3::expr g = c_.bool_val(true);
            for (Term a : listItems(e->arg(0)))
                g = g && inRange(a);
            return g && leaf(e);
        }
        case ExprTag::Aref: return inRange(e->arg(0)) && inRange(e->arg(1)) && leaf(e);
        case ExprTag::Update: return inRange(e->arg(0)) && inRange(e->arg(1)) && inRange(e->arg(2));
        }
        ok_ = false;
        return c_.bool_val(true);
    }

    z3::context& c_;
    Translator& tr_;
    z3::expr_vector leaves_;
    std::map<Term, z3::expr> memo_;
    bool ok_ = true;
};

} // namespace kora::smt::internal
