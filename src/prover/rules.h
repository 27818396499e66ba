#pragma once
// Internals shared by the prover's rule tables: the Engine that owns the memo
// tables, the step budget and the guards, and small helpers to build Steps.
// A rule that passes on the step of a kid says what the rules before it read
// of the kid: see walk.h.
//
// The tables (formula_rules.cpp, relation_rules.cpp, expression_rules.cpp, the proof step in
// prove.cpp) only say patterns and results. Whenever a rule's condition needs a
// step of some table ("A => A2"), it asks the Engine, which looks the node up
// in the memo table first and counts, stops and guards in one place.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "prover/prove.h"
#include "prover/walk.h"
#include "terms/nodemap.h"
#include "terms/term.h"

namespace kora {

inline Step made(Table table, int rule, Term term) {
    return Step{term, table, rule, table, rule};
}
// A rule whose result comes from the step `inner` of a part or of another table.
inline Step via(Table table, int rule, Term term, const Step& inner) {
    return Step{term, table, rule, inner.redexTable, inner.redexRule};
}
// made and via bound to one table: each table's source names them rule and pass,
//   constexpr TableRule<Table::Formula> rule{};  ...  return rule(1, mkFalse());
template <Table table> struct TableRule {
    Step operator()(int n, Term t) const { return made(table, n, t); }
};
template <Table table> struct TablePass {
    Step operator()(int n, Term t, const Step& inner) const { return via(table, n, t, inner); }
};

// eq, ne, lt, le, gt, ge: the relational atoms.
inline bool isAtom(Term f) {
    return f->tag >= static_cast<uint8_t>(FormulaTag::Eq) &&
           f->tag <= static_cast<uint8_t>(FormulaTag::Ge);
}

class Engine;
// The rules that rewrite one kid in place, bound to one table and its engine:
//   const TableKid<Table::Expr> kid{*this};  ...  return kid(36, e, 0, s);
// is sum(a, b) with a => a2 made sum(a2, b), as pass(36, mkSum(s.term, b), s)
// would make it; a reduction keeps its place in such rules from step to step.
template <Table table> struct TableKid {
    Engine& engine;
    Step operator()(int n, Term node, int i, const Step& inner, Sight sight = Sight::Near) const;
    // The step of the same node in another table passed on.
    Step same(int n, Term node, const Step& inner, Sight sight = Sight::Near) const;
};

class Engine {
  public:
    explicit Engine(ProverOptions opts);

    // The operations the tables call, memoised per node.
    Step formulaStep(Term f);
    Step relationStep(Term f);
    Step exprStep(Term e);
    bool stepsToTrue(Term f);
    bool impStepsToTrue(Term a, Term b); // stepsToTrue(imp(a, b)), without building the node
    Step proveCondition(Term f);
    Term simplifyFixpoint(Term f);
    Term simplifyExprFixpoint(Term e);
    // rewriteFirstInList, with the element's step for the record of the rule.
    Step firstInList(Term list);

    // One proof step of the reduction loop: counted against the budget, and no
    // result once the budget has run out or the interrupt has fired.
    Step proofStep(Term f);

    // The walk of a reduction (walk.h; its members are in walk.cpp).
    // One proof step of the reduction loop on the formula the walk describes,
    // the same step and the same count as proofStep on that formula. The walk
    // then holds the rewritten redex in focus.
    Step walkStep(Walk& w);
    // The formula a walk describes, with `focus` below its frames.
    static Term walkFormula(const Walk& w, Term focus);
    static void startWalk(Walk& w, Term f);
    // The walk w on f, the formula it describes made again after a release of
    // the arena: its frames hold f's nodes, up to the first whose rules before
    // its pass must be taken again, where the next search starts. The first
    // kids the frames passed over are remembered to have no step, as the
    // memo tables would after asking them twice: the search from the root
    // asks them again and counts no step (their search found no answer in
    // the tables).
    void rebind(Walk& w, Term f);
    void rememberNone(Table table, Term t);
    bool resumes() const { return opts_.resume; }

