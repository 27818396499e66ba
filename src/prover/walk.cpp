// The walk of a reduction (see walk.h): the Engine's members that keep a
// step's way down from one step to the next.
//
// A step's search from the root goes down through
// the rules that pass the step of a kid on (proof rules 3, 4 and 6, formula
// rules 8, 9, 47, 48, ..., expression rule 36, ...) to its redex; the walk
// keeps that way down, a frame per pass, and the next step's search starts
// where the last one rewrote. The search from the root would come the same
// way: at each frame, the rules before its pass failed when the walk entered
// it, and they see of the kid only what Sight says, so they fail again unless
// the rewrite lies within their sight (the frames up to kSight levels above
// it; of those that see only the roots of the kids, the frame just above a
// redex whose root the rewrite changed), or a kid on the way down became equal to a term they
// compare it with (the formula's key then equals one of the frame's targets), or they are Deep. The
// search then starts again at the first such frame; otherwise at the rewritten redex. A frame whose
// rules before its pass counted a step (loud) is Deep too: the search from the root counts it again
// at every step. A kid that has no step is asked no more: its node's table goes on with the rules
// after its pass, as the search from the root would.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "prover/rules.h"
#include "prover/walk.h"

namespace kora {

namespace {

// The roots of the node and of the two levels below it (see Sight).
constexpr uint32_t kSight = 3;

// The linear-hash weight of kid i of a node (see linearHash in term.h).
uint64_t kidWeightOf(Term node, int i) {
    uint64_t others = 0;
    for (int j = 0; j < node->arity; ++j)
        if (j != i) others = linear::add(others, node->kids[j]->linear);
    return linear::add(linear::kKidWeight[i], linear::mul(linear::kPairWeight, others));
}

// The same alternative, number and name: a rule that reads the root of
// one reads the other's the same.
bool sameRoot(Term a, Term b) {
    return a->sort == b->sort && a->tag == b->tag && a->num == b->num && a->sym == b->sym;
}

// The node with kid i replaced by k.
Term withKid(Term node, int i, Term k) {
    if (node->kids[i] == k) return node;
    Term kids[4] = {node->kids[0], node->kids[1], node->kids[2], node->kids[3]};
    kids[i] = k;
    switch (node->arity) {
    case 1: return mkTerm(node->sort, node->tag, node->num, node->sym, {kids[0]});
    case 2: return mkTerm(node->sort, node->tag, node->num, node->sym, {kids[0], kids[1]});
    case 3: return mkTerm(node->sort, node->tag, node->num, node->sym, {kids[0], kids[1], kids[2]});
    default:
        return mkTerm(node->sort, node->tag, node->num, node->sym,
                      {kids[0], kids[1], kids[2], kids[3]});
    }
}

} // namespace

Step Engine::kid(Table table, int rule, Term node, int i, const Step& s, Sight sight) {
    if (recording_) {
        // The kid's ask has just closed: its chain ends the record; what the
        // rules before this one left between is dropped.
        const OpenAsk& a = *open_;
        chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(a.chain),
                     chain_.begin() + static_cast<std::ptrdiff_t>(last_.chain));
        const bool loud = last_.steps != a.steps || last_.stop != a.stop;
        chain_.push_back(Link{node, table, last_.table, static_cast<uint8_t>(rule),
                              static_cast<int8_t>(i), sight, loud, last_.hits == a.hits});
        passedKid_ = true;
    }
    return via(table, rule, withKid(node, i, s.term), s);
}

Step Engine::same(Table table, int rule, Term node, const Step& s, Sight sight) {
    if (recording_) {
        const OpenAsk& a = *open_;
        chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(a.chain),
                     chain_.begin() + static_cast<std::ptrdiff_t>(last_.chain));
        const bool loud = last_.steps != a.steps || last_.stop != a.stop;
        chain_.push_back(Link{node, table, last_.table, static_cast<uint8_t>(rule), -1, sight, loud,
                              last_.hits == a.hits});
        passedKid_ = true;
    }
    return via(table, rule, s.term, s);
}

