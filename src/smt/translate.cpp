#include "smt/translate.h"

#include <z3++.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "smt/guard16.h"
#include "smt/model.h"
#include "smt/translator.h"
#include "terms/seqnames.h"

namespace kora::smt {

using namespace internal;

namespace internal {

// The solver as it is used on such formulas: simplification (polynomials as
// sums of monomials, so that ring identities become syntactic), propagation of
// values and equation solving; then, for 16-bit arithmetic, Ackermann's
// reduction of the functions and bit-blasting to the SAT solver (a 16-bit
// product is a small circuit); and the general solver for what is left
// (arrays, sequences, quantifiers, unbounded integers).
#ifdef __EMSCRIPTEN__
// Z3's strategy for nonlinear integer arithmetic, without the time limits of
// its middle steps, which need a timer thread: a step runs until it answers,
// fails or the check's resource limit is spent, as the check's time limit
// ends it in the terminal program. Bit-blasting with small bit-vectors for a
// model, the general solver, then the nonlinear real arithmetic solver.
z3::tactic nonlinearIntegers(z3::context& c) {
    auto with = [&](const char* name, std::initializer_list<std::pair<const char*, unsigned>> ps,
                    std::initializer_list<std::pair<const char*, bool>> bs = {}) {
        z3::params p(c);
        for (const auto& [k, v] : ps)
            p.set(k, v);
        for (const auto& [k, v] : bs)
            p.set(k, v);
        return z3::with(z3::tactic(c, name), p);
    };
    z3::tactic simplify(c, "simplify");
    z3::tactic skip(c, "skip");
    z3::tactic preamble = simplify & z3::tactic(c, "propagate-values") &
                          with("ctx-simplify", {{"max_depth", 30u}, {"max_steps", 5000000u}}) &
                          with("simplify", {{"local_ctx_limit", 10000000u}},
                               {{"pull_cheap_ite", true}, {"local_ctx", true}}) &
                          z3::tactic(c, "elim-uncnstr") & z3::tactic(c, "lia2card") &
                          z3::tactic(c, "card2bv") & (z3::tactic(c, "cofactor-term-ite") | skip);
    z3::params bvp(c);
    bvp.set("flat", false);
    bvp.set("hi_div0", true);
    bvp.set("elim_and", true);
    bvp.set("blast_distinct", true);
    z3::params bvlocal = bvp;
    bvlocal.set("local_ctx", true);
    bvlocal.set("local_ctx_limit", 10000000u);
    z3::tactic bits = z3::with(simplify, bvp) & z3::tactic(c, "propagate-values") &
                      z3::with(simplify, bvlocal) & z3::tactic(c, "max-bv-sharing") &
                      with("bit-blast", {{"max_memory", 100u}}) & z3::tactic(c, "sat");
    z3::tactic undecided(c, "fail-if-undecided");
    z3::tactic viaBits = with("simplify", {}, {{"hoist_mul", true}}) &
                         with("nla2bv", {{"nla2bv_max_bv_size", 64u}}) & (bits | skip) & undecided;
    z3::tactic general = with("simplify", {}, {{"som", true}}) & z3::tactic(c, "smt");
    z3::tactic nlsat = with("simplify", {}, {{"som", true}}) &
                       with("qfnra-nlsat", {}, {{"factor", false}}) & undecided;
    return preamble & (viaBits | general | nlsat | general);
}
#endif

namespace {

// Simplification and equation solving, before either solver.
z3::tactic preamble(z3::context& c) {
    z3::params p(c);
    p.set("som", true);
    p.set("pull_cheap_ite", true);
    z3::tactic simplify = z3::with(z3::tactic(c, "simplify"), p);
    return simplify & z3::tactic(c, "propagate-values") & z3::tactic(c, "solve-eqs") &
           z3::tactic(c, "elim-uncnstr") & simplify;
}

// The quick tactic gives up after so many conflicts.
constexpr unsigned kQuickConflicts = 1000;

} // namespace

// The general solver after the same simplification, stopped after a few
// conflicts: most questions are small, and it settles them without the SAT
// solver that bit-blasting feeds, whose every use makes the context build its
// table of terms anew (some 8 MB, all of it written). Its answers are only
// taken as answers: a model comes from the tactic of the arithmetic.
z3::tactic makeQuickTactic(z3::context& c) {
    z3::params p(c);
    p.set("max_conflicts", kQuickConflicts);
    return preamble(c) & z3::with(z3::tactic(c, "smt"), p) & z3::tactic(c, "fail-if-undecided");
}

z3::tactic makeTactic(z3::context& c, Arith arith) {
    z3::tactic pre = preamble(c);
    z3::tactic general = z3::tactic(c, "smt");
#ifdef __EMSCRIPTEN__
    z3::tactic nonlinear = nonlinearIntegers(c);
#else
    z3::tactic nonlinear(c, "qfnia");
#endif
    if (arith == Arith::Unbounded)
        return pre & z3::cond(z3::probe(c, "is-qfnia"), nonlinear, general);
    z3::tactic sat = z3::tactic(c, "ackermannize_bv") & z3::fail_if(!z3::probe(c, "is-qfbv")) &
                     z3::tactic(c, "bit-blast") & z3::tactic(c, "sat");
    return pre & (sat | general);
}

// The sessions that ended threads left while a ContextShelf lives. Never
// destroyed: threads may end while the process exits.
struct Shelf {
    std::mutex m;
    int users = 0;
    std::vector<std::unique_ptr<Session>> idle;
};

Shelf& shelf() {
    static Shelf* s = new Shelf;
    return *s;
}

namespace {

// A thread's session; when the thread ends, a session that was not
// interrupted goes to the shelf while one is open.
struct Held {
    std::unique_ptr<Session> session;
    ~Held() {
        if (!session || session->interrupted) return;
        Shelf& sh = shelf();
        std::lock_guard<std::mutex> lock(sh.m);
        if (sh.users > 0) sh.idle.push_back(std::move(session));
    }
};

} // namespace

Session& Session::current() {
    thread_local Held held;
    if (held.session && held.session->interrupted) held.session.reset();
    if (!held.session) {
        Shelf& sh = shelf();
        std::lock_guard<std::mutex> lock(sh.m);
        if (!sh.idle.empty()) {
            held.session = std::move(sh.idle.back());
            sh.idle.pop_back();
        }
    }
    if (!held.session) held.session = std::make_unique<Session>();
    return *held.session;
}

} // namespace internal

ContextShelf::ContextShelf() {
    Shelf& sh = shelf();
    std::lock_guard<std::mutex> lock(sh.m);
    ++sh.users;
}

ContextShelf::~ContextShelf() {
    std::vector<std::unique_ptr<Session>> freed;
    Shelf& sh = shelf();
    {
        std::lock_guard<std::mutex> lock(sh.m);
        if (--sh.users == 0) freed.swap(sh.idle);
    }
}

namespace {

const char kNoMemory[] = "not enough memory for the solver";

#ifdef __EMSCRIPTEN__
// The browser's worker has one thread, and Z3's own "timeout" and a watchdog
// both need another: each check is bounded by Z3's resource limit instead, a
// count of the solver's work, kRlimitPerMs of it for each millisecond of the
// time limit (about what the solver does in a millisecond there, some three
// times less than natively). The worker is never cancelled: the page ends it
// instead.
constexpr unsigned kRlimitPerMs = 3000;

void limit(z3::context& c, unsigned timeoutMs, auto& solver, unsigned most = UINT_MAX) {
    z3::params p(c);
    uint64_t work = uint64_t(std::max(timeoutMs, 1u)) * kRlimitPerMs;
    p.set("rlimit", static_cast<unsigned>(std::min<uint64_t>(work, most)));
    solver.set(p);
}

template <class Check>
z3::check_result watched(Session&, unsigned, const std::atomic<bool>*, Check run) {
    try {
        return run();
    } catch (...) {
        return z3::unknown;
    }
}

z3::check_result check(Session& session, z3::solver& s, unsigned timeoutMs,
                       const std::atomic<bool>*) {
    limit(session.c, timeoutMs, s);
    return watched(session, timeoutMs, nullptr, [&] { return s.check(); });
}
#else
// Z3's own "timeout" runs on timer threads that can deadlock in the library
// version we build against; a watchdog of our own interrupts the context
// instead (at the time limit, or soon after `cancel` is set), and the check
// then answers unknown ("canceled").
template <class Check>
z3::check_result watched(Session& session, unsigned timeoutMs, const std::atomic<bool>* cancel,
                         Check run) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            auto until = cancel ? std::min(deadline, std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(10))
                                : deadline;
            if (cv.wait_until(lock, until, [&] { return done; })) return;
            if (std::chrono::steady_clock::now() >= deadline || (cancel && cancel->load())) break;
        }
        session.interrupted = true;
        session.c.interrupt();
    });
    z3::check_result r = z3::unknown;
    try {
        r = run();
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

z3::check_result check(Session& session, z3::solver& s, unsigned timeoutMs,
                       const std::atomic<bool>* cancel) {
    return watched(session, timeoutMs, cancel, [&] { return s.check(); });
}
#endif

// `from`'s assertions, asserted in `to` (a solver or the optimizer).
template <class Target> void assertAll(Target& to, const z3::solver& from) {
    z3::expr_vector facts = from.assertions();
    for (unsigned i = 0; i < facts.size(); ++i)
        to.add(facts[i]);
}

// The quick tactic's answer to the question `full` asks (see
// makeQuickTactic): unknown when it does not settle it.
z3::check_result quickCheck(Session& session, const z3::solver& full, unsigned timeoutMs,
                            const std::atomic<bool>* cancel) {
    z3::solver s = session.quickSolver();
    assertAll(s, full);
    return check(session, s, timeoutMs, cancel);
}

// The search for the least value of an objective that some model takes, by
// bounds: first whether anything below the value a model takes exists at all
// (the first model is often the least), then 0, 1, 3, 7, ... until a bound
// admits a model (least values are mostly near 0), then halving between the
// last two. The least value lies in lo .. hi, and the last model takes hi.
struct LeastBound {
    explicit LeastBound(uint64_t have) : hi(have) {}
    bool open() const { return lo < hi; }
    // The bound to ask next: a model whose value is at most it?
    uint64_t next() const {
        return phase == Smaller    ? hi - 1
               : phase == Doubling ? std::min(std::max(up, lo), hi - 1)
                                   : lo + (hi - lo - 1) / 2;
    }
    // A model under the bound, whose value is `now`.
    void found(uint64_t now) {
        hi = now;
        phase = phase == Smaller ? Doubling : Halving;
    }
    // None under `bound`.
    void none(uint64_t bound) {
        lo = phase == Smaller ? hi : bound + 1;
        up = 2 * up + 1;
    }
    uint64_t hi, lo = 0, up = 0;
    enum { Smaller, Doubling, Halving } phase = Smaller;
};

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

// How near 0 a value is: 0, 1, -1, 2, -2, ... come in that order.
z3::expr nearness(z3::context& c, Arith arith, const z3::expr& x) {
    if (arith == Arith::Unbounded) {
        z3::expr a = z3::ite(x < 0, -x, x);
        return 2 * a - z3::ite(x > 0, c.int_val(1), c.int_val(0));
    }
    z3::expr a = z3::zext(z3::ite(x < c.bv_val(0, 16), -x, x), 16);
    return a + a - z3::ite(x > c.bv_val(0, 16), c.bv_val(1, 32), c.bv_val(0, 32));
}

// The leaves in the order of their names (their SMT-LIB text), not in the
// order the translation met them.
std::vector<z3::expr> byName(const std::vector<z3::expr>& leaves) {
    std::vector<std::pair<std::string, z3::expr>> named;
    for (const auto& x : leaves)
        named.emplace_back(x.to_string(), x);
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return nameLess(a.first, b.first); });
    std::vector<z3::expr> out;
    for (const auto& [name, x] : named)
        out.push_back(x);
    return out;
}

