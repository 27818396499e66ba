// One proof step, the two fixpoints, and the machinery around every rule table:
// memo tables, the step budget, the interrupt and the guards.

#include "prover/prove.h"

#include <pthread.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/stack.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <new>

#include "prover/rules.h"
#include "terms/bigstack.h"
#include "vcgen/subst.h"

namespace kora {

namespace {

// The lowest frame address this thread may reach before the prover gives up on
// going deeper: a margin above the end of the stack, kept for unwinding.
const char* stackFloor() {
    thread_local const char* floor = [] {
        const char* end = nullptr;
        size_t size = 0;
#ifdef __EMSCRIPTEN__
        // One fixed stack in linear memory, growing down to its end; the
        // thread attributes say nothing of it there. The browser's engine
        // keeps a stack of its own beside it, of about a megabyte, which a
        // deep walk exhausts long before this one: the prover goes no deeper
        // than kBrowserDepth bytes below the top (a sum of 2,000 terms takes
        // less).
        constexpr size_t kBrowserDepth = size_t(192) << 10;
        const char* base = reinterpret_cast<const char*>(emscripten_stack_get_base());
        end = reinterpret_cast<const char*>(emscripten_stack_get_end());
        size = static_cast<size_t>(base - end);
        if (size > kBrowserDepth) return base - kBrowserDepth;
#else
        if (!grownStack(&end, &size)) {
            pthread_attr_t attr;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                void* addr = nullptr;
                if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr)
                    end = static_cast<const char*>(addr);
                pthread_attr_destroy(&attr);
            }
        }
#endif
        if (!end || !size) return static_cast<const char*>(nullptr);
        size_t margin = size / 8 > (size_t(1) << 20) ? size / 8 : size_t(1) << 20;
        return margin < size ? end + margin : static_cast<const char*>(nullptr);
    }();
    return floor;
}

} // namespace

Engine::Engine(ProverOptions opts) : opts_(opts), epoch_(termEpoch()) {}

Engine::Rules Engine::rulesOf(const Step& s) {
    return Rules{static_cast<uint8_t>(s.table), static_cast<uint8_t>(s.rule),
                 static_cast<uint8_t>(s.redexTable), static_cast<uint8_t>(s.redexRule)};
}
Step Engine::stepOf(Term term, Rules r) {
    return Step{term, static_cast<Table>(r.table), r.rule, static_cast<Table>(r.redexTable),
                r.redexRule};
}

void Engine::startCondition() {
    steps_ = 0;
    stop_ = Stop::None;
    enter();
}

void Engine::enter() {
    forgetReleased();
    floor_ = stackFloor();
}

void Engine::forgetReleased() {
    // Memo entries are keyed by node; nodes released since would be stale keys.
    if (termEpoch() != epoch_) {
        epoch_ = termEpoch();
        formulas_.clear();
        exprs_.clear();
        impTrue_.clear();
        seenPairs_.reset();
        spines_.clear();
        spineOf_.clear();
    }
}

bool Engine::mayStep() {
    if (stopped()) return false;
    if (opts_.maxSteps > 0 && steps_ >= opts_.maxSteps) {
        stop_ = Stop::Budget;
        return false;
    }
    if (interrupt_ && interrupt_()) {
        stop_ = Stop::Interrupt;
        return false;
    }
    return true;
}

bool Engine::stackLow() {
    if (!floor_ || static_cast<const char*>(__builtin_frame_address(0)) > floor_) return false;
    stop_ = Stop::Stack;
    return true;
}

bool Engine::askedBefore(Term t, Question q) {
    // The mark is on the node itself: reading it costs nothing more than
    // reading the node. Marks outlive this prover's tables (and this prover);
    // a node asked about by another prover is remembered from its first
    // question here, which changes no result.
    const auto bit = static_cast<uint8_t>(1u << static_cast<unsigned>(q));
    if (t->marks & bit) return true;
    t->marks |= bit;
    return false;
}

bool Engine::pairAskedBefore(Term a, Term b) {
    if (!seenPairs_) {
        seenPairs_.reset(static_cast<SeenPair*>(std::calloc(kSeenPairs, sizeof(SeenPair))));
        if (!seenPairs_) throw std::bad_alloc();
    }
    SeenPair& s = seenPairs_[(a->hash * size_t(0x9E3779B1) + b->hash) & (kSeenPairs - 1)];
    if (s.a == a && s.b == b) return true;
    s = SeenPair{a, b};
    return false;
}

