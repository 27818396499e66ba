#include "smt/translate.h"

#include <z3++.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "terms/seqnames.h"

namespace kora::smt {

namespace {

enum class SortK : uint8_t { Unknown, Int, Array, Seq };

const SequenceNames& seqNames() {
    return sequenceNames();
}

bool isCall(Term e, Symbol name, size_t arity) {
    return e->sym == name && listLength(e->arg(0)) == arity;
}

// The kind of every name and every function argument and result, by
// unification over the uses: one variable per name, per argument place of a
// function or predicate, and per node.
class SortInference {
  public:
    bool ok() const { return ok_; }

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
        while (parent_[v] != v)
            v = parent_[v] = parent_[parent_[v]];
        return v;
    }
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

// An uninterpreted application met during translation, kept so that its value
// can be read back from a model.
struct Application {
    FnKey key;
    bool pred;
    std::vector<SortK> argSorts;
    SortK result;
    z3::expr_vector args;
    z3::expr app;
};

struct ByZero {
    bool quot;
    z3::expr dividend;
    z3::expr app;
};

z3::tactic makeTactic(z3::context& c, Arith arith);

// The Z3 context of this thread, kept from query to query (making one costs
// more than most queries take), with the one declaration of the 16-bit
// sequence sort. A context that the watchdog interrupted stays cancelled, so
// the next query of the thread makes a new one.
class Session {
  public:
    Session() : seqParts_(c), seqMake_(c) {
        // Z3's sequence lengths are unbounded integers, and the bridge to
        // bit-vectors defeats the solver; in 16-bit arithmetic a sequence is
        // its length and its elements 1 .. length, held in an array.
        z3::sort bits = c.bv_sort(16);
        const char* names[] = {"len", "elems"};
        z3::sort parts[] = {bits, c.array_sort(bits, bits)};
        seqMake_ = c.tuple_sort("Seq16", 2, names, parts, seqParts_);
    }

    static Session& current() {
        thread_local std::unique_ptr<Session> session;
        if (!session || session->interrupted) session = std::make_unique<Session>();
        return *session;
    }

    z3::context c;
    bool interrupted = false;
    const z3::func_decl_vector& seqParts() const { return seqParts_; }
    // A fresh solver of the tactic for the arithmetic, made once per context.
    z3::solver solver(Arith arith) {
        auto& t = tactics_[arith == Arith::Bits16 ? 1 : 0];
        if (!t) t = std::make_unique<z3::tactic>(makeTactic(c, arith));
        return t->mk_solver();
    }
    const z3::func_decl& seqMake() const { return seqMake_; }

  private:
    z3::func_decl_vector seqParts_;
    z3::func_decl seqMake_;
    std::unique_ptr<z3::tactic> tactics_[2];
};

class Translator {
  public:
    Translator(Session& session, Arith arith, SortInference& sorts)
        : c_(session.c), arith_(arith), sorts_(sorts),
          intS_(arith == Arith::Bits16 ? c_.bv_sort(16) : c_.int_sort()),
          arrS_(c_.array_sort(intS_, intS_)), seqS_(c_.seq_sort(intS_)),
          seqParts_(session.seqParts()), seqMake_(session.seqMake()),
          quotZ_(c_.function("div0", intS_, intS_)), modZ_(c_.function("mod0", intS_, intS_)) {
        if (arith == Arith::Bits16) seqS_ = seqMake_.range();
    }

    z3::expr formula(Term f) {
        switch (static_cast<FormulaTag>(f->tag)) {
        case FormulaTag::True: return c_.bool_val(true);
        case FormulaTag::False: return c_.bool_val(false);
        case FormulaTag::Eq: return equal(f->arg(0), f->arg(1));
        case FormulaTag::Ne: return !equal(f->arg(0), f->arg(1));
        // On bit-vectors the operators compare signed (bvslt, ...).
        case FormulaTag::Lt: return expr(f->arg(0)) < expr(f->arg(1));
        case FormulaTag::Gt: return expr(f->arg(0)) > expr(f->arg(1));
        case FormulaTag::Le: return expr(f->arg(0)) <= expr(f->arg(1));
        case FormulaTag::Ge: return expr(f->arg(0)) >= expr(f->arg(1));
        case FormulaTag::Non: return !formula(f->arg(0));
        case FormulaTag::Con: return formula(f->arg(0)) && formula(f->arg(1));
        case FormulaTag::Dis: return formula(f->arg(0)) || formula(f->arg(1));
        case FormulaTag::Imp: return z3::implies(formula(f->arg(0)), formula(f->arg(1)));
        case FormulaTag::Predcall: return predcall(f);
        }
        return c_.bool_val(false);
    }