// Conditions of at most so many nodes over so many leaves are minimised by
// bounds on the SMT core alone (see smallestByBounds).
constexpr size_t kSmallNodes = 24;
constexpr size_t kSmallLeaves = 2;
bool smallTerm(Term f, size_t most) {
    std::set<Term> seen;
    std::vector<Term> todo{f};
    while (!todo.empty()) {
        Term u = todo.back();
        todo.pop_back();
        if (!seen.insert(u).second) continue;
        if (seen.size() > most) return false;
        for (int i = 0; i < u->arity; ++i)
            if (u->arg(i)) todo.push_back(u->arg(i));
    }
    return true;
}

// The optimizer's work on one minimisation, in the solver's own units of
// work, the same on every machine and under any load: some 1.4 times the
// largest that a program of the examples, the fixtures or the course needs
// (about 0.3 s here). A minimisation that needs more ends without a model,
// and the counterexample shown is the first one found.
constexpr unsigned kMinimiseWork = 3'000'000;

// The smallest counterexample among the solver's assertions: the least sum of
// the leaves' absolute values, and of the models with that sum the one whose
// leaves, in name order, are each as near 0 as the ones before them allow. It
// is the same model whichever context asks and whatever it asked before, so a
// program gets the same counterexample on every run. Nothing when none is
// found within the query's time limit or kMinimiseWork, or it does not read
// back as a counterexample.
std::optional<Interpretation> smallest(Session& session, const z3::solver& s, Translator& tr,
                                       Term f, const Query& q) {
    unsigned timeoutMs = q.timeoutMs;
    z3::context& c = session.c;
    z3::optimize o(c);
    assertAll(o, s);
    // Objectives in order of priority: the sum first, then each leaf.
    o.minimize(cost(c, tr));
    for (const z3::expr& x : byName(tr.leaves()))
        o.minimize(nearness(c, tr.arith(), x));
#ifdef __EMSCRIPTEN__
    limit(c, timeoutMs, o, kMinimiseWork);
#else
    z3::params work(c);
    work.set("rlimit", kMinimiseWork);
    o.set(work);
#endif
    z3::check_result r = watched(session, timeoutMs, q.cancel, [&] { return o.check(); });
    if (r != z3::sat) return {};
    z3::model m = o.get_model();
    auto in = readModel(m, tr, f);
    if (!in || evalFormula(f, *in, q.arith) != false) return {};
    return in;
}