// The memo wrappers. A result computed after a stop may be cut short, so it is
// never remembered: memo() is false from the stop on.

// The memo wrapper of a rule table: the answer from the node's entry when it
// has one; otherwise the table's, counted, and kept in the entry when the
// node is worth one (see askedBefore). Inlined into each question's
// function: it is on the way to every rule table.
template <class Entry>
[[gnu::always_inline]] inline Step Engine::remembered(NodeMap<Entry>& map, Term t, Question q,
                                                      Answer<Entry> answer, Table asked,
                                                      Step (Engine::*table)(Term)) {
    const bool remember = opts_.memo && !shallow(t) && askedBefore(t, q);
    OpenAsk ask;
    openAsk(ask);
    Step s;
    if (const Entry* m = remember ? map.find(t) : nullptr; m && (m->known & answer.bit)) {
        ++hits_;
        s = stepOf(m->*answer.term, m->*answer.rules);
    } else if (!stackLow()) {
        ++calls_;
        s = (this->*table)(t);
        if (remember && memo()) {
            Entry& e = map.slot(t);
            e.*answer.term = s.term;
            e.*answer.rules = rulesOf(s);
            e.known |= answer.bit;
        }
    }
    closeAsk(ask, asked, s);
    return s;
}

Step Engine::formulaStep(Term f) {
    // An atom's step is its relation step, passed on by rule 66: the table is
    // asked without an entry of its own, the relation step's entry serving.
    if (!known_.empty() && knownToHaveNone(Table::Formula, f)) return {};
    if (isAtom(f)) {
        OpenAsk ask;
        openAsk(ask);
        ++calls_;
        Step s = formulaTable(f);
        closeAsk(ask, Table::Formula, s);
        return s;
    }
    if (f->is(FormulaTag::True) || f->is(FormulaTag::False)) return {};
    return remembered(formulas_, f, Question::Step, kFormulaStep, Table::Formula,
                      &Engine::formulaTable);
}

Step Engine::relationStep(Term f) {
    if (f->sort != Sort::Formula || !isAtom(f)) return {};
    if (!known_.empty() && knownToHaveNone(Table::Relation, f)) return {};
    return remembered(formulas_, f, Question::Step, kFormulaStep, Table::Relation,
                      &Engine::relationTable);
}

Step Engine::exprStep(Term e) {
    if (e->arity == 0 || e->is(ExprTag::Update)) return {}; // int, id, const: never a step
    if (!known_.empty() && knownToHaveNone(Table::Expr, e)) return {};
    return remembered(exprs_, e, Question::Step, kExprStep, Table::Expr, &Engine::exprTable);
}

bool Engine::stepsToTrue(Term f) {
    return f->is(FormulaTag::Imp) ? impStepsToTrue(f->arg(0), f->arg(1)) : stepsToTrueCases(f);
}

bool Engine::impStepsToTrue(Term a, Term b) {
    // Only rules 26 to 29 look deeper than the operands' roots.
    if (!a->is(FormulaTag::Con) && !b->is(FormulaTag::Dis)) return impStepsToTrueCases(a, b);
    SpinePlace place;
    if (a->is(FormulaTag::Con) && opts_.memo && spinePlace(a, place)) {
        if (stackLow()) return false;
        ++calls_;
        return spineImplies(place, b);
    }
    // Deep enough to be worth an entry (the depth imp(a, b) would have), and
    // asked before: most pairs are asked once, and an entry costs more than
    // the rules; a pair asked again is remembered, so that a hypothesis that
    // shares its parts is not walked once per path.
    bool remember = opts_.memo && std::max(a->depth, b->depth) + 1 > 3 && pairAskedBefore(a, b);
    if (remember)
        if (const bool* m = impTrue_.find(NodePair{a, b})) return *m;
    if (stackLow()) return false;
    ++calls_;
    bool yes = impStepsToTrueCases(a, b);
    if (remember && memo()) impTrue_.insert(NodePair{a, b}, yes);
    return yes;
}