    z3::expr expression(Term e) { return expr(e); }

    // The integer leaves met: names, elements read, function values, quotients
    // and remainders by zero; what a small counterexample keeps near 0.
    const std::vector<z3::expr>& leaves() const { return leaves_; }

    // The names met, with their Z3 constants, for reading a model back.
    const std::map<Symbol, z3::expr>& ids() const { return ids_; }
    const std::map<Symbol, z3::expr>& consts() const { return consts_; }
    const std::vector<Application>& applications() const { return apps_; }
    const std::vector<ByZero>& byZero() const { return zeros_; }
    SortInference& sorts() { return sorts_; }
    Arith arith() const { return arith_; }
    // What the names are taken to satisfy beside the formula.
    const std::vector<z3::expr>& assumptions() const { return assumptions_; }

    // Facts true under every interpretation that help the solver: where a
    // condition divides a by b both ways, a div b*b + a mod b = a (b <> 0). The
    // simplifier gives the same normal form to the same sum in the condition,
    // so the solver need not see through the divider circuits.
    std::vector<z3::expr> lemmas() {
        std::vector<z3::expr> out;
        for (const auto& [ab, nodes] : divisions_) {
            auto [quot, mod] = nodes;
            if (!quot || !mod) continue;
            z3::expr b = expr(ab.second);
            z3::expr sum = expr(quot) * b + expr(mod);
            out.push_back(z3::implies(b != num(0), sum == expr(ab.first)));
        }
        return out;
    }

    // 16-bit: the length and the element array of a sequence.
    bool tupleSeqs() const { return arith_ == Arith::Bits16; }
    z3::expr seqLength(const z3::expr& q) { return tupleSeqs() ? seqParts_[0](q) : q.length(); }
    z3::expr seqElems(const z3::expr& q) { return seqParts_[1](q); }

  private:
    z3::sort sortOf(SortK k) {
        switch (k) {
        case SortK::Array: return arrS_;
        case SortK::Seq: return seqS_;
        default: return intS_;
        }
    }

    z3::expr num(int64_t n) {
        if (arith_ == Arith::Bits16)
            return c_.bv_val(static_cast<unsigned>(static_cast<uint16_t>(n)), 16);
        return c_.int_val(n);
    }

    z3::expr named(std::map<Symbol, z3::expr>& table, Symbol s, SortK k, const char* prefix) {
        auto it = table.find(s);
        if (it != table.end()) return it->second;
        z3::expr x = c_.constant((prefix + symText(s)).c_str(), sortOf(k));
        table.emplace(s, x);
        // A 16-bit sequence holds fewer than 32768 elements.
        if (k == SortK::Seq && tupleSeqs()) assumptions_.push_back(seqLength(x) >= num(0));
        return x;
    }

    z3::expr equal(Term a, Term b) {
        z3::expr x = expr(a);
        z3::expr y = expr(b);
        if (!tupleSeqs() || sorts_.sortOfNode(a) != SortK::Seq) return x == y;
        // Elements beyond the length do not belong to the sequence.
        z3::expr k = c_.bv_const("k!", 16);
        z3::expr inside = k >= num(1) && k <= seqLength(x);
        return seqLength(x) == seqLength(y) &&
               z3::forall(k, z3::implies(inside,
                                         z3::select(seqElems(x), k) == z3::select(seqElems(y), k)));
    }

    z3::expr expr(Term e) {
        auto it = memo_.find(e);
        if (it != memo_.end()) return it->second;
        z3::expr x = exprOf(e);
        memo_.emplace(e, x);
        return x;
    }