// The smallest counterexample as `smallest` defines it, found on the SMT core
// alone by bounding the objectives one after another (see LeastBound): the
// sum first, then each leaf's nearness with the ones before it fixed. A small
// condition takes a few checks there, fewer than the optimizer's own solver
// costs to build.
// The answer is unsat when there is no counterexample, sat with the model, and
// unknown when the time runs out or a model does not read back as one.
struct Least {
    z3::check_result answer = z3::unknown;
    std::optional<Interpretation> model;
};

Least smallestByBounds(Session& session, const z3::solver& s, Translator& tr, Term f,
                       const Query& q, unsigned timeoutMs) {
    z3::context& c = session.c;
    bool bits = q.arith == Arith::Bits16;
    z3::solver core(c, z3::solver::simple());
    assertAll(core, s);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto ask = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return z3::unknown;
        return check(session, core, static_cast<unsigned>(left), q.cancel);
    };
    Least out;
    z3::check_result r = ask();
    if (r != z3::sat) {
        out.answer = r;
        return out;
    }
    z3::model m = core.get_model();
    std::vector<z3::expr> objectives{cost(c, tr)};
    for (const z3::expr& x : byName(tr.leaves()))
        objectives.push_back(nearness(c, tr.arith(), x));
    auto value = [&](uint64_t v) { return bits ? c.bv_val(v, 32) : c.int_val(v); };
    for (const z3::expr& o : objectives) {
        auto have = costIn(m, o);
        if (!have) return out;
        LeastBound least(*have); // m takes least.hi
        while (least.open()) {
            uint64_t bound = least.next();
            core.push();
            core.add(bits ? z3::ule(o, value(bound)) : o <= value(bound));
            r = ask();
            if (r == z3::sat) {
                m = core.get_model();
                auto now = costIn(m, o);
                if (!now)
                    r = z3::unknown;
                else
                    least.found(*now);
            } else if (r == z3::unsat) {
                least.none(bound);
            }
            core.pop();
            if (r == z3::unknown) return out;
        }
        core.add(o == value(least.hi));
    }
    auto in = readModel(m, tr, f);
    if (!in || evalFormula(f, *in, q.arith) != false) return out;
    out.answer = z3::sat;
    out.model = std::move(in);
    return out;
}

