// One proof step, the two fixpoints, and the machinery around every rule table:
// memo tables, the step budget, the interrupt and the guards.

#include "prover/prove.h"

#include <pthread.h>

#include <algorithm>

#include "prover/rules.h"
#include "vcgen/subst.h"

namespace kora {

namespace {

// The lowest frame address this thread may reach before the prover gives up on
// going deeper: a margin above the end of the stack, kept for unwinding.
const char* stackFloor() {
    thread_local const char* floor = [] {
        const char* low = nullptr;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size) {
                size_t margin = size / 8 > (size_t(1) << 20) ? size / 8 : size_t(1) << 20;
                if (margin < size) low = static_cast<const char*>(addr) + margin;
            }
            pthread_attr_destroy(&attr);
        }
        return low;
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
        seenPairs_.clear();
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
    if (seenPairs_.empty()) seenPairs_.assign(kSeenPairs, SeenPair{});
    SeenPair& s = seenPairs_[(a->hash * size_t(0x9E3779B1) + b->hash) & (kSeenPairs - 1)];
    if (s.a == a && s.b == b) return true;
    s = SeenPair{a, b};
    return false;
}

Engine::FormulaEntry* Engine::formulaEntry(Term f, bool& remember, Question q) {
    remember = opts_.memo && !shallow(f) && askedBefore(f, q);
    return remember ? formulas_.find(f) : nullptr;
}

// The memo wrappers. A result computed after a stop may be cut short, so it is
// never remembered: memo() is false from the stop on.

namespace {
bool isAtom(Term f) {
    return f->tag >= static_cast<uint8_t>(FormulaTag::Eq) &&
           f->tag <= static_cast<uint8_t>(FormulaTag::Ge);
}
} // namespace

// The memo wrapper of a rule table: the answer from the node's entry when it
// has one; otherwise the table's, counted, and kept in the entry when the
// node is worth one (see askedBefore).
template <class Entry>
Step Engine::remembered(NodeMap<Entry>& map, Term t, Question q, Answer<Entry> answer,
                        Step (Engine::*table)(Term)) {
    const bool remember = opts_.memo && !shallow(t) && askedBefore(t, q);
    if (remember)
        if (const Entry* m = map.find(t); m && (m->known & answer.bit))
            return stepOf(m->*answer.term, m->*answer.rules);
    if (stackLow()) return {};
    ++calls_;
    Step s = (this->*table)(t);
    if (remember && memo()) {
        Entry& e = map.slot(t);
        e.*answer.term = s.term;
        e.*answer.rules = rulesOf(s);
        e.known |= answer.bit;
    }
    return s;
}

Step Engine::formulaStep(Term f) {
    // An atom's step is its relation step, passed on by rule 66: the table is
    // asked without an entry of its own, the relation step's entry serving.
    if (isAtom(f)) {
        ++calls_;
        return formulaTable(f);
    }
    if (f->is(FormulaTag::True) || f->is(FormulaTag::False)) return {};
    return remembered(formulas_, f, Question::Step, kFormulaStep, &Engine::formulaTable);
}

Step Engine::relationStep(Term f) {
    if (f->sort != Sort::Formula || !isAtom(f)) return {};
    return remembered(formulas_, f, Question::Step, kFormulaStep, &Engine::relationTable);
}

Step Engine::exprStep(Term e) {
    if (e->arity == 0 || e->is(ExprTag::Update)) return {}; // int, id, const: never a step
    return remembered(exprs_, e, Question::Step, kExprStep, &Engine::exprTable);
}

bool Engine::stepsToTrue(Term f) {
    return f->is(FormulaTag::Imp) ? impStepsToTrue(f->arg(0), f->arg(1)) : stepsToTrueCases(f);
}

bool Engine::impStepsToTrue(Term a, Term b) {
    // Only rules 26 to 29 look deeper than the operands' roots.
    if (!a->is(FormulaTag::Con) && !b->is(FormulaTag::Dis)) return impStepsToTrueCases(a, b);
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

Step Engine::proveCondition(Term f) {
    return remembered(formulas_, f, Question::Prove, kProveStep, &Engine::proofTable);
}

void Engine::storeProve(Term f, const Step& s) {
    FormulaEntry& e = formulas_.slot(f);
    e.prove = s.term;
    e.proveRules = rulesOf(s);
    e.known |= kProve;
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
        if (const FormulaEntry* m = formulas_.find(f); m && (m->known & kFix)) return m->fix;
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
        if (const ExprEntry* m = exprs_.find(e); m && (m->known & kFix)) return m->fix;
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
constexpr TablePass<Table::Proof> pass{};
} // namespace

Step Engine::proofTable(Term f) {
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
        // 3: con(A, B) if proveCondition(A) gives A2 -> con(A2, B)
        if (Step s = proveCondition(a)) return pass(3, mkCon(s.term, b), s);
        // 4: con(A, B) if proveCondition(B) gives B2 -> con(A, B2)
        if (Step s = proveCondition(b)) return pass(4, mkCon(a, s.term), s);
    }
    // 5: imp(A, imp(B, C)) -> imp(con(A, B), C)
    if (f->is(FormulaTag::Imp) && f->arg(1)->is(FormulaTag::Imp)) {
        Term inner = f->arg(1);
        return rule(5, mkImp(mkCon(f->arg(0), inner->arg(0)), inner->arg(1)));
    }
    // 6: any f if simplifyFormulaStep(f) gives g -> g
    if (Step s = formulaStep(f)) return pass(6, s.term, s);
    return {};
}

// The walk of a reduction. Proof rules 3, 4 and 6 on a conjunction, as the
// table gives them, are a search through the conjunction's kids; the walk
// keeps that search's place from one step to the next. The search again from
// the root would find the same place: on its way down, the conjunctions are
// the ones of the frames with one kid rewritten (asked about for the first
// time, so their memo entries play no part), and every first kid it passes
// over had no step before and has none now (a step is a function of its
// formula). It would ask those first kids again: the walk does too, unless
// asking cost no counted step the first time, and so costs none again.

Term Engine::rebuild(const Walk& w, size_t from, Term focus) {
    Term t = focus;
    for (size_t i = w.frames.size(); i-- > from;) {
        const Frame& f = w.frames[i];
        t = f.side == 0 ? mkCon(t, f.other) : mkCon(f.other, t);
    }
    return t;
}

void Engine::enterSecond(Walk& w, size_t level, Term first, bool quiet) {
    w.frames[level] =
        Frame{first, linear::mul(weightAt(w, level), linear::kidWeight(1, first)), 1, quiet};
    if (!quiet) w.loud.push_back(static_cast<uint32_t>(level));
}

void Engine::popFrame(Walk& w) {
    w.frames.pop_back();
    if (!w.loud.empty() && w.loud.back() == w.frames.size()) w.loud.pop_back();
}

Term Engine::walkFormula(const Walk& w, Term focus) {
    return rebuild(w, 0, focus);
}

Step Engine::descend(Walk& w) {
    Term x = w.focus;
    bool remember;
    if (const FormulaEntry* m = formulaEntry(x, remember, Question::Prove);
        m && (m->known & kProve))
        return stepOf(m->prove, m->proveRules);
    if (stackLow()) return {};
    ++calls_;
    if (!x->is(FormulaTag::Con)) {
        Step s = proofTable(x);
        if (remember && memo()) storeProve(x, s);
        return s;
    }
    const size_t level = w.frames.size();
    const uint64_t above = weightAt(w, level);
    Term a = x->arg(0), b = x->arg(1);
    // 3: con(A, B) if proveCondition(A) gives A2 -> con(A2, B)
    w.frames.push_back(Frame{b, linear::mul(above, linear::kidWeight(0, b)), 0, false});
    w.focus = a;
    const long stepsBefore = steps_;
    const Stop stoppedBefore = stop_;
    Step s = descend(w);
    if (!s) {
        // 4: con(A, B) if proveCondition(B) gives B2 -> con(A, B2)
        const bool quiet = steps_ == stepsBefore && stop_ == stoppedBefore;
        enterSecond(w, level, a, quiet);
        w.focus = b;
        s = descend(w);
    }
    if (!s) {
        popFrame(w);
        w.focus = x;
        // 6: any f if simplifyFormulaStep(f) gives g -> g
        if (Step g = formulaStep(x)) s = pass(6, g.term, g);
        if (remember && memo()) storeProve(x, s);
        return s;
    }
    if (remember && memo()) {
        const Frame& f = w.frames[level];
        storeProve(x, Step{rebuild(w, level, s.term), Table::Proof, f.side == 0 ? 3 : 4,
                           s.redexTable, s.redexRule});
    }
    return s;
}

// Rule 6 on the conjunction of the last frame, whose kids have no step.
Step Engine::conjunctionStep(Walk& w) {
    const Frame f = w.frames.back();
    popFrame(w);
    Term x = f.side == 0 ? mkCon(w.focus, f.other) : mkCon(f.other, w.focus);
    w.focus = x;
    bool remember;
    if (const FormulaEntry* m = formulaEntry(x, remember, Question::Prove);
        m && (m->known & kProve))
        return stepOf(m->prove, m->proveRules);
    ++calls_;
    Step s;
    // 6: any f if simplifyFormulaStep(f) gives g -> g
    if (Step g = formulaStep(x)) s = pass(6, g.term, g);
    if (remember && memo()) storeProve(x, s);
    return s;
}

Step Engine::walkSearch(Walk& w) {
    // Steps counted by this search so far: a first kid whose search counted
    // none is quiet (counted from the start, to be sure).
    const long stepsBefore = steps_;
    const Stop stoppedBefore = stop_;
    auto quiet = [&] { return steps_ == stepsBefore && stop_ == stoppedBefore; };
    if (w.resumed) {
        for (uint32_t level : w.loud)
            proveCondition(w.frames[level].other);
    }
    Step s = descend(w);
    while (!s && !w.frames.empty()) {
        Frame& f = w.frames.back();
        if (f.side == 0) {
            // 4: the second kid, the first having no step
            Term b = f.other;
            enterSecond(w, w.frames.size() - 1, w.focus, quiet());
            w.focus = b;
            if ((s = descend(w))) break;
        }
        s = conjunctionStep(w);
    }
    return s;
}

Step Engine::walkStep(Walk& w) {
    if (!mayStep()) return {};
    ++steps_; // as proofStep counts it
    Step s = walkSearch(w);
    w.resumed = true;
    if (!s) {
        --steps_;
        return {};
    }
    w.key = linear::add(w.key, linear::mul(weightAt(w, w.frames.size()),
                                           linear::sub(s.term->linear, w.focus->linear)));
    w.redex = w.focus;
    w.focus = s.term;
    if (w.frames.empty()) return s;
    return Step{s.term, Table::Proof, w.frames[0].side == 0 ? 3 : 4, s.redexTable, s.redexRule};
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
    Engine::Walk walk;
};

Reduction::Reduction(Prover& prover, Term f) : prover_(prover), state_(std::make_unique<State>()) {
    restart(f);
}
Reduction::~Reduction() = default;

void Reduction::restart(Term f) {
    state_->walk = Engine::Walk{};
    state_->walk.focus = f;
    state_->walk.key = f->linear;
}

Step Reduction::step() {
    Engine& engine = *prover_.impl_;
    Engine::Walk& w = state_->walk;
    engine.enter();
    if (engine.resumes()) return engine.walkStep(w);
    // The search from the root at every step.
    Term f = formula();
    Step s = engine.proofStep(f);
    if (!s) return {};
    w = Engine::Walk{};
    w.redex = f;
    w.focus = s.term;
    w.key = s.term->linear;
    return s;
}

Term Reduction::formula() {
    return Engine::walkFormula(state_->walk, state_->walk.focus);
}
Term Reduction::previous() {
    const Engine::Walk& w = state_->walk;
    return w.redex ? Engine::walkFormula(w, w.redex) : nullptr;
}
uint64_t Reduction::key() const {
    return state_->walk.key;
}

} // namespace kora