    z3::expr exprOf(Term e) {
        z3::expr x = exprKind(e);
        if (sorts_.sortOfNode(e) == SortK::Int && !e->is(ExprTag::Int) &&
            (e->is(ExprTag::Id) || e->is(ExprTag::Const) || e->is(ExprTag::Aref) ||
             e->is(ExprTag::Funcall)))
            leaves_.push_back(x);
        return x;
    }

    z3::expr exprKind(Term e) {
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Int: return num(e->num);
        case ExprTag::Id: return named(ids_, e->sym, sorts_.sortOfId(e->sym), "");
        case ExprTag::Const:
            if (e->sym == seqNames().null)
                return tupleSeqs() ? seqMake_(num(0), z3::const_array(intS_, num(0)))
                                   : z3::empty(seqS_);
            return named(consts_, e->sym, sorts_.sortOfConst(e->sym), "'");
        case ExprTag::Neg: return -expr(e->arg(0));
        case ExprTag::Sum: return expr(e->arg(0)) + expr(e->arg(1));
        case ExprTag::Diff: return expr(e->arg(0)) - expr(e->arg(1));
        case ExprTag::Prod: return expr(e->arg(0)) * expr(e->arg(1));
        case ExprTag::Quot: return division(e, true);
        case ExprTag::Mod: return division(e, false);
        case ExprTag::Funcall: return funcall(e);
        case ExprTag::Aref: return z3::select(expr(e->arg(0)), expr(e->arg(1)));
        case ExprTag::Update: return z3::store(expr(e->arg(0)), expr(e->arg(1)), expr(e->arg(2)));
        }
        return num(0);
    }

    z3::expr division(Term e, bool quot) {
        z3::expr a = expr(e->arg(0));
        z3::expr b = expr(e->arg(1));
        z3::expr zero = quot ? quotZ_(a) : modZ_(a);
        zeros_.push_back({quot, a, zero});
        leaves_.push_back(zero);
        z3::expr isZero = b == num(0);
        auto& nodes = divisions_[{e->arg(0), e->arg(1)}];
        (quot ? nodes.first : nodes.second) = e;
        if (arith_ == Arith::Bits16) return z3::ite(isZero, zero, quot ? a / b : z3::srem(a, b));
        // Z3's integer division is Euclidean; truncation toward zero divides the
        // magnitude of the dividend and gives the quotient its sign.
        z3::expr q = z3::ite(a >= 0, a / b, -((-a) / b));
        return z3::ite(isZero, zero, quot ? q : a - b * q);
    }

    z3::expr funcall(Term e) {
        auto args = listItems(e->arg(0));
        if (isCall(e, seqNames().enQ, 2)) {
            z3::expr q = expr(args[0]);
            z3::expr x = expr(args[1]);
            if (!tupleSeqs()) return z3::concat(q, x.unit());
            // A 16-bit sequence holds fewer than 32768 elements, so its length
            // never wraps.
            assumptions_.push_back(seqLength(q) < num(32767));
            z3::expr n = seqLength(q) + num(1);
            return seqMake_(n, z3::store(seqElems(q), n, x));
        }
        if (isCall(e, seqNames().length, 1)) return seqLength(expr(args[0]));
        return apply(e->sym, args, false);
    }

    z3::expr predcall(Term f) {
        auto args = listItems(f->arg(0));
        if (isCall(f, seqNames().prefix, 2)) {
            z3::expr q = expr(args[0]);
            z3::expr a = expr(args[1]);
            if (tupleSeqs()) {
                z3::expr k = c_.bv_const("k!", 16);
                return z3::forall(k, z3::implies(k >= num(1) && k <= seqLength(q),
                                                 z3::select(seqElems(q), k) == z3::select(a, k)));
            }
            z3::expr k = c_.int_const("k!");
            return z3::forall(
                k, z3::implies(k >= 1 && k <= q.length(), q.nth(k - 1) == z3::select(a, k)));
        }
        return apply(f->sym, args, true);
    }