namespace {
// A hypothesis shallower than this is walked faster than it is indexed.
constexpr uint32_t kSpineDepth = 8;
} // namespace

void Engine::indexConjunct(Spine& s, Term x, long at) {
    auto deepest = [at](Deepest& place) { place.at = std::max(place.at, at); };
    deepest(s.same.slot(x));
    if (x->is(FormulaTag::False)) deepest(s.falseAt);
    if (x->is(FormulaTag::Lt)) deepest(s.le.slot(NodePair{x->arg(0), x->arg(1)}));
    if (x->is(FormulaTag::Gt)) deepest(s.ge.slot(NodePair{x->arg(0), x->arg(1)}));
}

void Engine::indexSpineNode(Spine& s, Term node, long at) {
    auto deepest = [at](Deepest& place) { place.at = std::max(place.at, at); };
    deepest(s.same.slot(node));
    // rules 33 and 34: con(le(a, b), le(b, d)) and con(le(a, b), con(le(b, d), G)) give le(a, d)
    Term x = node->arg(0), r = node->arg(1);
    if (!x->is(FormulaTag::Le)) return;
    Term next = r->is(FormulaTag::Con) ? r->arg(0) : r;
    if (next->is(FormulaTag::Le) && next->arg(0) == x->arg(1))
        deepest(s.le.slot(NodePair{x->arg(0), next->arg(1)}));
}

bool Engine::spinePlace(Term a, SpinePlace& place) {
    if (const SpinePlace* p = spineOf_.find(a)) {
        place = *p;
        return true;
    }
    if (a->depth <= kSpineDepth || a->arg(0)->is(FormulaTag::Con)) return false;
    if (const SpinePlace* below = spineOf_.find(a->arg(1));
        below && spines_[below->spine].top == below->at) {
        // a conjunct in front of an indexed spine: the spine grows by one
        place = SpinePlace{below->spine, below->at - 1};
        Spine& s = spines_[place.spine];
        indexConjunct(s, a->arg(0), place.at);
        indexSpineNode(s, a, place.at);
        s.top = place.at;
        spineOf_.slot(a) = place;
        return true;
    }
    if (!askedBefore(a, Question::Implies)) return false;
    place = SpinePlace{static_cast<uint32_t>(spines_.size()), 0};
    Spine& s = spines_.emplace_back();
    long at = 0;
    Term t = a;
    for (; t->is(FormulaTag::Con) && !t->arg(0)->is(FormulaTag::Con) && !spineOf_.find(t); ++at) {
        indexConjunct(s, t->arg(0), at);
        indexSpineNode(s, t, at);
        spineOf_.slot(t) = SpinePlace{place.spine, at};
        t = t->arg(1);
    }
    if (t->is(FormulaTag::Con)) {
        s.tail = t;
        s.tailAt = at;
    } else {
        indexConjunct(s, t, at);
    }
    return true;
}

bool Engine::spineImplies(const SpinePlace& place, Term b) {
    const Spine& s = spines_[place.spine];
    auto below = [&](const Deepest* d) { return d && d->at >= place.at; };
    if (below(&s.falseAt)) return true;
    // Every Y in b's tree of disjunctions.
    std::vector<Term> ys{b};
    while (!ys.empty()) {
        Term y = ys.back();
        ys.pop_back();
        if (y->is(FormulaTag::True) || below(s.same.find(y))) return true;
        if (y->is(FormulaTag::Le) && below(s.le.find(NodePair{y->arg(0), y->arg(1)}))) return true;
        if (y->is(FormulaTag::Ge) && below(s.ge.find(NodePair{y->arg(0), y->arg(1)}))) return true;
        if (y->is(FormulaTag::Dis)) {
            ys.push_back(y->arg(1));
            ys.push_back(y->arg(0));
        }
    }
    return s.tail && s.tailAt >= place.at && impStepsToTrue(s.tail, b);
}

Step Engine::proveCondition(Term f) {
    if (!known_.empty() && knownToHaveNone(Table::Proof, f)) return {};
    return remembered(formulas_, f, Question::Prove, kProveStep, Table::Proof, &Engine::proofTable);
}

