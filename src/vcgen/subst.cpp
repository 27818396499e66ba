#include "vcgen/subst.h"

#include <vector>

namespace kora {

namespace {

// Results of one substitution by node: open addressing, the node's own hash
// placing it, so a look-up allocates nothing.
class NodeMap {
  public:
    T* find(T key) {
        if (slots_.empty()) return nullptr;
        for (size_t i = key->hash & mask();; i = (i + 1) & mask()) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (!slots_[i].key) return nullptr;
        }
    }
    void insert(T key, T value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        size_t i = key->hash & mask();
        while (slots_[i].key)
            i = (i + 1) & mask();
        slots_[i] = Slot{key, value};
        ++count_;
    }

  private:
    struct Slot {
        T key = nullptr;
        T value = nullptr;
    };
    size_t mask() const { return slots_.size() - 1; }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        count_ = 0;
        for (const Slot& s : old)
            if (s.key) insert(s.key, s.value);
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// One substitution e[r/x]. Terms are shared (an update chain is read under
// every conjunct of a postcondition), so each node is rewritten once per call
// and its result reused; leaves that do not change come back as themselves.
class Substitution {
  public:
    Substitution(T r, Symbol x) : r_(r), x_(x) {}

    T expr(T e) {
        switch (static_cast<E>(e->tag)) {
        case E::Id: return e->sym == x_ ? r_ : e;
        case E::Int:
        case E::Const: return e;
        default: break;
        }
        if (T* done = memo_.find(e)) return *done;
        T out = e;
        switch (static_cast<E>(e->tag)) {
        case E::Funcall: out = mkFuncall(e->sym, exprList(e->arg(0))); break;
        case E::Aref: out = mkAref(expr(e->arg(0)), expr(e->arg(1))); break;
        case E::Update: out = mkUpdate(expr(e->arg(0)), expr(e->arg(1)), expr(e->arg(2))); break;
        case E::Neg: out = mkNeg(expr(e->arg(0))); break;
        case E::Sum:
        case E::Diff:
        case E::Prod:
        case E::Quot:
        case E::Mod:
            out = mkBinary(static_cast<E>(e->tag), expr(e->arg(0)), expr(e->arg(1)));
            break;
        default: break;
        }
        memo_.insert(e, out);
        return out;
    }

    T formula(T f) {
        switch (static_cast<F>(f->tag)) {
        case F::True:
        case F::False: return f;
        default: break;
        }
        if (T* done = memo_.find(f)) return *done;
        T out = f;
        switch (static_cast<F>(f->tag)) {
        case F::Predcall: out = mkPredcall(f->sym, exprList(f->arg(0))); break;
        case F::Eq:
        case F::Ne:
        case F::Lt:
        case F::Gt:
        case F::Le:
        case F::Ge: out = mkRel(static_cast<F>(f->tag), expr(f->arg(0)), expr(f->arg(1))); break;
        case F::Non: out = mkNon(formula(f->arg(0))); break;
        case F::Con: out = mkCon(formula(f->arg(0)), formula(f->arg(1))); break;
        case F::Dis: out = mkDis(formula(f->arg(0)), formula(f->arg(1))); break;
        case F::Imp: out = mkImp(formula(f->arg(0)), formula(f->arg(1))); break;
        default: break;
        }
        memo_.insert(f, out);
        return out;
    }

    template <class Fn> T mapList(T list, Fn fn) {
        std::vector<T> items = listItems(list);
        for (T& item : items)
            item = fn(item);
        return listOf(items);
    }

    T exprList(T list) {
        return mapList(list, [&](T e) { return expr(e); });
    }
    T formulaList(T list) {
        return mapList(list, [&](T f) { return formula(f); });
    }

  private:
    T r_;
    Symbol x_;
    NodeMap memo_;
};

} // namespace

T substExpr(T r, Symbol x, T e) {
    return Substitution(r, x).expr(e);
}

T substFormula(T r, Symbol x, T f) {
    return Substitution(r, x).formula(f);
}

T substExprList(T r, Symbol x, T list) {
    return Substitution(r, x).exprList(list);
}

T substFormulaList(T r, Symbol x, T list) {
    return Substitution(r, x).formulaList(list);
}

} // namespace kora