Step Engine::ask(Table table, Term t) {
    switch (table) {
    case Table::Proof: return proveCondition(t);
    case Table::Formula: return formulaStep(t);
    case Table::Relation: return relationStep(t);
    case Table::Expr: return exprStep(t);
    default: return {};
    }
}

void Engine::startWalk(Walk& w, Term f) {
    w = Walk{};
    w.focus = f;
    w.key = f->linear;
}

void Engine::rebind(Walk& w, Term f) {
    if (f->linear != w.key) return startWalk(w, f);
    Term t = f;
    for (size_t i = 0; i < w.frames.size(); ++i) {
        WalkFrame& g = w.frames[i];
        if (!g.pure || g.sticky) {
            const WalkFrame at = g;
            truncate(w, i);
            w.focus = t;
            w.focusTable = at.table;
            w.focusLevel = at.level;
            w.redex = nullptr;
            w.resumed = false;
            return;
        }
        g.node = t;
        if (g.passedFirst) rememberNone(g.kidTable, t->arg(0));
        if (g.kid >= 0) t = t->arg(g.kid);
    }
    w.focus = t;
    w.redex = nullptr;
}

void Engine::rememberNone(Table table, Term t) {
    if (!opts_.memo || shallow(t)) return;
    switch (table) {
    case Table::Proof:
        askedBefore(t, Question::Prove);
        formulas_.slot(t).known |= kProve;
        return;
    case Table::Formula:
        if (isAtom(t) || t->is(FormulaTag::True) || t->is(FormulaTag::False)) return;
        [[fallthrough]];
    case Table::Relation:
        askedBefore(t, Question::Step);
        formulas_.slot(t).known |= kStep;
        return;
    case Table::Expr:
        askedBefore(t, Question::Step);
        exprs_.slot(t).known |= kStep;
        return;
    default: return;
    }
}

Term Engine::rebuild(const Walk& w, size_t from, Term focus) {
    Term t = focus;
    for (size_t i = w.frames.size(); i-- > from;) {
        const WalkFrame& f = w.frames[i];
        if (f.kid >= 0) t = withKid(f.node, f.kid, t);
    }
    return t;
}

Term Engine::walkFormula(const Walk& w, Term focus) {
    return rebuild(w, 0, focus);
}

// The kid of frame i is compared, by the frame's rules before its pass and
// by its parent's, with the other kids of the frame's node and of the
// parent's and with their kids. Only terms with kids and of the kid's sort
// count: the kid lies above the focus while this matters (the frames within
// sight of it are searched again anyway), and has kids then.
template <class Fn> void Engine::forEachCompared(const Walk& w, size_t i, Fn fn) {
    const WalkFrame& f = w.frames[i];
    const Sort sort = f.node->arg(f.kid)->sort;
    auto around = [&](Term node, int kid) {
        for (int j = 0; j < node->arity; ++j) {
            if (j == kid) continue;
            Term q = node->kids[j];
            if (q->arity != 0 && q->sort == sort) fn(q);
            for (int k = 0; k < q->arity; ++k)
                if (Term r = q->kids[k]; r->arity != 0 && r->sort == sort) fn(r);
        }
    };
    if (f.sight != Sight::None) around(f.node, f.kid);
    // The parent: the frame of the level above, past those of f's node in other tables.
    for (size_t j = i; j-- > 0;) {
        const WalkFrame& p = w.frames[j];
        if (p.level == f.level) continue;
        if (p.level + 1 == f.level && p.kid >= 0 && p.sight != Sight::None) around(p.node, p.kid);
        break;
    }
}

// The kid equals a compared term q exactly when the formula's key is what
// it would be with q in the kid's place: that key is a target.
void Engine::watch(Walk& w, size_t i) {
    WalkFrame& f = w.frames[i];
    const Term kidNode = f.node->arg(f.kid);
    forEachCompared(w, i, [&](Term q) {
        const uint64_t t =
            linear::add(w.key, linear::mul(f.weight, linear::sub(q->linear, kidNode->linear)));
        w.targets.push_back(t);
        w.targetCount.add(t);
        ++f.targets;
    });
}

