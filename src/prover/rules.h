#pragma once
// Internals shared by the prover's rule tables: the Engine that owns the memo
// tables, the step budget and the guards, and small helpers to build Steps.
//
// The tables (formula_rules.cpp, relation_rules.cpp, expression_rules.cpp, the proof step in
// prove.cpp) only say patterns and results. Whenever a rule's condition needs a
// step of some table ("A => A2"), it asks the Engine, which looks the node up
// in the memo table first and counts, stops and guards in one place.

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "prover/prove.h"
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

    // A reduction's place in its formula: the conjunctions above the subterm
    // in focus, each with the kid the walk is in and the other kid. Taking the
    // step of a conjunction is trying its kids in turn (proof rules 3 and 4)
    // and then the conjunction itself (rule 6); the walk keeps that search
    // under way from one step to the next instead of starting it again.
    struct Frame {
        Term other;      // the kid the walk is not in
        uint64_t weight; // the linear-hash weight of the path down into the kid
        uint8_t side;    // 0: in the first kid (rule 3), 1: in the second (rule 4)
        // In the second kid: asking the first for its step again costs no
        // counted step and changes nothing, so it is not asked again.
        bool quiet;
    };
    struct Walk {
        std::vector<Frame> frames;
        std::vector<uint32_t> loud; // the frames in a second kid that are not quiet
        Term focus = nullptr;       // the subterm below the frames
        Term redex = nullptr;       // the focus before the last step
        uint64_t key = 0;           // the linear hash of the whole formula
        bool resumed = false;       // the focus is what the last step made
    };
    // One proof step of the reduction loop on the formula the walk describes,
    // the same step and the same count as proofStep on that formula. The walk
    // then holds the rewritten redex in focus.
    Step walkStep(Walk& w);
    // The formula a walk describes, with `focus` below its frames.
    static Term walkFormula(const Walk& w, Term focus);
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
    // The walk's search: the step of w.focus, going down into conjunctions;
    // the frames it leaves lead to the redex, which is w.focus.
    Step descend(Walk& w);
    Step walkSearch(Walk& w);
    Step conjunctionStep(Walk& w);
    // The walk goes into the second kid of the conjunction at `level`.
    static void enterSecond(Walk& w, size_t level, Term first, bool quiet);
    static void popFrame(Walk& w);
    // What the conjunctions of frames[from..] and `focus` make.
    static Term rebuild(const Walk& w, size_t from, Term focus);
    static uint64_t weightAt(const Walk& w, size_t level) {
        return level == 0 ? 1 : w.frames[level - 1].weight;
    }

    // The rules of a Step, packed for the memo tables beside its term.
    struct Rules {
        uint8_t table = 0, rule = 0, redexTable = 0, redexRule = 0;
    };
    static Rules rulesOf(const Step& s);
    static Step stepOf(Term term, Rules r);
    void storeProve(Term f, const Step& s);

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
    enum class Question : uint8_t { Step = 0, Prove = 1 };
    // Called before computing a result for t: true when the same question was
    // asked about t before (its entry, if any, is then looked up and a new
    // result stored).
    bool askedBefore(Term t, Question q);
    // The node's entry, if it has one and is worth one; remember tells whether
    // a result computed now is to be stored.
    FormulaEntry* formulaEntry(Term f, bool& remember, Question q);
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
    Step remembered(NodeMap<Entry>& map, Term t, Question q, Answer<Entry> answer,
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
    std::vector<SeenPair> seenPairs_;
    bool pairAskedBefore(Term a, Term b);

    // The start terms of the formula fixpoints running now: a fixpoint asked
    // again for a term it is still working on would recurse for ever.
    std::vector<Term> running_;
    std::deque<NodeMap<bool>> reached_; // the terms reached, one set per nesting level, reused
    size_t depth_ = 0;
};

// 16-bit two's complement arithmetic of the expression rules.
int16_t wrap16(int32_t v);

} // namespace kora