    void startCondition();
    // Before a computation asked from outside: drops the memo tables when term
    // nodes have been released since they were made, and takes the stack
    // floor of the thread it runs on.
    void enter();
    void setInterrupt(std::function<bool()> poll) { interrupt_ = std::move(poll); }
    bool stopped() const { return stop_ != Stop::None; }
    Stop stopReason() const { return stop_; }
    long steps() const { return steps_; }
    long stepCalls() const { return calls_; }

  private:
    // The rule tables, one per source file.
    Step formulaTable(Term f);                // formula_rules.cpp: the formula rules
    bool stepsToTrueCases(Term f);            // formula_rules.cpp: the five cases of stepsToTrue
    bool impStepsToTrueCases(Term a, Term b); // formula_rules.cpp: its case of imp(a, b)
    Step relationTable(Term f);               // relation_rules.cpp: the relational-atom rules
    Step exprTable(Term e);                   // expression_rules.cpp: the expression rules
    Step proofTable(Term f);                  // prove.cpp: the rules of one proof step

    // May one more counted step be taken? Sets stopped() when not.
    bool mayStep();
    // Is the thread's stack nearly used up? Then the computation stops as if the
    // budget had run out, instead of overflowing.
    bool stackLow();
    void forgetReleased();
    const char* floor_ = nullptr; // see stackLow
    bool memo() const { return opts_.memo && !stopped(); }
    // The walk's search: the step of the formula it describes, found as the
    // search from the root would find it.
    Step walkSearch(Walk& w);
    // The first frame from the top whose rules before its pass may come out
    // differently since the last step (frames.size() when none).
    size_t firstChanged(Walk& w);
    // The frames from `from` to `first`, which see only the roots of their
    // kids, are passed over by the search that starts at `first`. The search
    // from the root asks their nodes (made again with the kid the last step
    // left), marking them as asked: the search starts instead at the first
    // that was asked before. The new first frame.
    size_t passOver(Walk& w, size_t from, size_t first);
    uint8_t markOf(Table table, Term t);
    std::vector<Term> passed_;
    // Appends the passes the last ask went through (chain_) below the focus
    // and moves the focus to its redex, rewritten into `s`'s redex.
    void extend(Walk& w, const Step& s);
    static void popFrame(Walk& w);
    static void truncate(Walk& w, size_t level);
    // The terms that the rules of frame i and of its parent compare the
    // frame's kid with, and that the kid may become equal to: fn(q) for each.
    template <class Fn> static void forEachCompared(const Walk& w, size_t i, Fn fn);
    // Adds the targets of frame i, whose kid is what the formula holds now.
    static void watch(Walk& w, size_t i);
    // What the frames [from..] and `focus` make.
    static Term rebuild(const Walk& w, size_t from, Term focus);
    // The step of t in `table`, as the tables ask it.
    Step ask(Table table, Term t);

