// One proof step, the two fixpoints, and the machinery around every rule table:
// memo tables, the step budget, the interrupt and the guards.

#include "prover/prove.h"

#include <pthread.h>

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

Engine::Packed Engine::pack(const Step& s) {
    return Packed{s.term, static_cast<uint8_t>(s.table), static_cast<uint8_t>(s.rule),
                  static_cast<uint8_t>(s.redexTable), static_cast<uint8_t>(s.redexRule)};
}
Step Engine::unpack(const Packed& p) {
    return Step{p.term, static_cast<Table>(p.table), p.rule, static_cast<Table>(p.redexTable),
                p.redexRule};
}

void Engine::startCondition() {
    steps_ = 0;
    stopped_ = false;
    // Memo entries are keyed by node; nodes released since would be stale keys.
    if (termEpoch() != epoch_) {
        epoch_ = termEpoch();
        formulaMemo_.clear();
        relationMemo_.clear();
        exprMemo_.clear();
        proveMemo_.clear();
        trueMemo_.clear();
        fixMemo_.clear();
        exprFixMemo_.clear();
    }
}

bool Engine::mayStep() {
    if (stopped_) return false;
    if ((opts_.maxSteps > 0 && steps_ >= opts_.maxSteps) || (interrupt_ && interrupt_())) {
        stopped_ = true;
        return false;
    }
    return true;
}

bool Engine::stackLow() {
    const char* floor = stackFloor();
    if (!floor || static_cast<const char*>(__builtin_frame_address(0)) > floor) return false;
    stopped_ = true;
    return true;
}

// The memo wrappers. A result computed after a stop may be cut short, so it is
// never remembered: memo() is false from the stop on.

Step Engine::formulaStep(T f) {
    // Rules 1 to 65 never match an atom, so its step is rule 66 on the relation
    // step, which has a memo table of its own.
    if (f->tag >= static_cast<uint8_t>(F::Eq) && f->tag <= static_cast<uint8_t>(F::Ge)) {
        Step s = relationStep(f);
        return s ? via(Table::Formula, 66, s.term, s) : Step{};
    }
    if (f->is(F::True) || f->is(F::False)) return {};
    if (opts_.memo)
        if (const Packed* p = formulaMemo_.find(f)) return unpack(*p);
    if (stackLow()) return {};
    ++calls_;
    Step s = formulaTable(f);
    if (memo()) formulaMemo_.insert(f, pack(s));
    return s;
}

Step Engine::relationStep(T f) {
    if (opts_.memo)
        if (const Packed* p = relationMemo_.find(f)) return unpack(*p);
    if (stackLow()) return {};
    ++calls_;
    Step s = relationTable(f);
    if (memo()) relationMemo_.insert(f, pack(s));
    return s;
}

Step Engine::exprStep(T e) {
    if (e->arity == 0 || e->is(E::Update)) return {}; // int, id, const: never a step
    if (opts_.memo)
        if (const Packed* p = exprMemo_.find(e)) return unpack(*p);
    if (stackLow()) return {};
    ++calls_;
    Step s = exprTable(e);
    if (memo()) exprMemo_.insert(e, pack(s));
    return s;
}

bool Engine::stepsToTrue(T f) {
    if (opts_.memo)
        if (const bool* p = trueMemo_.find(f)) return *p;
    if (stackLow()) return false;
    ++calls_;
    bool yes = stepsToTrueCases(f);
    if (memo()) trueMemo_.insert(f, yes);
    return yes;
}

Step Engine::proveCondition(T f) {
    if (opts_.memo)
        if (const Packed* p = proveMemo_.find(f)) return unpack(*p);
    if (stackLow()) return {};
    ++calls_;
    Step s = proofTable(f);
    if (memo()) proveMemo_.insert(f, pack(s));
    return s;
}

Step Engine::proofStep(T f) {
    if (!mayStep()) return {};
    Step s = proveCondition(f);
    if (s) ++steps_;
    return s;
}

// The nested fixpoints count every step against the condition's budget and
// return the term they have reached when it runs out. A step back to a term
// this fixpoint has already reached would cycle for ever; the fixpoint then
// returns the term it has.
T Engine::simplifyFixpoint(T f) {
    if (opts_.memo)
        if (const T* p = fixMemo_.find(f)) return *p;
    const uint32_t* running = running_.find(f);
    if ((running && *running) || stackLow()) {
        // Asked again for a term it is still working on: it would never return.
        stopped_ = true;
        return f;
    }
    running_.insert(f, running ? *running + 1 : 1);
    if (reached_.size() <= depth_) reached_.emplace_back();
    PtrSet& reached = reached_[depth_++];
    reached.insert(f);
    T cur = f;
    while (mayStep()) {
        Step s = formulaStep(cur);
        if (!s || !reached.insert(s.term)) break;
        ++steps_;
        cur = s.term;
    }
    reached.clear();
    --depth_;
    running_.insert(f, *running_.find(f) - 1);
    if (memo()) fixMemo_.insert(f, cur);
    return cur;
}