    z3::expr apply(Symbol name, const std::vector<Term>& args, bool pred) {
        int n = static_cast<int>(args.size());
        FnKey key{name, n};
        auto& decls = pred ? preds_ : funcs_;
        std::vector<SortK> argSorts;
        z3::sort_vector domain(c_);
        z3::expr_vector actual(c_);
        for (int k = 0; k < n; ++k) {
            argSorts.push_back(sorts_.sortOfSlot(name, n, k, pred));
            domain.push_back(sortOf(argSorts.back()));
            z3::expr a = expr(args[k]);
            actual.push_back(argSorts.back() == SortK::Seq && tupleSeqs() ? canonical(a) : a);
        }
        SortK result = pred ? SortK::Unknown : sorts_.sortOfSlot(name, n, -1, false);
        auto it = decls.find(key);
        if (it == decls.end()) {
            std::string z3name = (pred ? "?" : "") + symText(name) + "/" + std::to_string(n);
            z3::func_decl d =
                c_.function(z3name.c_str(), domain, pred ? c_.bool_sort() : sortOf(result));
            it = decls.emplace(key, d).first;
        }
        z3::expr app = it->second(actual);
        if (result == SortK::Seq && tupleSeqs()) assumptions_.push_back(seqLength(app) >= num(0));
        apps_.push_back({key, pred, argSorts, result, actual, app});
        return app;
    }

    // 16-bit: the same sequence with every element outside 1 .. length 0, so
    // that a function sees equal sequences as equal arguments.
    z3::expr canonical(const z3::expr& q) {
        z3::expr k = c_.bv_const("j!", 16);
        z3::expr n = seqLength(q);
        return seqMake_(
            n, z3::lambda(k, z3::ite(k >= num(1) && k <= n, z3::select(seqElems(q), k), num(0))));
    }

    z3::context& c_;
    Arith arith_;
    SortInference& sorts_;
    z3::sort intS_, arrS_, seqS_;
    z3::func_decl_vector seqParts_;
    z3::func_decl seqMake_;
    z3::func_decl quotZ_, modZ_;
    std::vector<z3::expr> assumptions_;
    std::map<Symbol, z3::expr> ids_, consts_;
    std::map<FnKey, z3::func_decl> funcs_, preds_;
    std::map<Term, z3::expr> memo_;
    std::vector<Application> apps_;
    std::vector<ByZero> zeros_;
    std::vector<z3::expr> leaves_;
    // By dividend and divisor: the quotient's node and the remainder's met.
    std::map<std::pair<Term, Term>, std::pair<Term, Term>> divisions_;
};

// Reading a model back into values the evaluator understands.
class Reader {
  public:
    Reader(const z3::model& m, Translator& tr) : m_(m), tr_(tr), arith_(tr.arith()) {}

    std::optional<int64_t> integer(const z3::expr& x) {
        z3::expr v = m_.eval(x, true);
        if (arith_ == Arith::Bits16) {
            uint64_t u = 0;
            if (!v.is_numeral_u64(u)) return {};
            return wrap16(static_cast<int64_t>(u));
        }
        int64_t n = 0;
        if (!v.is_numeral_i64(n)) return {};
        return n;
    }

    // Element k of an array, whatever form the model gives the array in.
    std::optional<int64_t> element(const z3::expr& a, int64_t k) {
        z3::context& c = a.ctx();
        z3::expr index = arith_ == Arith::Bits16
                             ? c.bv_val(static_cast<unsigned>(static_cast<uint16_t>(k)), 16)
                             : c.int_val(k);
        return integer(z3::select(a, index));
    }

    // A whole value; an array only when the model gives it exactly.
    std::optional<Value> value(const z3::expr& x, SortK k) {
        switch (k) {
        case SortK::Array: return array(m_.eval(x, true));
        case SortK::Seq: return tr_.tupleSeqs() ? tupleSequence(x) : sequence(m_.eval(x, true));
        default: {
            auto n = integer(x);
            if (!n) return {};
            return Value::integer(*n);
        }
        }
    }

