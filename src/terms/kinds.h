#pragma once
// The kind of every name (integer, array or sequence), one rule for the run of
// a program, its conditions and the second opinion: by unification over the
// uses, one variable per name, per argument place of a function or predicate,
// and per node. An operand of an arithmetic operator or of an order, an index
// and an element are integers; what is indexed or updated is an array; what
// length, enQ and Prefix take is a sequence; the two sides of = and <> and of
// an assignment have one kind. So a name compared with a sequence is a
// sequence. A name whose uses leave its kind open is an integer.

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "terms/seqnames.h"
#include "terms/term.h"

namespace kora {

enum class NameKind : uint8_t { Unknown, Int, Array, Seq };

// Whether e calls `name` with `arity` arguments.
inline bool isCall(Term e, Symbol name, size_t arity) {
    return e->sym == name && listLength(e->arg(0)) == arity;
}

// The kind of every name and every function argument and result, by
// unification over the uses: one variable per name, per argument place of a
// function or predicate, and per node.
class KindInference {
  public:
    bool ok() const { return ok_; }

    NameKind sortOfId(Symbol s) { return resolved(idVar(s)); }
    NameKind sortOfConst(Symbol s) { return resolved(constVar(s)); }
    NameKind sortOfSlot(Symbol f, int arity, int place, bool pred) {
        return resolved(slot(f, arity, place, pred));
    }
    NameKind sortOfNode(Term e) {
        auto it = nodes_.find(e);
        return it == nodes_.end() ? NameKind::Int : resolved(it->second);
    }

    // A whole mkprog: its annotations and statements.
    void program(Term p) {
        formula(p->arg(0));
        statement(p->arg(1));
        formula(p->arg(2));
    }

    // The names met so far, each with its kind.
    std::map<Symbol, NameKind> names() {
        std::map<Symbol, NameKind> out;
        for (auto [s, v] : consts_)
            out[s] = resolved(v);
        for (auto [s, v] : ids_)
            out[s] = resolved(v);
        return out;
    }

    // The names (variables, then constants) whose uses leave their kind open
    // and tie it to no argument or result of a function or predicate: only
    // compared, by = and <>, with one another. Any kind serves them alike.
    std::pair<std::vector<Symbol>, std::vector<Symbol>> openNames() {
        std::set<int> tied;
        for (auto [key, v] : slots_)
            tied.insert(find(v));
        auto open = [&](const std::map<Symbol, int>& table) {
            std::vector<Symbol> out;
            for (auto [s, v] : table)
                if (sort_[find(v)] == NameKind::Unknown && !tied.count(find(v))) out.push_back(s);
            return out;
        };
        return {open(ids_), open(consts_)};
    }

    void formula(Term f) {
        switch (static_cast<FormulaTag>(f->tag)) {
        case FormulaTag::True:
        case FormulaTag::False: return;
        case FormulaTag::Eq:
        case FormulaTag::Ne: unify(expr(f->arg(0)), expr(f->arg(1))); return;
        case FormulaTag::Lt:
        case FormulaTag::Gt:
        case FormulaTag::Le:
        case FormulaTag::Ge:
            fix(expr(f->arg(0)), NameKind::Int);
            fix(expr(f->arg(1)), NameKind::Int);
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
            if (isCall(f, sequenceNames().prefix, 2)) {
                fix(expr(args[0]), NameKind::Seq);
                fix(expr(args[1]), NameKind::Array);
                return;
            }
            int n = static_cast<int>(args.size());
            for (int k = 0; k < n; ++k)
                unify(expr(args[k]), slot(f->sym, n, k, true));
            return;
        }
        }
    }