// What the answer "unknown" means, in words.
std::string unknownReason(const std::string& solver) {
    if (solver.find("canceled") != std::string::npos ||
        solver.find("timeout") != std::string::npos ||
        solver.find("interrupted") != std::string::npos ||
        solver.find("resource") != std::string::npos)
        return kNoAnswerInTime;
    if (solver.find("quantifiers") != std::string::npos)
        return "the solver cannot decide it: it speaks of every element of a sequence";
    return "the solver gave no answer";
}

// Whether some interpretation breaks f's guard (see guard16.h) in this
// arithmetic: unsat when none does, so that f means the same in both.
z3::check_result guardBroken(Arith arith, Term f, unsigned timeoutMs,
                             const std::atomic<bool>* cancel) {
    SortInference sorts;
    sorts.formula(f);
    if (!sorts.ok()) return z3::sat;
    try {
        Session& session = Session::current();
        z3::context& c = session.c;
        Translator tr(session, arith, sorts);
        Guard guard(c, tr);
        z3::expr g = guard.formula(f);
        if (!guard.ok()) return z3::sat;
        // No operation that can leave the range: nothing to ask.
        if (g.simplify().is_true()) return z3::unsat;
        z3::solver s = session.solver(arith);
        z3::expr_vector leaves = guard.leaves();
        for (unsigned i = 0; i < leaves.size(); ++i)
            s.add(leaves[i]);
        for (const auto& a : tr.assumptions())
            s.add(a);
        s.add(!g);
        if (!tr.quantified()) {
            z3::check_result r = quickCheck(session, s, timeoutMs, cancel);
            if (r != z3::unknown || session.interrupted) return r;
        }
        return check(session, s, timeoutMs, cancel);
    } catch (const z3::exception&) {
        return z3::unknown;
    } catch (...) {
        // No context, no thread for the watchdog, or the solver's own
        // exception when its memory runs out.
        return z3::unknown;
    }
}

} // namespace

