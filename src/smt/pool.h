#pragma once
// The second opinions of a program's conditions, asked on threads of their own
// from the moment the conditions are generated, while the rules reduce them on
// the caller's thread.
//
// The askers only read the conditions, whose nodes were made before the rules
// started and so lie below every mark the rules take; they make no term and
// read none of the marks the prover sets on nodes. The rules may make and
// release terms meanwhile: the store hands out new nodes without moving the
// old ones. Each asker works in the Z3 context of its
// thread, and an opinion does not depend on which asker gave it.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "smt/opinion.h"
#include "terms/term.h"

namespace kora::smt {

// A thread on a large stack (kBigStack) from its start: the askers walk deep
// conditions, and a thread that only started another with such a stack would
// cost a second start and join. Joined by join() or at its end; throws
// std::system_error when the thread cannot be made.
class StackThread {
  public:
    explicit StackThread(std::function<void()> fn);
    StackThread(StackThread&& other) noexcept;
    StackThread& operator=(StackThread&&) = delete;
    ~StackThread();
    void join();

  private:
    std::unique_ptr<std::function<void()>> fn_; // none once joined or moved from
    pthread_t thread_{};
};

struct Asked {
    Opinion opinion; // as if the rules had not proved the condition (see withRules)
    double seconds = 0;
};

// The second opinion on one condition as an asker gives it, and its time.
Asked askCondition(Term condition, Oracle& oracle, Arith arith = Arith::Bits16,
                   const ProgramKinds* kinds = nullptr);

class OpinionPool {
  public:
    // A context holds some 30 MB: beyond four askers the memory they fill (and
    // the process hands back at its end) costs more time than they save.
    static constexpr unsigned kMaxAskers = 4;

    // Starts asking about `conditions` in their order, on at most `maxThreads`
    // threads (0: one per core, at most kMaxAskers), each with a context of its
    // own: the first query of a context costs the most, and the askers pay it
    // side by side.
    // The opinions are given in `arith`, the counterexamples with the names
    // the conditions leave open of the kinds `kinds` gives them (see
    // secondOpinion).
    OpinionPool(std::vector<Term> conditions, Oracle& oracle, unsigned maxThreads,
                Arith arith = Arith::Bits16, ProgramKinds kinds = {});
    // Stops and waits for the askers.
    ~OpinionPool();
    OpinionPool(const OpinionPool&) = delete;
    OpinionPool& operator=(const OpinionPool&) = delete;

    // The opinion on `condition`, the i-th the rules reported: the pool's once
    // it is known, or asked on the caller's thread when the pool was given
    // another condition there (or was stopped before asking it).
    Asked answer(size_t i, Term condition);
    // No further condition is asked; the questions being asked run to their
    // end (the oracle may cut them short).
    void stop();

  private:
    void ask();

    std::vector<Term> conditions_;
    Oracle& oracle_;
    Arith arith_;
    ProgramKinds kinds_;
    std::vector<std::unique_ptr<Asked>> answers_;
    std::vector<char> settled_; // answered, or passed over after stop()
    size_t settledCount_ = 0;
    std::atomic<size_t> next_{0};
    std::mutex m_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::vector<StackThread> threads_;
};

} // namespace kora::smt
