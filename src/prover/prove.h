#pragma once
// The prover: one proof step (proveCondition), the two fixpoints, and the rule
// tables behind them. Every step reports which table and which rule made it.
//
// A Prover lives for one command and owns the memo tables, keyed by node (terms
// are hash-consed, so every step function is pure); they die with it.

#include <cstdint>
#include <functional>
#include <memory>

#include "terms/term.h"

namespace kora {

enum class Table : uint8_t { None, Proof, Formula, Relation, Expr, Sequence };

// A rewrite: the new term and the rule that made it. No result: term == nullptr.
struct Step {
    T term = nullptr;
    Table table = Table::None;
    int rule = 0;
    explicit operator bool() const { return term != nullptr; }
};

struct ProverOptions {
    bool memo = true;       // memo tables on; results are identical either way
    long maxSteps = 100000; // per condition: proof steps plus nested fixpoint steps; 0 = no limit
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
    // The budget ran out or the interrupt fired during this condition.
    bool stopped() const;
    // Steps counted in this condition, nested ones included.
    long steps() const;

    Step proveCondition(T f);       // one proof step
    T simplifyFixpoint(T f);        // formula steps until none applies
    T simplifyExprFixpoint(T e);    // expression steps until none applies
    Step simplifyFormulaStep(T f);  // the 67 formula rules
    bool stepsToTrue(T f);          // does some single rule turn f into true?
    Step simplifyRelationStep(T f); // the 46 relational-atom rules
    Step simplifyExprStep(T e);     // the 59 expression rules
    T rewriteFirstInList(T list);   // nullptr: no element has a step

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The occurrence test and definedness conditions.
bool notOccurs(Symbol x, T e);
bool notOccursList(Symbol x, T list);
T definedness(T e); // nullptr for an update in an examined position
T definednessList(T list);

// The sequence rules.
Step lengthRule(T e);
Step prefixRule(T f);

} // namespace kora