void Engine::popFrame(Walk& w) {
    const WalkFrame& f = w.frames.back();
    if (w.frames.size() <= w.watched) {
        for (unsigned k = 0; k < f.targets; ++k) {
            w.targetCount.remove(w.targets.back());
            w.targets.pop_back();
        }
        w.watched = w.frames.size() - 1;
    }
    if (!w.sticky.empty() && w.sticky.back() + 1 == w.frames.size()) w.sticky.pop_back();
    w.frames.pop_back();
}

void Engine::truncate(Walk& w, size_t level) {
    while (w.frames.size() > level)
        popFrame(w);
}

size_t Engine::firstChanged(Walk& w) {
    size_t first = w.frames.size();
    // Where it would be but for the frames that see only the roots of their kids.
    size_t seen = first;
    const bool rootKept = w.redex && sameRoot(w.redex, w.focus);
    for (size_t i = w.frames.size(); i-- > 0;) {
        const WalkFrame& f = w.frames[i];
        if (f.level + kSight < w.focusLevel) break;
        if (f.sight == Sight::None) continue;
        seen = i;
        // A rewrite changes the roots of the redex's level and below it.
        if (f.sight == Sight::Kids &&
            (w.focusLevel > f.level + 1 || (w.focusLevel == f.level + 1 && rootKept)))
            continue;
        first = i;
    }
    if (!w.sticky.empty()) first = std::min<size_t>(first, w.sticky.front());
    if (w.targetCount.contains(w.key)) {
        size_t at = 0;
        for (size_t i = 0; i < first && i < w.watched; ++i) {
            const WalkFrame& f = w.frames[i];
            for (unsigned k = 0; k < f.targets && i < first; ++k)
                if (w.targets[at + k] == w.key) first = i;
            at += f.targets;
        }
    }
    for (size_t i = w.watched; i < first; ++i)
        if (w.frames[i].hit) first = i;
    return seen < first ? passOver(w, seen, first) : first;
}

// The question an ask of t in `table` marks on t, as the memo wrappers do
// (none for a node they decide without an entry).
uint8_t Engine::markOf(Table table, Term t) {
    if (!opts_.memo || shallow(t)) return 0;
    auto bit = [](Question q) { return static_cast<uint8_t>(1u << static_cast<unsigned>(q)); };
    switch (table) {
    case Table::Proof: return bit(Question::Prove);
    case Table::Formula:
        return isAtom(t) || t->is(FormulaTag::True) || t->is(FormulaTag::False)
                   ? 0
                   : bit(Question::Step);
    case Table::Relation: return isAtom(t) ? bit(Question::Step) : 0;
    case Table::Expr: return t->is(ExprTag::Update) ? 0 : bit(Question::Step);
    default: return 0;
    }
}

size_t Engine::passOver(Walk& w, size_t from, size_t first) {
    // The nodes of the frames from `from` on, as the search from the root makes them.
    passed_.resize(w.frames.size() - from);
    Term t = w.focus;
    for (size_t i = w.frames.size(); i-- > from;) {
        const WalkFrame& f = w.frames[i];
        if (f.kid >= 0) t = withKid(f.node, f.kid, t);
        passed_[i - from] = t;
    }
    // One asked before may be answered from the memo tables, without the
    // steps its search would count: the search starts again there.
    for (size_t i = from; i < first; ++i)
        if (passed_[i - from]->marks & markOf(w.frames[i].table, passed_[i - from])) {
            first = i;
            break;
        }
    // The others are asked for the first time: marked as asked once a step
    // is found below them (see extend), or asked when the search comes back
    // up to them.
    for (size_t i = from; i < first; ++i)
        w.frames[i].node = passed_[i - from];
    w.passedFrom = from;
    w.passedTo = first;
    return first;
}