    // The passes a search goes through on its way down to its redex, recorded
    // while a walk searches. Every question asked of a node (the memo wrappers)
    // opens an ask and closes it with its answer; a rule that passes the step
    // of a kid on (kid, same) links the kid's chain to its node. An answer that
    // came otherwise drops what was recorded inside it.
    struct Link {
        Term node;
        Table table, kidTable;
        uint8_t rule;
        int8_t kid;
        Sight sight;
        bool loud; // the rules before this pass counted steps or stopped
        bool pure; // and found no answer in the memo tables either
    };
    // Kept on the stack of the ask, the innermost open one at open_.
    struct OpenAsk {
        size_t chain;
        long steps;
        long hits;
        Stop stop;
        const OpenAsk* outer;
    };
    struct ClosedAsk {
        Table table = Table::None;
        size_t chain = 0; // where its chain begins in chain_
        long steps = 0;   // at its start
        Stop stop = Stop::None;
        long hits = 0;
    };
    // Answers found in the memo tables (or known as below) for steps and
    // fixpoints: a search that found none computed everything, and computes
    // it again the same once the tables are dropped.
    long hits_ = 0;
    bool recording_ = false;
    std::vector<Link> chain_; // innermost first
    const OpenAsk* open_ = nullptr;
    ClosedAsk last_;
    bool passedKid_ = false;
    // Questions known to have no answer, answered so when asked: a popped
    // frame's kid, asked again by its node's table (the search from the root
    // asks it once, there), and the first kids that the frames a search takes
    // again passed over. Each answer stands for the steps its search counted:
    // they are added to counted(), so that the rules around see them as the
    // search from the root would (a first kid passed over counted none).
    struct KnownNone {
        Table table;
        Term node;
        long counted;
        bool pure; // its search found no answer in the memo tables
    };
    std::vector<KnownNone> known_;
    long standIns_ = 0;
    long counted() const { return steps_ + standIns_ + (stop_ != Stop::None); }
    bool knownToHaveNone(Table table, Term t) {
        for (size_t i = 0; i < known_.size(); ++i)
            if (known_[i].node == t && known_[i].table == table) {
                standIns_ += known_[i].counted;
                if (!known_[i].pure) ++hits_;
                known_[i] = known_.back();
                known_.pop_back();
                return true;
            }
        return false;
    }
    void openAsk(OpenAsk& a) {
        if (!recording_) return;
        a = OpenAsk{chain_.size(), counted(), hits_, stop_, open_};
        open_ = &a;
    }
    void closeAsk(const OpenAsk& a, Table table, const Step& s) {
        if (!recording_) return;
        open_ = a.outer;
        if (!(passedKid_ && s) && chain_.size() != a.chain) chain_.resize(a.chain);
        passedKid_ = false;
        last_ = ClosedAsk{table, a.chain, a.steps, a.stop, a.hits};
    }

  public:
    // A rule that passes on the step s of kid i of `node`: the node with that
    // kid rewritten. Its result, like pass's, names the innermost rule.
    Step kid(Table table, int rule, Term node, int i, const Step& s, Sight sight);
    // A rule that passes on the step s of the same node in another table.
    Step same(Table table, int rule, Term node, const Step& s, Sight sight);

  private:
    // The rules of a Step, packed for the memo tables beside its term.
    struct Rules {
        uint8_t table = 0, rule = 0, redexTable = 0, redexRule = 0;
    };
    static Rules rulesOf(const Step& s);
    static Step stepOf(Term term, Rules r);

    // Everything remembered about one node sits in one entry, so that the
    // questions asked about the same node cost one look-up between them.
    enum Known : uint8_t { kStep = 1, kProve = 2, kFix = 4 };
    // The terms first and the small fields after them, with no padding between.
    struct FormulaEntry {
        Term step = nullptr; // of an atom: its relation step
        Term prove = nullptr;
        Term fix = nullptr;
        Rules stepRules, proveRules;
        uint8_t known = 0;
    };
    struct ExprEntry {
        Term step = nullptr;
        Term fix = nullptr;
        Rules stepRules;
        uint8_t known = 0;
    };
    // Is this node worth a memo entry? A shallow node is decided by a few tests,
    // faster than a look-up. A deep one is remembered from the second time it
    // is asked about: most nodes are asked once (those a step has just built on
    // the way to its redex), and a look-up that always fails costs more than
    // the rules. Fixpoints are always remembered.
    static bool shallow(Term t) { return t->depth <= 3; }
    // The questions asked of a node, counted apart: the proof step asks every
    // formula it falls back on for its formula step once more (rule 6), and
    // that second, different question says nothing about the node coming back.
    enum class Question : uint8_t { Step = 0, Prove = 1, Implies = 2 };
    // Called before computing a result for t: true when the same question was
    // asked about t before (its entry, if any, is then looked up and a new
    // result stored).
    bool askedBefore(Term t, Question q);
    // Where an entry keeps the answer to one question.
    template <class Entry> struct Answer {
        Term Entry::*term;
        Rules Entry::*rules;
        uint8_t bit;
    };
    static constexpr Answer<FormulaEntry> kFormulaStep{&FormulaEntry::step,
                                                       &FormulaEntry::stepRules, kStep};
    static constexpr Answer<FormulaEntry> kProveStep{&FormulaEntry::prove,
                                                     &FormulaEntry::proveRules, kProve};
    static constexpr Answer<ExprEntry> kExprStep{&ExprEntry::step, &ExprEntry::stepRules, kStep};
    template <class Entry>
    Step remembered(NodeMap<Entry>& map, Term t, Question q, Answer<Entry> answer, Table asked,
                    Step (Engine::*table)(Term));

