/*
 * Runs a union-find over integer variables: formula() walks a condition and, through expr(),
 * merges the variables that must share a sort and fixes those whose use demands one. Contradictory
 * uses clear ok_, which stays cleared. Call formula() first and check ok() before relying on the
 * sortOf methods, since they answer from the classes as they stand.
 */
#pragma once
// The sorts of a condition's names (integer, array or sequence), inferred
// from their uses.

#include <map>
#include <vector>

#include "smt/translate.h"
#include "terms/seqnames.h"
#include "terms/term.h"

namespace kora::smt::internal {

// Unknown exists only during inference: the sortOf methods report it as Int.
enum class SortK : uint8_t { Unknown, Int, Array, Seq };

inline const SequenceNames& seqNames() {
    return sequenceNames();
}

// Compares the symbol and the argument count but not the node's tag, so callers establish first
// that e is a call whose arg(0) is its argument list.
inline bool isCall(Term e, Symbol name, size_t arity) {
    return e->sym == name && listLength(e->arg(0)) == arity;
}

// The kind of every name and every function argument and result, by
// unification over the uses: one variable per name, per argument place of a
// function or predicate, and per node.
class SortInference {
  public:
    bool ok() const { return ok_; }

    // Asking for a name not met before adds a variable for it, so these queries are not const; the
    // answer is then Int.
    SortK sortOfId(Symbol s) { return resolved(idVar(s)); }
    SortK sortOfConst(Symbol s) { return resolved(constVar(s)); }
    SortK sortOfSlot(Symbol f, int arity, int place, bool pred) {
        return resolved(slot(f, arity, place, pred));
    }
    SortK sortOfNode(Term e) {
        auto it = nodes_.find(e);
        return it == nodes_.end() ? SortK::Int : resolved(it->second);
    }

    void formula(Term f) {
        switch (static_cast<FormulaTag>(f->tag)) {
        case FormulaTag::True:
        case FormulaTag::False: return;
        case FormulaTag::Eq:
        // If a = b stands beside a[i], fixing a to Array gives b the same sort, whichever use is
        // met first.
        case FormulaTag::Ne: unify(expr(f->arg(0)), expr(f->arg(1))); return;
        case FormulaTag::Lt:
        case FormulaTag::Gt:
        case FormulaTag::Le:
        case FormulaTag::Ge:
            fix(expr(f->arg(0)), SortK::Int);
            fix(expr(f->arg(1)), SortK::Int);
            return;
        case FormulaTag::Non: formula(f->arg(0)); return;
        case FormulaTag::Con:
        case FormulaTag::Dis:
        case FormulaTag::Imp:
            formula(f->arg(0));
            formula(f->arg(1));
            return;
        case FormulaTag::Predcall: {
            auto args = listItems(f->arg(0));
            if (isCall(f, seqNames().prefix, 2)) {
                fix(expr(args[0]), SortK::Seq);
                fix(expr(args[1]), SortK::Array);
                return;
            }
            int n = static_cast<int>(args.size());
            // Calls with the same name and arity share the variable of place k, so p(a) and p(b)
            // force a and b to one sort.
            for (int k = 0; k < n; ++k)
                unify(expr(args[k]), slot(f->sym, n, k, true));
            return;
        }
        }
    }

  private:
    int fresh(SortK s = SortK::Unknown) {
        parent_.push_back(static_cast<int>(parent_.size()));
        sort_.push_back(s);
        return parent_.back();
    }
    int find(int v) {
        // Points v at its grandparent on the way up: with parents 0 -> 1 -> 2 -> 3, find(0) sets
        // parent_[0] to 2 and returns 3.
        while (parent_[v] != v)
            v = parent_[v] = parent_[parent_[v]];
        return v;
    }
    // A class keeps the first sort it is given; a different one later clears ok_.
    void fix(int v, SortK s) {
        v = find(v);
        if (sort_[v] == SortK::Unknown)
            sort_[v] = s;
        else if (sort_[v] != s)
            ok_ = false;
    }
    void unify(int a, int b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        // The sort of a must reach b before a stops being a root, because sort_ is read at roots
        // only. Two different known sorts clear ok_ here; an Unknown a simply takes over b's sort.
        if (sort_[a] != SortK::Unknown) fix(b, sort_[a]);
        parent_[a] = b;
    }
    SortK resolved(int v) {
        SortK s = sort_[find(v)];
        return s == SortK::Unknown ? SortK::Int : s;
    }

    int named(std::map<Symbol, int>& table, Symbol s) {
        auto it = table.find(s);
        if (it != table.end()) return it->second;
        int v = fresh();
        table.emplace(s, v);
        return v;
    }
    int idVar(Symbol s) { return named(ids_, s); }
    int constVar(Symbol s) { return named(consts_, s); }
    // The key holds arity and pred, so f(x) and f(x, y), or a function and a predicate of one
    // name, do not constrain each other. Place -1 stands for a function's result.
    int slot(Symbol f, int arity, int place, bool pred) {
        auto key = std::make_tuple(f, arity, place, pred);
        auto it = slots_.find(key);
        if (it != slots_.end()) return it->second;
        int v = fresh();
        slots_.emplace(key, v);
        return v;
    }

    // Remembered by node, so a shared subterm is walked once and keeps the one variable that
    // sortOfNode() reads later.
    int expr(Term e) {
        auto it = nodes_.find(e);
        if (it != nodes_.end()) return it->second;
        int v = exprVar(e);
        nodes_.emplace(e, v);
        return v;
    }

    int exprVar(Term e) {
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Int: return fresh(SortK::Int);
        case ExprTag::Id: return idVar(e->sym);
        case ExprTag::Const: {
            int v = constVar(e->sym);
            if (e->sym == seqNames().null) fix(v, SortK::Seq);
            return v;
        }
        case ExprTag::Neg: fix(expr(e->arg(0)), SortK::Int); return fresh(SortK::Int);
        case ExprTag::Sum:
        case ExprTag::Diff:
        case ExprTag::Prod:
        case ExprTag::Quot:
        case ExprTag::Mod:
            fix(expr(e->arg(0)), SortK::Int);
            fix(expr(e->arg(1)), SortK::Int);
            return fresh(SortK::Int);
        case ExprTag::Funcall: {
            auto args = listItems(e->arg(0));
            if (isCall(e, seqNames().enQ, 2)) {
                fix(expr(args[0]), SortK::Seq);
                fix(expr(args[1]), SortK::Int);
                return fresh(SortK::Seq);
            }
            if (isCall(e, seqNames().length, 1)) {
                fix(expr(args[0]), SortK::Seq);
                return fresh(SortK::Int);
            }
            int n = static_cast<int>(args.size());
            for (int k = 0; k < n; ++k)
                unify(expr(args[k]), slot(e->sym, n, k, false));
            // The result variable is shared too: using f(1) as an array makes f(2) an array.
            return slot(e->sym, n, -1, false);
        }
        case ExprTag::Aref:
            fix(expr(e->arg(0)), SortK::Array);
            fix(expr(e->arg(1)), SortK::Int);
            return fresh(SortK::Int);
        case ExprTag::Update:
            fix(expr(e->arg(0)), SortK::Array);
            fix(expr(e->arg(1)), SortK::Int);
            fix(expr(e->arg(2)), SortK::Int);
            return fresh(SortK::Array);
        }
        return fresh();
    }

    std::vector<int> parent_;
    std::vector<SortK> sort_;
    std::map<Symbol, int> ids_, consts_;
    std::map<std::tuple<Symbol, int, int, bool>, int> slots_;
    std::map<Term, int> nodes_;
    bool ok_ = true;
};

} // namespace kora::smt::internal
