#pragma once
// The prover: one proof step (proveCondition), the two fixpoints, and the rule
// tables behind them. Every step reports which table and which rule made it.
//
// A Prover lives for one command and owns the memo tables, keyed by node (terms
// are hash-consed, so every step function is pure); they die with it.

#include <cstdint>
#include <functional>
#include <memory>

#include "prover/budget.h"
#include "terms/term.h"

namespace kora {

enum class Table : uint8_t { None, Proof, Formula, Relation, Expr, Sequence };

// A rewrite: the new term and the rule that made it. No result: term == nullptr.
struct Step {
    Term term = nullptr;
    Table table = Table::None;
    int rule = 0;
    // The rule that rewrote the innermost redex. It is table/rule itself unless
    // that rule only passed on the step of a part (rewriting an operand) or of
    // another table (rule 66 hands atoms to the relation table, and so on).
    Table redexTable = Table::None;
    int redexRule = 0;
    explicit operator bool() const { return term != nullptr; }
};

// Why a prover stopped.
enum class Stop : uint8_t {
    None,      // it has not
    Budget,    // its own step budget ran out
    Interrupt, // the interrupt fired
    Stack,     // the thread's stack was nearly used up
    Reentry,   // a fixpoint was asked again for the term it is working on
};

struct ProverOptions {
    bool memo = true; // memo tables on; results are identical either way
    long maxSteps =
        kDefaultMaxSteps; // per condition: proof steps plus nested fixpoint steps; 0 = no limit
    // A Reduction resumes each proof step where the last one rewrote; off, it
    // searches again from the formula's root. The steps are identical either way.
    bool resume = true;
};

class Prover {
  public:
    explicit Prover(ProverOptions opts = {});
    ~Prover();
    Prover(const Prover&) = delete;
    Prover& operator=(const Prover&) = delete;

    // Start of one condition's reduction: the step budget starts afresh.
    void startCondition();
    // Polled between nested fixpoint steps (the End key); true stops them: each
    // returns the term it has reached, and stopped() becomes true.
    void setInterrupt(std::function<bool()> poll);
    // The budget ran out or the interrupt fired during this condition. The
    // prover also stops so, rather than overflow, when the thread's stack is
    // nearly used up or a fixpoint is asked again for the term it is working on.
    bool stopped() const;
    // Why it stopped during this condition (Stop::None while it has not).
    Stop stopReason() const;
    // Steps counted in this condition, nested ones included.
    long steps() const;
    // Rule-table evaluations since the Prover was made (memo hits not counted):
    // the work the memo tables save.
    long stepCalls() const;

    // One proof step, counted against the budget. No result when no step applies,
    // and also once the budget has run out or the interrupt has fired (then
    // stopped() is true). A step taken while a nested fixpoint was cut short is
    // still a sound rewrite; the caller reports the formula reached.
    Step proveCondition(Term f);
    // Steps until none applies, or until the next term is one this fixpoint has
    // already reached (it then returns the one it has), or until stopped.
    Term simplifyFixpoint(Term f);      // formula steps
    Term simplifyExprFixpoint(Term e);  // expression steps
    Step simplifyFormulaStep(Term f);   // the formula rules
    bool stepsToTrue(Term f);           // does some single rule turn f into true?
    Step simplifyRelationStep(Term f);  // the relational-atom rules
    Step simplifyExprStep(Term e);      // the expression rules
    Term rewriteFirstInList(Term list); // nullptr: no element has a step

  private:
    friend class Reduction;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The proof steps of one reduction, one formula after the other, each the
// step proveCondition would take on the formula reached, counted as it counts
// it. A step is not searched for again from the root: it resumes at the place
// of the last redex, and its formula is made only when asked for, so that a
// step costs what its redex costs rather than the formula's depth. While one
// lives, only it asks its prover for proof steps.
class Reduction {
  public:
    Reduction(Prover& prover, Term f);
    ~Reduction();
    Reduction(const Reduction&) = delete;
    Reduction& operator=(const Reduction&) = delete;

    // The next proof step; no result when none applies, or once the prover
    // has stopped. The result's term is what its redex became; formula() is
    // the formula reached.
    Step step();
    // The formula reached, and the one before the last step.
    Term formula();
    Term previous();
    // The linear hash of formula(), kept up to date at every step without
    // making the formula: equal formulas have equal keys.
    uint64_t key() const;
    // Starts again at f (after a release of the arena, the same formula made
    // again): what the reduction kept of the last formula is forgotten.
    void restart(Term f);

  private:
    struct State;
    Prover& prover_;
    std::unique_ptr<State> state_;
};

// The occurrence test and definedness conditions.
bool notOccurs(Symbol x, Term e);
bool notOccursList(Symbol x, Term list);
Term definedness(Term e); // nullptr for an update in an examined position
Term definednessList(Term list);

// The sequence rules.
Step lengthRule(Term e);
Step prefixRule(Term f);

} // namespace kora
