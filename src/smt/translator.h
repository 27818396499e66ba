#pragma once
// Conditions in Z3's terms: the thread's Z3 context, and the translation of
// formulas and expressions over unbounded integers or 16-bit bit-vectors.

#include <z3++.h>

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "smt/sorts.h"
#include "smt/translate.h"
#include "terms/seqnames.h"

namespace kora::smt::internal {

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
z3::tactic makeQuickTactic(z3::context& c);

// The Z3 context of this thread, kept from query to query (making one costs
// more than most queries take), with the one declaration of the 16-bit
// sequence sort. A context that the watchdog interrupted stays cancelled, so
// the next query of the thread makes a new one. When no context can be made
// (the memory is short), making the session throws std::bad_alloc.
class Session {
    // The context's handle, deleted after everything made in it.
    struct Owned {
        explicit Owned(Z3_context raw) : raw(raw) {}
        ~Owned() { Z3_del_context(raw); }
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;
        Z3_context raw;
    };

    static Z3_context made() {
        Z3_config cfg = Z3_mk_config();
        if (!cfg) throw std::bad_alloc();
        Z3_context raw = Z3_mk_context_rc(cfg);
        Z3_del_config(cfg);
        if (!raw) throw std::bad_alloc();
        return raw;
    }

    Owned owned_;
    z3::scoped_context scoped_;

  public:
    Session() : owned_(made()), scoped_(owned_.raw), c(scoped_()), seqParts_(c), seqMake_(c) {
        // Z3's sequence lengths are unbounded integers, and the bridge to
        // bit-vectors defeats the solver; in 16-bit arithmetic a sequence is
        // its length and its elements 1 .. length, held in an array.
        z3::sort bits = c.bv_sort(16);
        const char* names[] = {"len", "elems"};
        z3::sort parts[] = {bits, c.array_sort(bits, bits)};
        seqMake_ = c.tuple_sort("Seq16", 2, names, parts, seqParts_);
    }

    // This thread's session: its own, else one that a thread which ended
    // left on the shelf (see ContextShelf), else a new one.
    static Session& current();

    z3::context& c;
    bool interrupted = false;
    const z3::func_decl_vector& seqParts() const { return seqParts_; }
    // A fresh solver of the tactic for the arithmetic, made once per context.
    z3::solver solver(Arith arith) {
        auto& t = tactics_[arith == Arith::Bits16 ? 1 : 0];
        if (!t) t = std::make_unique<z3::tactic>(makeTactic(c, arith));
        return t->mk_solver();
    }
    // A fresh solver of the quick tactic (see makeQuickTactic), made once per
    // context.
    z3::solver quickSolver() {
        if (!quick_) quick_ = std::make_unique<z3::tactic>(makeQuickTactic(c));
        return quick_->mk_solver();
    }
    const z3::func_decl& seqMake() const { return seqMake_; }

  private:
    z3::func_decl_vector seqParts_;
    z3::func_decl seqMake_;
    std::unique_ptr<z3::tactic> tactics_[2];
    std::unique_ptr<z3::tactic> quick_;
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
    // Whether the translation speaks of every element of a sequence.
    bool quantified() const { return quantified_; }
    // What the names are taken to satisfy beside the formula.
    const std::vector<z3::expr>& assumptions() const { return assumptions_; }

    // Facts true under every interpretation that help the solver, so that it
    // need not see through the divider circuits: a remainder has the sign of
    // its dividend and is nearer 0 than its divisor; where a condition divides
    // a by b both ways, a div b*b + a mod b = a (the simplifier gives the same
    // normal form to the same sum in the condition). All for b <> 0.
    std::vector<z3::expr> lemmas() {
        std::vector<z3::expr> out;
        for (const auto& [ab, nodes] : divisions_) {
            auto [quot, mod] = nodes;
            z3::expr b = expr(ab.second);
            if (mod) {
                z3::expr a = expr(ab.first);
                z3::expr r = expr(mod);
                z3::expr zero = num(0);
                out.push_back(z3::implies(b != zero, z3::implies(a >= zero, r >= zero) &&
                                                         z3::implies(a <= zero, r <= zero)));
                // -b and -(b+1) are in range where they are taken.
                out.push_back(z3::implies(b > zero, -b < r && r < b));
                out.push_back(z3::implies(b < zero, b < r && r <= -(b + num(1))));
            }
            if (!quot || !mod) continue;
            z3::expr sum = expr(quot) * b + expr(mod);
            out.push_back(z3::implies(b != num(0), sum == expr(ab.first)));
        }
        return out;
    }

    // The equations of f's goal that one of its hypotheses states in another
    // form: g = h and g' = h' with g - h and g' - h' (or h' - g') the same
    // polynomial once both are written as sums of products (6*(s + (i+1)*(i+1))
    // = (i+1)*(i+2)*(2*i+3) beside 6*s = i*(i+1)*(2*i+1)). Under the
    // hypothesis such a goal is true in every ring, 16-bit arithmetic and the
    // integers alike, so it is asked as true: the solver no longer has to
    // bit-blast two products to find them equal. The formula means the same.
    void entailEquations(Term f) {
        std::vector<Term> hyps, goals;
        Term g = f;
        for (; g->is(FormulaTag::Imp); g = g->arg(1))
            conjuncts(g->arg(0), hyps);
        conjuncts(g, goals);
        z3::params p(c_);
        p.set("som", true);
        std::vector<z3::expr> differences;
        for (Term h : hyps)
            if (h->is(FormulaTag::Eq) && sorts_.sortOfNode(h->arg(0)) == SortK::Int &&
                fewProducts(h) && differences.size() < kMaxEntailing)
                differences.push_back(expr(h->arg(0)) - expr(h->arg(1)));
        if (differences.empty()) return;
        size_t asked = 0;
        for (Term e : goals) {
            if (!e->is(FormulaTag::Eq) || sorts_.sortOfNode(e->arg(0)) != SortK::Int ||
                !fewProducts(e))
                continue;
            if (++asked > kMaxEntailing) break;
            z3::expr d = expr(e->arg(0)) - expr(e->arg(1));
            for (const auto& h : differences) {
                if (isZero((d - h).simplify(p)) || isZero((d + h).simplify(p))) {
                    entailed_.insert(e);
                    break;
                }
            }
        }
    }