bool agreesIn16Bits(Term f, unsigned timeoutMs, const std::atomic<bool>* cancel) {
    // The same question in both arithmetics: over unbounded integers it is
    // mostly linear and answered at once, but a product of variables can keep
    // the solver long; over bit-vectors that product is a small circuit, while
    // a quotient's circuit can take long. The unbounded question gets a tenth
    // of the time, the bit-vector one what is left.
    auto start = std::chrono::steady_clock::now();
    switch (guardBroken(Arith::Unbounded, f, std::max(timeoutMs / 10, 1u), cancel)) {
    case z3::unsat: return true;
    case z3::sat: return false;
    case z3::unknown: break;
    }
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    if (spent >= timeoutMs) return false;
    return guardBroken(Arith::Bits16, f, timeoutMs - static_cast<unsigned>(spent), cancel) ==
           z3::unsat;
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

namespace {

// checkValidity, with the bounds for a small condition when `bounded`; sets
// `again` when they ran out of time in a context that must not be used again.
SolverResult checkIn(Term f, const Query& q, bool bounded, bool& again) {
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
        tr.entailEquations(f);
        z3::expr query = tr.asked(f);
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
        // A small condition: settled and minimised by bounds at once, with
        // the answer and the smallest model the check and then the optimizer
        // would give (the smallest model is the same whoever asks). Otherwise,
        // or when the bounds do not settle it within a quarter of the time,
        // as below.
        if (bounded && q.minimise && !tr.quantified() && !tr.leaves().empty() &&
            tr.leaves().size() <= kSmallLeaves && smallTerm(f, kSmallNodes)) {
            Least least = smallestByBounds(session, s, tr, f, q, std::max(q.timeoutMs / 4, 1u));
            if (least.model) {
                out.answer = Answer::Invalid;
                out.model = std::move(least.model);
                return out;
            }
            if (least.answer == z3::unsat) {
                out.answer = Answer::Valid;
                return out;
            }
            if (session.interrupted) {
                again = true;
                return out;
            }
        }
        // Most questions are settled by the quick tactic; a model, when one
        // is wanted, still comes from the arithmetic's own.
        if (!q.refutable && !tr.quantified()) {
            switch (quickCheck(session, s, q.timeoutMs, q.cancel)) {
            case z3::unsat: out.answer = Answer::Valid; return out;
            case z3::sat:
                if (!q.answerOnly) break;
                out.answer = Answer::Invalid;
                return out;
            case z3::unknown:
                if (!session.interrupted) break;
                out.reason = kNoAnswerInTime;
                return out;
            }
        }
        // Known to have a model: only the smallest is looked for.
        if (q.refutable && q.minimise && !tr.quantified() && !tr.leaves().empty()) {
            out.model = smallest(session, s, tr, f, q);
            if (out.model)
                out.answer = Answer::Invalid;
            else
                out.reason = kNoAnswerInTime;
            return out;
        }
        switch (check(session, s, q.timeoutMs, q.cancel)) {
        case z3::unsat: out.answer = Answer::Valid; return out;
        case z3::unknown: out.reason = unknownReason(s.reason_unknown()); return out;
        case z3::sat: break;
        }
        out.answer = Answer::Invalid;
        z3::model best = s.get_model();
        out.model = readModel(best, tr, f);
        if (!q.minimise || !out.model || tr.leaves().empty()) return out;
        if (!tr.quantified()) {
            if (auto in = smallest(session, s, tr, f, q)) out.model = in;
            return out;
        }
        // The optimizer does not take quantifiers: smaller models under a
        // bound on the sum of absolute values (see LeastBound), each one read
        // back and still a counterexample, until the time is up.
        z3::expr size = cost(c, tr);
        auto have = costIn(best, size);
        if (!have) return out;
        LeastBound least(*have);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(q.timeoutMs);
        while (least.open()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            uint64_t bound = least.next();
            s.push();
            s.add(q.arith == Arith::Bits16 ? z3::ule(size, c.bv_val(bound, 32))
                                           : size <= c.int_val(bound));
            z3::check_result r = check(session, s, static_cast<unsigned>(left.count()), q.cancel);
            if (r == z3::sat) {
                z3::model m = s.get_model();
                auto in = readModel(m, tr, f);
                auto now = costIn(m, size);
                if (!in || !now || evalFormula(f, *in, q.arith) != false) {
                    s.pop();
                    break;
                }
                out.model = in;
                least.found(*now);
            } else if (r == z3::unsat) {
                least.none(bound);
            }
            s.pop();
            if (r == z3::unknown) break;
        }
    } catch (const z3::exception&) {
        out = SolverResult{};
        out.reason = "the solver gave no answer";
    } catch (...) {
        // No context (std::bad_alloc), no thread for the watchdog (a query
        // without a time limit could run forever), or the solver's own
        // exception when its memory runs out, which its interface lets pass.
        out = SolverResult{};
        out.reason = kNoMemory;
    }
    return out;
}

} // namespace

SolverResult checkValidity(Term f, const Query& q) {
    bool again = false;
    SolverResult out = checkIn(f, q, true, again);
    if (!again) return out;
    // The context that ran out of time is gone once the first attempt's terms
    // are: the check in a fresh one.
    return checkIn(f, q, false, again);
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
    } catch (...) {
        return {};
    }
}

} // namespace kora::smt