  private:
    // An array value: stores over a constant array, the graph of a function, or
    // a lambda that tests single indices one after the other. A lambda over
    // ranges of indices ((lambda ((x Int)) (ite (<= 1 x) 7719 7718))) has no
    // such form; it is read element by element (see readModel).
    std::optional<Value> array(const z3::expr& v) {
        if (v.is_quantifier()) return lambdaArray(v);
        if (!v.is_app()) return {};
        Z3_decl_kind kind = v.decl().decl_kind();
        if (kind == Z3_OP_CONST_ARRAY) {
            auto d = integer(v.arg(0));
            if (!d) return {};
            return Value::array(*d);
        }
        if (kind == Z3_OP_STORE) {
            auto base = array(v.arg(0));
            auto k = integer(v.arg(1));
            auto x = integer(v.arg(2));
            if (!base || !k || !x) return {};
            base->set(*k, *x);
            return base;
        }
        if (kind == Z3_OP_AS_ARRAY) {
            z3::func_decl f(v.ctx(), Z3_get_as_array_func_decl(v.ctx(), v));
            if (!m_.has_interp(f)) return Value::array(0);
            z3::func_interp fi = m_.get_func_interp(f);
            auto d = integer(fi.else_value());
            if (!d) return {};
            Value a = Value::array(*d);
            // Earlier entries take precedence, so they are written last.
            for (unsigned i = fi.num_entries(); i-- > 0;) {
                z3::func_entry en = fi.entry(i);
                auto k = integer(en.arg(0));
                auto x = integer(en.value());
                if (!k || !x) return {};
                a.set(*k, *x);
            }
            return a;
        }
        return {};
    }

    // (lambda ((x Int)) (ite (= x 3) 5 (ite (= x 4) 6 0))): {3 --> 5, 4 --> 6, others --> 0}.
    std::optional<Value> lambdaArray(const z3::expr& v) {
        if (!v.is_lambda()) return {};
        std::vector<std::pair<int64_t, int64_t>> tests;
        z3::expr body = v.body();
        while (body.is_app() && body.decl().decl_kind() == Z3_OP_ITE) {
            z3::expr test = body.arg(0);
            if (!test.is_app() || test.decl().decl_kind() != Z3_OP_EQ) return {};
            z3::expr lhs = test.arg(0), rhs = test.arg(1);
            if (lhs.is_var()) std::swap(lhs, rhs);
            if (!rhs.is_var() || !lhs.is_numeral()) return {};
            auto k = integer(lhs);
            auto x = integer(body.arg(1));
            if (!k || !x) return {};
            tests.emplace_back(*k, *x);
            body = body.arg(2);
        }
        if (!body.is_numeral()) return {};
        auto d = integer(body);
        if (!d) return {};
        Value a = Value::array(*d);
        for (auto it = tests.rbegin(); it != tests.rend(); ++it)
            a.set(it->first, it->second);
        return a;
    }

    std::optional<Value> tupleSequence(const z3::expr& q) {
        auto n = integer(tr_.seqLength(q));
        if (!n || *n < 0) return {};
        z3::expr elems = tr_.seqElems(q);
        std::vector<int64_t> items;
        for (int64_t k = 1; k <= *n; ++k) {
            auto x = element(elems, k);
            if (!x) return {};
            items.push_back(*x);
        }
        return Value::sequence(std::move(items));
    }

    std::optional<Value> sequence(const z3::expr& v) {
        if (!v.is_app()) return {};
        Z3_decl_kind kind = v.decl().decl_kind();
        if (kind == Z3_OP_SEQ_EMPTY) return Value::sequence({});
        if (kind == Z3_OP_SEQ_UNIT) {
            auto x = integer(v.arg(0));
            if (!x) return {};
            return Value::sequence({*x});
        }
        if (kind == Z3_OP_SEQ_CONCAT) {
            std::vector<int64_t> items;
            for (unsigned i = 0; i < v.num_args(); ++i) {
                auto part = sequence(v.arg(i));
                if (!part) return {};
                items.insert(items.end(), part->seq.begin(), part->seq.end());
            }
            return Value::sequence(std::move(items));
        }
        return {};
    }