Step Engine::proofStep(Term f) {
    if (!mayStep()) return {};
    // Counted before it is taken, so that the nested steps inside it find the
    // budget as it will be.
    ++steps_;
    Step s = proveCondition(f);
    if (!s) --steps_;
    return s;
}

// The nested fixpoints count every step against the condition's budget and
// return the term they have reached when it runs out. A step back to a term
// this fixpoint has already reached would cycle for ever; the fixpoint then
// returns the term it has.
Term Engine::simplifyFixpoint(Term f) {
    bool remember = opts_.memo && !shallow(f);
    if (remember)
        if (const FormulaEntry* m = formulas_.find(f); m && (m->known & kFix)) {
            ++hits_;
            return m->fix;
        }
    for (Term r : running_)
        if (r == f) {
            // Asked again for a term it is still working on: it would never return.
            stop_ = Stop::Reentry;
            return f;
        }
    if (stackLow()) return f;
    running_.push_back(f);
    if (reached_.size() <= depth_) reached_.emplace_back();
    NodeMap<bool>& reached = reached_[depth_++];
    reached.insert(f, true);
    Term cur = f;
    while (mayStep()) {
        Step s = formulaStep(cur);
        if (!s || !reached.insert(s.term, true)) break;
        ++steps_;
        cur = s.term;
    }
    reached.clear();
    --depth_;
    running_.pop_back();
    if (remember && memo()) {
        FormulaEntry& e = formulas_.slot(f);
        e.fix = cur;
        e.known |= kFix;
    }
    return cur;
}

Term Engine::simplifyExprFixpoint(Term e) {
    bool remember = opts_.memo && !shallow(e);
    if (remember)
        if (const ExprEntry* m = exprs_.find(e); m && (m->known & kFix)) {
            ++hits_;
            return m->fix;
        }
    if (stackLow()) return e;
    if (reached_.size() <= depth_) reached_.emplace_back();
    NodeMap<bool>& reached = reached_[depth_++];
    reached.insert(e, true);
    Term cur = e;
    while (mayStep()) {
        Step s = exprStep(cur);
        if (!s || !reached.insert(s.term, true)) break;
        ++steps_;
        cur = s.term;
    }
    reached.clear();
    --depth_;
    if (remember && memo()) {
        ExprEntry& x = exprs_.slot(e);
        x.fix = cur;
        x.known |= kFix;
    }
    return cur;
}

namespace {
constexpr TableRule<Table::Proof> rule{};
} // namespace

Step Engine::proofTable(Term f) {
    const TableKid<Table::Proof> kid{*this};
    if (f->is(FormulaTag::Imp)) {
        Term h = f->arg(0), q = f->arg(1);
        if (h->is(FormulaTag::Eq)) {
            Term lhs = h->arg(0), e = h->arg(1);
            // 1: imp(eq(id(x), e), Q) if notOccurs(x, e)
            //    -> imp(definedness(e), Q[e2/x]) where e2 = simplifyExprFixpoint(e)
            if (lhs->is(ExprTag::Id) && notOccurs(lhs->sym, e))
                if (Term d = definedness(e)) {
                    Term e2 = simplifyExprFixpoint(e);
                    return rule(1, mkImp(d, substFormula(e2, lhs->sym, q)));
                }
            // 2: imp(eq(aref(id(a), i), e), Q) if notOccurs(a, e) and notOccurs(a, i)
            //    -> imp(definedness(e), Q[update(id(a), i2, e2)/a])
            //    where i2 = simplifyExprFixpoint(i), e2 = simplifyExprFixpoint(e)
            if (lhs->is(ExprTag::Aref) && lhs->arg(0)->is(ExprTag::Id)) {
                Term arr = lhs->arg(0), i = lhs->arg(1);
                Symbol a = arr->sym;
                if (notOccurs(a, e) && notOccurs(a, i))
                    if (Term d = definedness(e)) {
                        Term i2 = simplifyExprFixpoint(i);
                        Term e2 = simplifyExprFixpoint(e);
                        return rule(2, mkImp(d, substFormula(mkUpdate(arr, i2, e2), a, q)));
                    }
            }
        }
    }
    if (f->is(FormulaTag::Con)) {
        Term a = f->arg(0), b = f->arg(1);
        // Rules 1 and 2 want an implication: nothing before 3 and 4 reads the conjunction.
        // 3: con(A, B) if proveCondition(A) gives A2 -> con(A2, B)
        if (Step s = proveCondition(a)) return kid(3, f, 0, s, Sight::None);
        // 4: con(A, B) if proveCondition(B) gives B2 -> con(A, B2)
        if (Step s = proveCondition(b)) return kid(4, f, 1, s, Sight::None);
    }
    // 5: imp(A, imp(B, C)) -> imp(con(A, B), C)
    if (f->is(FormulaTag::Imp) && f->arg(1)->is(FormulaTag::Imp)) {
        Term inner = f->arg(1);
        return rule(5, mkImp(mkCon(f->arg(0), inner->arg(0)), inner->arg(1)));
    }
    // 6: any f if simplifyFormulaStep(f) gives g -> g
    // Rules 1 and 2 before it read the equation's right side to any depth;
    // of any other implication, 1, 2 and 5 read the roots of the kids, and of
    // a formula that is neither an implication nor a conjunction only its root.
    if (Step s = formulaStep(f)) {
        if (f->is(FormulaTag::Con)) return kid.same(6, f, s);
        const bool eqHead = f->is(FormulaTag::Imp) && f->arg(0)->is(FormulaTag::Eq);
        return kid.same(6, f, s, eqHead ? Sight::Deep : Sight::Kids);
    }
    return {};
}