void Engine::extend(Walk& w, const Step& s) {
    Term before = w.focus, after = s.term;
    uint64_t weight = w.frames.empty() ? 1 : w.frames.back().weight;
    uint32_t level = w.focusLevel;
    Table table = w.focusTable;
    for (size_t i = w.passedFrom; i < std::min(w.passedTo, w.frames.size()); ++i)
        w.frames[i].node->marks |= markOf(w.frames[i].table, w.frames[i].node);
    w.passedTo = 0;
    // The step changes the kids of the frames it leaves: they are watched from now on.
    for (; w.watched < w.frames.size(); ++w.watched)
        if (w.frames[w.watched].kid >= 0) watch(w, w.watched);
    for (size_t k = chain_.size(); k-- > 0;) {
        const Link& l = chain_[k];
        // The node as the step leaves it: the search that starts again at this
        // frame, or goes on after its pass, finds it made.
        WalkFrame f{};
        f.node = after;
        f.table = l.table;
        f.kidTable = l.kidTable;
        f.rule = l.rule;
        f.kid = l.kid;
        f.sight = l.sight;
        f.level = level;
        f.sticky = l.loud || l.sight == Sight::Deep;
        // Every pass into the second of two kids comes after the pass into
        // the first, but for an array read, whose index is asked first.
        f.passedFirst = !l.loud && l.kid == 1 && l.node->arity == 2 && !l.node->is(ExprTag::Aref);
        f.pure = !l.loud && l.pure;
        if (l.kid >= 0) {
            weight = linear::mul(weight, kidWeightOf(l.node, l.kid));
            before = l.node->arg(l.kid);
            after = after->arg(l.kid);
            ++level;
        }
        f.weight = weight;
        table = l.kidTable;
        w.frames.push_back(f);
        if (f.kid >= 0) {
            WalkFrame& made = w.frames.back();
            forEachCompared(w, w.frames.size() - 1, [&](Term q) { made.hit |= q == after; });
        }
        if (f.sticky) w.sticky.push_back(static_cast<uint32_t>(w.frames.size() - 1));
    }
    chain_.clear();
    w.key = linear::add(w.key, linear::mul(weight, linear::sub(after->linear, before->linear)));
    w.redex = before;
    w.focus = after;
    w.focusLevel = level;
    w.focusTable = table;
}

Step Engine::walkSearch(Walk& w) {
    w.passedTo = 0;
    if (w.resumed) {
        const size_t first = firstChanged(w);
        if (first < w.frames.size()) {
            // The search from the root takes the rules of this frame's node again.
            const WalkFrame f = w.frames[first];
            Term node = rebuild(w, first, w.focus);
            for (size_t i = first; i < w.frames.size(); ++i)
                if (const WalkFrame& g = w.frames[i]; g.passedFirst)
                    known_.push_back(KnownNone{g.kidTable, g.node->arg(0), 0, g.pure});
            truncate(w, first);
            w.focus = node;
            w.focusTable = f.table;
            w.focusLevel = f.level;
        }
    }
    recording_ = true;
    Step s;
    for (;;) {
        chain_.clear();
        passedKid_ = false;
        const long before = counted(), hitsBefore = hits_;
        s = ask(w.focusTable, w.focus);
        // A kid whose search counted steps stands for them at its pass only.
        std::erase_if(known_, [](const KnownNone& k) { return k.counted != 0; });
        if (s || w.frames.empty()) break;
        // No step below the frame: its node's table goes on after its pass.
        const WalkFrame f = w.frames.back();
        popFrame(w);
        known_.push_back(KnownNone{f.kidTable, w.focus, counted() - before, hits_ == hitsBefore});
        if (f.passedFirst) known_.push_back(KnownNone{f.kidTable, f.node->arg(0), 0, f.pure});
        if (f.kid >= 0) w.focus = withKid(f.node, f.kid, w.focus);
        w.focusTable = f.table;
        w.focusLevel = f.level;
    }
    recording_ = false;
    known_.clear();
    if (s) extend(w, s);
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
    if (w.frames.empty()) return s;
    return Step{w.focus, Table::Proof, w.frames[0].rule, s.redexTable, s.redexRule};
}

} // namespace kora