    const z3::model& m_;
    Translator& tr_;
    Arith arith_;
};

Value emptyOf(SortK k) {
    if (k == SortK::Array) return Value::array(0);
    if (k == SortK::Seq) return Value::sequence({});
    return Value::integer(0);
}

// The interpretation of every name the translation met, as the model has it.
// An array variable the model gives only as a rule is read at the elements
// that evaluating f reads, until the evaluation asks for no new one; such an
// array is only good for reads of elements, so f must not use it whole.
std::optional<Interpretation> readModel(const z3::model& m, Translator& tr, Term f) {
    Reader rd(m, tr);
    Interpretation in;
    std::map<Symbol, z3::expr> partial;
    for (const auto& [s, x] : tr.ids()) {
        SortK k = tr.sorts().sortOfId(s);
        auto v = rd.value(x, k);
        if (!v && k == SortK::Array) {
            partial.emplace(s, x);
            in.partialArrays.insert(s);
            v = Value::array(0);
        }
        if (!v) return {};
        in.ids.emplace(s, *v);
    }
    for (const auto& [s, x] : tr.consts()) {
        auto v = rd.value(x, tr.sorts().sortOfConst(s));
        if (!v) return {};
        in.consts.emplace(s, *v);
    }
    for (const auto& a : tr.applications()) {
        auto& tables = a.pred ? in.preds : in.funcs;
        Table& t = tables.try_emplace(a.key, Table{{}, emptyOf(a.result)}).first->second;
        std::vector<Value> args;
        for (unsigned k = 0; k < a.args.size(); ++k) {
            auto v = rd.value(a.args[k], a.argSorts[k]);
            if (!v) return {};
            args.push_back(*v);
        }
        std::optional<Value> r;
        if (a.pred)
            r = Value::integer(m.eval(a.app, true).is_true() ? 1 : 0);
        else
            r = rd.value(a.app, a.result);
        if (!r) return {};
        t.entries.emplace(std::move(args), *r);
    }
    for (const auto& z : tr.byZero()) {
        auto d = rd.integer(z.dividend);
        auto r = rd.integer(z.app);
        if (!d || !r) return {};
        (z.quot ? in.quotByZero : in.modByZero)
            .entries.emplace(std::vector{Value::integer(*d)}, Value::integer(*r));
    }
    std::map<Symbol, std::set<int64_t>> fetched;
    for (int round = 0; !partial.empty(); ++round) {
        if (round == 64) return {};
        Reads reads;
        evalFormula(f, in, tr.arith(), &reads);
        for (Symbol s : reads.ids)
            if (partial.count(s)) return {};
        bool more = false;
        for (auto [s, k] : reads.elems) {
            auto it = partial.find(s);
            if (it == partial.end() || !fetched[s].insert(k).second) continue;
            auto x = rd.element(it->second, k);
            if (!x) return {};
            in.ids[s].set(k, *x);
            more = true;
        }
        if (!more) break;
    }
    return in;
}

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

// The solver as it is used on such formulas: simplification (polynomials as
// sums of monomials, so that ring identities become syntactic), propagation of
// values and equation solving; then, for 16-bit arithmetic, Ackermann's
// reduction of the functions and bit-blasting to the SAT solver (a 16-bit
// product is a small circuit); and the general solver for what is left
// (arrays, sequences, quantifiers, unbounded integers).
z3::tactic makeTactic(z3::context& c, Arith arith) {
    z3::params p(c);
    p.set("som", true);
    p.set("pull_cheap_ite", true);
    z3::tactic simplify = z3::with(z3::tactic(c, "simplify"), p);
    z3::tactic pre = simplify & z3::tactic(c, "propagate-values") & z3::tactic(c, "solve-eqs") &
                     z3::tactic(c, "elim-uncnstr") & simplify;
    z3::tactic general = z3::tactic(c, "smt");
    if (arith == Arith::Unbounded)
        return pre & z3::cond(z3::probe(c, "is-qfnia"), z3::tactic(c, "qfnia"), general);
    z3::tactic sat = z3::tactic(c, "ackermannize_bv") & z3::fail_if(!z3::probe(c, "is-qfbv")) &
                     z3::tactic(c, "bit-blast") & z3::tactic(c, "sat");
    return pre & (sat | general);
}

// Z3's own "timeout" runs on timer threads that can deadlock in the library
// version we build against; a watchdog of our own interrupts the context
// instead, and the check then answers unknown ("canceled").
z3::check_result check(Session& session, z3::solver& s, unsigned timeoutMs) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done; })) {
            session.interrupted = true;
            session.c.interrupt();
        }
    });
    z3::check_result r = z3::unknown;
    try {
        r = s.check();
    } catch (...) {
        r = z3::unknown;
    }
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    return r;
}