// The Prover is the Engine behind a stable interface.
struct Prover::Impl : Engine {
    using Engine::Engine;
};

Prover::Prover(ProverOptions opts) : impl_(std::make_unique<Impl>(opts)) {}
Prover::~Prover() = default;

void Prover::startCondition() {
    impl_->startCondition();
}
void Prover::setInterrupt(std::function<bool()> poll) {
    impl_->setInterrupt(std::move(poll));
}
bool Prover::stopped() const {
    return impl_->stopped();
}
Stop Prover::stopReason() const {
    return impl_->stopReason();
}
long Prover::steps() const {
    return impl_->steps();
}
long Prover::stepCalls() const {
    return impl_->stepCalls();
}
Step Prover::proveCondition(Term f) {
    impl_->enter();
    return impl_->proofStep(f);
}
Term Prover::simplifyFixpoint(Term f) {
    impl_->enter();
    return impl_->simplifyFixpoint(f);
}
Term Prover::simplifyExprFixpoint(Term e) {
    impl_->enter();
    return impl_->simplifyExprFixpoint(e);
}
Step Prover::simplifyFormulaStep(Term f) {
    impl_->enter();
    return impl_->formulaStep(f);
}
bool Prover::stepsToTrue(Term f) {
    impl_->enter();
    return impl_->stepsToTrue(f);
}
Step Prover::simplifyRelationStep(Term f) {
    impl_->enter();
    return impl_->relationStep(f);
}
Step Prover::simplifyExprStep(Term e) {
    impl_->enter();
    return impl_->exprStep(e);
}
Term Prover::rewriteFirstInList(Term list) {
    impl_->enter();
    return impl_->firstInList(list).term;
}

struct Reduction::State {
    Walk walk;
};

Reduction::Reduction(Prover& prover, Term f) : prover_(prover), state_(std::make_unique<State>()) {
    restart(f);
}
Reduction::~Reduction() = default;

void Reduction::restart(Term f) {
    Engine& engine = *prover_.impl_;
    engine.enter();
    engine.rebind(state_->walk, f);
}

Step Reduction::step() {
    Engine& engine = *prover_.impl_;
    Walk& w = state_->walk;
    engine.enter();
    if (engine.resumes()) return engine.walkStep(w);
    // The search from the root at every step.
    Term f = formula();
    Step s = engine.proofStep(f);
    if (!s) return {};
    Engine::startWalk(w, s.term);
    w.redex = f;
    return s;
}

Term Reduction::formula() {
    return Engine::walkFormula(state_->walk, state_->walk.focus);
}
Term Reduction::previous() {
    const Walk& w = state_->walk;
    return w.redex ? Engine::walkFormula(w, w.redex) : nullptr;
}
uint64_t Reduction::key() const {
    return state_->walk.key;
}

} // namespace kora