T Engine::simplifyExprFixpoint(T e) {
    if (opts_.memo)
        if (const T* p = exprFixMemo_.find(e)) return *p;
    if (stackLow()) return e;
    if (reached_.size() <= depth_) reached_.emplace_back();
    PtrSet& reached = reached_[depth_++];
    reached.insert(e);
    T cur = e;
    while (mayStep()) {
        Step s = exprStep(cur);
        if (!s || !reached.insert(s.term)) break;
        ++steps_;
        cur = s.term;
    }
    reached.clear();
    --depth_;
    if (memo()) exprFixMemo_.insert(e, cur);
    return cur;
}

namespace {
Step rule(int n, T t) {
    return made(Table::Proof, n, t);
}
Step pass(int n, T t, const Step& inner) {
    return via(Table::Proof, n, t, inner);
}
} // namespace

Step Engine::proofTable(T f) {
    if (f->is(F::Imp)) {
        T h = f->arg(0), q = f->arg(1);
        if (h->is(F::Eq)) {
            T lhs = h->arg(0), e = h->arg(1);
            // 1: imp(eq(id(x), e), Q) if notOccurs(x, e)
            //    -> imp(definedness(e), Q[e2/x]) where e2 = simplifyExprFixpoint(e)
            if (lhs->is(E::Id) && notOccurs(lhs->sym, e))
                if (T d = definedness(e)) {
                    T e2 = simplifyExprFixpoint(e);
                    return rule(1, mkImp(d, substFormula(e2, lhs->sym, q)));
                }
            // 2: imp(eq(aref(id(a), i), e), Q) if notOccurs(a, e) and notOccurs(a, i)
            //    -> imp(definedness(e), Q[update(id(a), i2, e2)/a])
            //    where i2 = simplifyExprFixpoint(i), e2 = simplifyExprFixpoint(e)
            if (lhs->is(E::Aref) && lhs->arg(0)->is(E::Id)) {
                T arr = lhs->arg(0), i = lhs->arg(1);
                Symbol a = arr->sym;
                if (notOccurs(a, e) && notOccurs(a, i))
                    if (T d = definedness(e)) {
                        T i2 = simplifyExprFixpoint(i);
                        T e2 = simplifyExprFixpoint(e);
                        return rule(2, mkImp(d, substFormula(mkUpdate(arr, i2, e2), a, q)));
                    }
            }
        }
    }
    if (f->is(F::Con)) {
        T a = f->arg(0), b = f->arg(1);
        // 3: con(A, B) if proveCondition(A) gives A2 -> con(A2, B)
        if (Step s = proveCondition(a)) return pass(3, mkCon(s.term, b), s);
        // 4: con(A, B) if proveCondition(B) gives B2 -> con(A, B2)
        if (Step s = proveCondition(b)) return pass(4, mkCon(a, s.term), s);
    }
    // 5: imp(A, imp(B, C)) -> imp(con(A, B), C)
    if (f->is(F::Imp) && f->arg(1)->is(F::Imp)) {
        T inner = f->arg(1);
        return rule(5, mkImp(mkCon(f->arg(0), inner->arg(0)), inner->arg(1)));
    }
    // 6: any f if simplifyFormulaStep(f) gives g -> g
    if (Step s = formulaStep(f)) return pass(6, s.term, s);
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
long Prover::steps() const {
    return impl_->steps();
}
long Prover::stepCalls() const {
    return impl_->stepCalls();
}
Step Prover::proveCondition(T f) {
    return impl_->proofStep(f);
}
T Prover::simplifyFixpoint(T f) {
    return impl_->simplifyFixpoint(f);
}
T Prover::simplifyExprFixpoint(T e) {
    return impl_->simplifyExprFixpoint(e);
}
Step Prover::simplifyFormulaStep(T f) {
    return impl_->formulaStep(f);
}
bool Prover::stepsToTrue(T f) {
    return impl_->stepsToTrue(f);
}
Step Prover::simplifyRelationStep(T f) {
    return impl_->relationStep(f);
}
Step Prover::simplifyExprStep(T e) {
    return impl_->exprStep(e);
}
T Prover::rewriteFirstInList(T list) {
    return impl_->firstInList(list).term;
}

} // namespace kora