    ProverOptions opts_;
    std::function<bool()> interrupt_;
    Stop stop_ = Stop::None;
    long steps_ = 0;
    long calls_ = 0;
    uint64_t epoch_;

    NodeMap<FormulaEntry> formulas_;
    NodeMap<ExprEntry> exprs_;
    NodeTable<NodePair, bool> impTrue_; // stepsToTrue(imp(a, b)) by (a, b)
    // The pair last asked about, per slot, for impTrue_ as the marks on the
    // nodes are for the node tables: a pair is remembered from its second
    // question. A pair pushed out by another is asked once more first.
    struct SeenPair {
        Term a = nullptr, b = nullptr;
    };
    static constexpr size_t kSeenPairs = 4096;
    struct FreeSeenPairs {
        void operator()(SeenPair* p) const { std::free(p); }
    };
    // Made on first use by calloc, whose fresh pages stay untouched until a
    // pair lands on them: a short run does not clear the whole table.
    std::unique_ptr<SeenPair[], FreeSeenPairs> seenPairs_;
    bool pairAskedBefore(Term a, Term b);

    // stepsToTrue(imp(a, b)) asks, of every X in a's tree of conjunctions (a,
    // and the kids of each conjunction in it) and every Y in b's tree of
    // disjunctions, whether one rule on imp(X, Y) alone gives true: X false, Y
    // true, Y = X, X = lt(p, q) and Y = le(p, q), X = gt(p, q) and Y = ge(p,
    // q), or X a chain of le ending in Y (rules 33, 34). A long hypothesis in
    // normal form is a spine, con(x1, con(x2, ... con(xm, y))) with no
    // conjunction for an x: its index keeps, per Y that some X answers, the
    // lowest place on the spine of such an X, so that a question about any
    // conjunction on the spine costs one look-up per Y instead of a walk
    // down the rest of it. A spine grows at its top as the conjunctions above
    // it are asked about; a conjunction below it not in that form is its tail,
    // asked as usual.
    struct Deepest {
        long at = LONG_MIN; // none
    };
    struct Spine {
        NodeMap<Deepest> same;               // Y = X: the deepest place of X
        NodeTable<NodePair, Deepest> le, ge; // Y = le(p, q), ge(p, q) answered
        Deepest falseAt;                     // the deepest false X
        Term tail = nullptr;                 // the conjunction the spine ends in, not indexed
        long tailAt = 0, top = 0;
    };
    struct SpinePlace {
        uint32_t spine;
        long at; // places grow downwards; the top's may be negative
    };
    std::deque<Spine> spines_;
    NodeMap<SpinePlace> spineOf_;
    // The index place of conjunction a, when a is worth one: asked about
    // before (or just above an indexed spine's top) and deep.
    bool spinePlace(Term a, SpinePlace& place);
    bool spineImplies(const SpinePlace& place, Term b);
    static void indexConjunct(Spine& s, Term x, long at);
    static void indexSpineNode(Spine& s, Term node, long at);

    // The start terms of the formula fixpoints running now: a fixpoint asked
    // again for a term it is still working on would recurse for ever.
    std::vector<Term> running_;
    std::deque<NodeMap<bool>> reached_; // the terms reached, one set per nesting level, reused
    size_t depth_ = 0;
};

template <Table table>
Step TableKid<table>::operator()(int n, Term node, int i, const Step& inner, Sight sight) const {
    return engine.kid(table, n, node, i, inner, sight);
}
template <Table table>
Step TableKid<table>::same(int n, Term node, const Step& inner, Sight sight) const {
    return engine.same(table, n, node, inner, sight);
}

// 16-bit two's complement arithmetic of the expression rules.
int16_t wrap16(int32_t v);

} // namespace kora