  private:
    void statement(Term s) {
        switch (static_cast<StmtTag>(s->tag)) {
        case StmtTag::Assign: unify(idVar(s->sym), expr(s->arg(0))); return;
        case StmtTag::Block: statements(s->arg(1)); return;
        case StmtTag::It:
            formula(s->arg(0));
            statement(s->arg(1));
            return;
        case StmtTag::Ite:
            formula(s->arg(0));
            statement(s->arg(1));
            statement(s->arg(2));
            return;
        case StmtTag::While:
            formula(s->arg(0));
            fix(expr(s->arg(1)), NameKind::Int);
            formula(s->arg(2));
            statement(s->arg(3));
            return;
        case StmtTag::For:
            fix(idVar(s->sym), NameKind::Int);
            fix(expr(s->arg(0)), NameKind::Int);
            fix(expr(s->arg(1)), NameKind::Int);
            formula(s->arg(2));
            statement(s->arg(3));
            return;
        }
    }
    // A statement list nests to the left: walked along its spine.
    void statements(Term l) {
        for (;;) {
            if (l->is(StmtListTag::Mklist)) {
                statement(l->arg(0));
                return;
            }
            if (l->is(StmtListTag::App)) {
                formula(l->arg(1));
                statement(l->arg(2));
            } else {
                statement(l->arg(1));
            }
            l = l->arg(0);
        }
    }

    int fresh(NameKind s = NameKind::Unknown) {
        parent_.push_back(static_cast<int>(parent_.size()));
        sort_.push_back(s);
        return parent_.back();
    }
    int find(int v) {
        while (parent_[v] != v)
            v = parent_[v] = parent_[parent_[v]];
        return v;
    }
    void fix(int v, NameKind s) {
        v = find(v);
        if (sort_[v] == NameKind::Unknown)
            sort_[v] = s;
        else if (sort_[v] != s)
            ok_ = false;
    }
    void unify(int a, int b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (sort_[a] != NameKind::Unknown) fix(b, sort_[a]);
        parent_[a] = b;
    }
    NameKind resolved(int v) {
        NameKind s = sort_[find(v)];
        return s == NameKind::Unknown ? NameKind::Int : s;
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
    int slot(Symbol f, int arity, int place, bool pred) {
        auto key = std::make_tuple(f, arity, place, pred);
        auto it = slots_.find(key);
        if (it != slots_.end()) return it->second;
        int v = fresh();
        slots_.emplace(key, v);
        return v;
    }

    int expr(Term e) {
        auto it = nodes_.find(e);
        if (it != nodes_.end()) return it->second;
        int v = exprVar(e);
        nodes_.emplace(e, v);
        return v;
    }

    int exprVar(Term e) {
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Int: return fresh(NameKind::Int);
        case ExprTag::Id: return idVar(e->sym);
        case ExprTag::Const: {
            int v = constVar(e->sym);
            if (e->sym == sequenceNames().null) fix(v, NameKind::Seq);
            return v;
        }
        case ExprTag::Neg: fix(expr(e->arg(0)), NameKind::Int); return fresh(NameKind::Int);
        case ExprTag::Sum:
        case ExprTag::Diff:
        case ExprTag::Prod:
        case ExprTag::Quot:
        case ExprTag::Mod:
            fix(expr(e->arg(0)), NameKind::Int);
            fix(expr(e->arg(1)), NameKind::Int);
            return fresh(NameKind::Int);
        case ExprTag::Funcall: {
            auto args = listItems(e->arg(0));
            if (isCall(e, sequenceNames().enQ, 2)) {
                fix(expr(args[0]), NameKind::Seq);
                fix(expr(args[1]), NameKind::Int);
                return fresh(NameKind::Seq);
            }
            if (isCall(e, sequenceNames().length, 1)) {
                fix(expr(args[0]), NameKind::Seq);
                return fresh(NameKind::Int);
            }
            int n = static_cast<int>(args.size());
            for (int k = 0; k < n; ++k)
                unify(expr(args[k]), slot(e->sym, n, k, false));
            return slot(e->sym, n, -1, false);
        }
        case ExprTag::Aref:
            fix(expr(e->arg(0)), NameKind::Array);
            fix(expr(e->arg(1)), NameKind::Int);
            return fresh(NameKind::Int);
        case ExprTag::Update:
            fix(expr(e->arg(0)), NameKind::Array);
            fix(expr(e->arg(1)), NameKind::Int);
            fix(expr(e->arg(2)), NameKind::Int);
            return fresh(NameKind::Array);
        }
        return fresh();
    }

    std::vector<int> parent_;
    std::vector<NameKind> sort_;
    std::map<Symbol, int> ids_, consts_;
    std::map<std::tuple<Symbol, int, int, bool>, int> slots_;
    std::map<Term, int> nodes_;
    bool ok_ = true;
};

} // namespace kora