// The sum of the absolute values of the leaves, wide enough not to wrap.
z3::expr cost(z3::context& c, Translator& tr) {
    bool bits = tr.arith() == Arith::Bits16;
    z3::expr sum = bits ? c.bv_val(0, 32) : c.int_val(0);
    for (const auto& x : tr.leaves()) {
        z3::expr a = z3::ite(x < (bits ? c.bv_val(0, 16) : c.int_val(0)), -x, x);
        sum = sum + (bits ? z3::zext(a, 16) : a);
    }
    return sum;
}

std::optional<uint64_t> costIn(const z3::model& m, const z3::expr& cost) {
    z3::expr v = m.eval(cost, true);
    uint64_t u = 0;
    if (v.is_numeral_u64(u)) return u;
    return {};
}

// What the answer "unknown" means, in words.
std::string unknownReason(const std::string& solver) {
    if (solver.find("canceled") != std::string::npos ||
        solver.find("timeout") != std::string::npos ||
        solver.find("interrupted") != std::string::npos)
        return "no answer within the time limit";
    if (solver.find("quantifiers") != std::string::npos)
        return "the solver cannot decide it: it speaks of every element of a sequence";
    return "the solver gave no answer";
}

} // namespace

bool agreesIn16Bits(Term f, unsigned timeoutMs) {
    SortInference sorts;
    sorts.formula(f);
    if (!sorts.ok()) return false;
    try {
        Session& session = Session::current();
        z3::context& c = session.c;
        Translator tr(session, Arith::Unbounded, sorts);
        Guard guard(c, tr);
        z3::expr g = guard.formula(f);
        if (!guard.ok()) return false;
        z3::solver s = session.solver(Arith::Unbounded);
        z3::expr_vector leaves = guard.leaves();
        for (unsigned i = 0; i < leaves.size(); ++i)
            s.add(leaves[i]);
        s.add(!g);
        return check(session, s, timeoutMs) == z3::unsat;
    } catch (const z3::exception&) {
        return false;
    }
}

// The comparisons a <= b that f's hypotheses state (a < b, b > a, NOT b < a,
// ... too), through implications and conjunctions.
void orderFacts(Term h, std::set<std::pair<Term, Term>>& le) {
    switch (static_cast<FormulaTag>(h->tag)) {
    case FormulaTag::Con:
        orderFacts(h->arg(0), le);
        orderFacts(h->arg(1), le);
        return;
    case FormulaTag::Le:
    case FormulaTag::Lt: le.insert({h->arg(0), h->arg(1)}); return;
    case FormulaTag::Ge:
    case FormulaTag::Gt: le.insert({h->arg(1), h->arg(0)}); return;
    case FormulaTag::Non: {
        Term r = h->arg(0);
        if (r->is(FormulaTag::Lt) || r->is(FormulaTag::Le)) le.insert({r->arg(1), r->arg(0)});
        if (r->is(FormulaTag::Gt) || r->is(FormulaTag::Ge)) le.insert({r->arg(0), r->arg(1)});
        return;
    }
    default: return;
    }
}

// Equations that f's hypotheses imply by antisymmetry (i <= n AND NOT i < n
// gives i = n), for equation solving to substitute: the bit-blaster would
// otherwise meet i*(i+1) and n*(n+1) as two unrelated multipliers.
std::vector<std::pair<Term, Term>> impliedEquations(Term f) {
    std::set<std::pair<Term, Term>> le;
    for (Term g = f; g->is(FormulaTag::Imp); g = g->arg(1))
        orderFacts(g->arg(0), le);
    std::vector<std::pair<Term, Term>> out;
    for (const auto& [a, b] : le)
        if (a < b && le.count({b, a})) out.emplace_back(a, b);
    return out;
}