    // f as the solver is asked it: the goal's equations that entailEquations
    // found stated by a hypothesis are true (there only: the same equation may
    // be a hypothesis too).
    z3::expr asked(Term f) {
        if (entailed_.empty()) return formula(f);
        if (f->is(FormulaTag::Imp)) return z3::implies(formula(f->arg(0)), asked(f->arg(1)));
        if (f->is(FormulaTag::Con)) return asked(f->arg(0)) && asked(f->arg(1));
        if (entailed_.count(f)) return c_.bool_val(true);
        return formula(f);
    }

    // 16-bit: the length and the element array of a sequence.
    bool tupleSeqs() const { return arith_ == Arith::Bits16; }
    z3::expr seqLength(const z3::expr& q) { return tupleSeqs() ? seqParts_[0](q) : q.length(); }
    z3::expr seqElems(const z3::expr& q) { return seqParts_[1](q); }

  private:
    static constexpr size_t kMaxEntailing = 16;

    static void conjuncts(Term f, std::vector<Term>& out) {
        if (f->is(FormulaTag::Con)) {
            conjuncts(f->arg(0), out);
            conjuncts(f->arg(1), out);
            return;
        }
        out.push_back(f);
    }

    // Few enough products that writing them out as sums stays small (each
    // product of sums multiplies the number of terms).
    static bool fewProducts(Term t) {
        int budget = 8;
        std::vector<Term> todo{t};
        for (size_t nodes = 0; !todo.empty(); ++nodes) {
            Term u = todo.back();
            todo.pop_back();
            if (nodes > 256 || (u->is(ExprTag::Prod) && --budget < 0)) return false;
            for (int i = 0; i < u->arity; ++i)
                if (u->arg(i)) todo.push_back(u->arg(i));
        }
        return true;
    }

    static bool isZero(const z3::expr& x) {
        int64_t n = 1;
        return x.is_numeral_i64(n) && n == 0;
    }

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
        quantified_ = true;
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
        if (auto qr = byConstant(e->arg(0), e->arg(1))) return quot ? qr->first : qr->second;
        if (arith_ == Arith::Bits16) return z3::ite(isZero, zero, quot ? a / b : z3::srem(a, b));
        // Z3's integer division is Euclidean; truncation toward zero divides the
        // magnitude of the dividend and gives the quotient its sign.
        z3::expr q = z3::ite(a >= 0, a / b, -((-a) / b));
        return z3::ite(isZero, zero, quot ? q : a - b * q);
    }

    // A quotient and remainder by a constant c with |c| >= 2: fresh names q and
    // r with a = c*q + r computed exactly and r between 0 and the dividend's
    // side of c, which is what truncating division means. The solver then sees
    // no divider: equation solving can put c*q + r for a wherever a is a name
    // (a*b with a = 2*q + r is a sum of products of names), and in 16 bits q
    // and r never wrap (|q| <= 16384). The same pair for the same dividend.
    std::optional<std::pair<z3::expr, z3::expr>> byConstant(Term dividend, Term divisor) {
        int64_t k = divisor->is(ExprTag::Int) ? divisor->num : 0;
        if (k > -2 && k < 2) return {};
        if (arith_ == Arith::Bits16 && (k < -32767 || k > 32767)) return {};
        auto key = std::make_pair(dividend, divisor->num);
        auto it = byConstant_.find(key);
        if (it != byConstant_.end()) return it->second;
        std::string n = std::to_string(byConstant_.size());
        z3::expr q = c_.constant(("q!" + n).c_str(), intS_);
        z3::expr r = c_.constant(("r!" + n).c_str(), intS_);
        z3::expr a = expr(dividend);
        z3::expr ck = num(k), zero = num(0), mag = num(k < 0 ? -k : k);
        z3::expr cq = ck * q;
        z3::expr exact = a == cq + r;
        if (arith_ == Arith::Bits16)
            exact = exact && z3::bvmul_no_overflow(ck, q, true) && z3::bvmul_no_underflow(ck, q) &&
                    z3::bvadd_no_overflow(cq, r, true) && z3::bvadd_no_underflow(cq, r);
        assumptions_.push_back(exact && z3::implies(a >= zero, zero <= r && r < mag) &&
                               z3::implies(a < zero, -mag < r && r <= zero));
        return byConstant_.emplace(key, std::make_pair(q, r)).first->second;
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
            quantified_ = true;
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
    bool quantified_ = false;
    std::set<Term> entailed_;
    // By dividend and constant divisor: the names of the quotient and the remainder.
    std::map<std::pair<Term, int64_t>, std::pair<z3::expr, z3::expr>> byConstant_;
    // By dividend and divisor: the quotient's node and the remainder's met.
    std::map<std::pair<Term, Term>, std::pair<Term, Term>> divisions_;
};

} // namespace kora::smt::internal