SolverResult checkValidity(Term f, const Query& q) {
    SolverResult out;
    SortInference sorts;
    sorts.formula(f);
    if (!sorts.ok()) {
        out.reason = "the names are used with different kinds";
        return out;
    }
    try {
        Session& session = Session::current();
        z3::context& c = session.c;
        Translator tr(session, q.arith, sorts);
        z3::expr query = tr.formula(f);
        z3::solver s = session.solver(q.arith);
        for (const auto& a : tr.assumptions())
            s.add(a);
        // Consequences of not(f), so they change neither the answer nor a model.
        for (const auto& [a, b] : impliedEquations(f))
            s.add(tr.expression(a) == tr.expression(b));
        for (const auto& l : tr.lemmas())
            s.add(l);
        if ((q.noWrap && q.arith == Arith::Bits16) || (q.inRange && q.arith == Arith::Unbounded)) {
            Guard guard(c, tr);
            z3::expr g = guard.formula(f);
            if (q.noWrap) {
                if (!guard.ok()) {
                    out.reason = "the solver gave no answer";
                    return out;
                }
                s.add(g);
            }
            z3::expr_vector leaves = guard.leaves();
            for (unsigned i = 0; i < leaves.size(); ++i)
                s.add(leaves[i]);
        }
        s.add(!query);
        if (!q.extra.empty()) {
            z3::sort_vector noSorts(c);
            z3::func_decl_vector names(c);
            for (const auto& [sym, x] : tr.ids())
                names.push_back(x.decl());
            z3::expr_vector more = c.parse_string(q.extra.c_str(), noSorts, names);
            for (unsigned i = 0; i < more.size(); ++i)
                s.add(more[i]);
        }
        switch (check(session, s, q.timeoutMs)) {
        case z3::unsat: out.answer = Answer::Valid; return out;
        case z3::unknown: out.reason = unknownReason(s.reason_unknown()); return out;
        case z3::sat: break;
        }
        out.answer = Answer::Invalid;
        z3::model best = s.get_model();
        out.model = readModel(best, tr, f);
        if (!q.minimise || !out.model || tr.leaves().empty()) return out;
        // Smaller models under a bound on the sum of absolute values, each one
        // read back and still a counterexample, until the time is up: first
        // whether anything smaller exists at all (the first model is often the
        // smallest), then bounds 0, 1, 3, 7, ... until one admits a model
        // (minimal ones are mostly near 0), then halving between the last two.
        z3::expr size = cost(c, tr);
        auto have = costIn(best, size);
        if (!have) return out;
        uint64_t hi = *have, lo = 0, up = 0;
        enum { Smaller, Doubling, Halving } phase = Smaller;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(q.timeoutMs);
        while (lo < hi) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            uint64_t bound = phase == Smaller    ? hi - 1
                             : phase == Doubling ? std::min(std::max(up, lo), hi - 1)
                                                 : lo + (hi - lo - 1) / 2;
            s.push();
            s.add(q.arith == Arith::Bits16 ? z3::ule(size, c.bv_val(bound, 32))
                                           : size <= c.int_val(bound));
            z3::check_result r = check(session, s, static_cast<unsigned>(left.count()));
            if (r == z3::sat) {
                z3::model m = s.get_model();
                auto in = readModel(m, tr, f);
                auto now = costIn(m, size);
                if (!in || !now || evalFormula(f, *in, q.arith) != false) {
                    s.pop();
                    break;
                }
                out.model = in;
                hi = *now;
                phase = phase == Smaller ? Doubling : Halving;
            } else if (r == z3::unsat) {
                lo = bound + 1;
                if (phase == Smaller) lo = hi;
                up = 2 * up + 1;
            }
            s.pop();
            if (r == z3::unknown) break;
        }
    } catch (const z3::exception&) {
        out = SolverResult{};
        out.reason = "the solver gave no answer";
    }
    return out;
}

SolverResult checkValidity(Term f, Arith arith, unsigned timeoutMs) {
    Query q;
    q.arith = arith;
    q.timeoutMs = timeoutMs;
    return checkValidity(f, q);
}

std::optional<std::string> smtText(Term f, Arith arith) {
    SortInference sorts;
    sorts.formula(f);
    if (!sorts.ok()) return {};
    try {
        Session& session = Session::current();
        Translator tr(session, arith, sorts);
        z3::solver s(session.c);
        z3::expr query = tr.formula(f);
        for (const auto& a : tr.assumptions())
            s.add(a);
        s.add(!query);
        return s.to_smt2();
    } catch (const z3::exception&) {
        return {};
    }
}

} // namespace kora::smt
