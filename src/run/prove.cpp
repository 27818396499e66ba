#include "run/prove.h"

#include <string>
#include <unordered_set>

#include "frontend/parsex.h"
#include "run/log.h"
#include "terms/bigstack.h"
#include "vcgen/hoare.h"

namespace kora {

namespace {

constexpr int kStopKey = 79; // "O", also the second code of End

const char kRule[] = "\n=====================================\n";

// Runs fn on a large stack, or on this one when no such thread can be made.
void onBigStack(const std::function<void()>& fn) {
    if (!runWithStack(fn)) fn();
}

// The prover's nested fixpoints poll the keyboard as the reduction loop does:
// "O" (or the second code of End) stops, any other waiting key is swallowed.
// The loop polls once before each proof step itself, so the prover's own check
// at the start of that step does not poll again.
class KeyInterrupt {
  public:
    KeyInterrupt(RunHost& host, Prover& prover) : prover_(prover) {
        prover_.setInterrupt([this, &host] {
            if (skipNext_) {
                skipNext_ = false;
                return pressed_;
            }
            if (host.pollKey() == kStopKey) pressed_ = true;
            return pressed_;
        });
    }
    ~KeyInterrupt() {
        prover_.setInterrupt([] { return false; });
    }
    KeyInterrupt(const KeyInterrupt&) = delete;
    KeyInterrupt& operator=(const KeyInterrupt&) = delete;
    bool pressed() const { return pressed_; }
    void reset() { pressed_ = skipNext_ = false; }
    // The loop has just polled: the next check is the one before the proof step.
    void polled() { skipNext_ = true; }

  private:
    Prover& prover_;
    bool pressed_ = false;
    bool skipNext_ = false;
};

// Why the prover stopped in the middle of a condition.
StopReason stoppedBy(const KeyInterrupt* keys) {
    return keys && keys->pressed() ? StopReason::Key : StopReason::Budget;
}

ReduceResult reduce(T f, RunHost& host, Prover& prover, KeyInterrupt* keys) {
    if (keys) keys->reset();
    prover.startCondition();
    ReduceResult r;
    // Every formula this reduction has reached: a step back to one of them
    // would repeat the same cycle for ever.
    std::unordered_set<T> reached{f};
    for (;;) {
        if (host.pollKey() == kStopKey) {
            r.stop = StopReason::Key;
            break;
        }
        if (prover.stopped() && !f->is(F::True)) {
            r.stop = stoppedBy(keys);
            break;
        }
        if (keys) keys->polled();
        Step g = prover.proveCondition(f);
        if (!g) {
            if (prover.stopped() && !f->is(F::True)) r.stop = stoppedBy(keys);
            break;
        }
        if (!reached.insert(g.term).second) {
            r.stop = StopReason::Cycle;
            break;
        }
        ++r.proofSteps;
        f = g.term;
        if (host.trace()) {
            logWrite(host, "---- reduces to ----- \n");
            logFormula(host, f);
            host.writeScreenOnly("\n");
            host.readChar();
        }
    }
    r.formula = f;
    r.steps = prover.steps();
    return r;
}

void reportResult(RunHost& host, T r) {
    if (r->is(F::True)) {
        logWrite(host, "\n=========  Proof succeeded  =========\n");
        logWrite(host, "=====================================\n");
    } else {
        logWrite(host, "\n--------- Remains to prove  ---------\n");
        logFormula(host, r);
        logAxiom(host, r);
        logWrite(host, kRule);
    }
}

ConditionResult showCondition(RunHost& host, Prover& prover, KeyInterrupt& keys, T f, int n) {
    logWrite(host, kRule);
    logWrite(host, "=== Verification Condition No.: ");
    logWrite(host, std::to_string(n));
    logWrite(host, " ===\n\n");
    logFormula(host, f);
    host.writeScreenOnly("\n");
    ConditionResult c;
    c.number = n;
    c.condition = f;
    c.reduced = reduce(f, host, prover, &keys);
    if (c.reduced.stop == StopReason::Budget) host.budgetExhausted(n, c.reduced.steps);
    reportResult(host, c.reduced.formula);
    return c;
}

void proveAll(RunHost& host, Prover& prover, T conditions, RunResult& out) {
    KeyInterrupt keys(host, prover);
    int n = 1;
    for (T l = conditions; l->isCons(); l = l->tail(), ++n) {
        out.reports.push_back(showCondition(host, prover, keys, l->head(), n));
        if (!host.awaitOutputKey()) {
            out.status = RunStatus::Ended;
            return;
        }
        host.clearWindow();
    }
    logWrite(host, "\n\n\n\n\n\n\n\n\n");
    host.writeScreenOnly("                   F I N I S H E D \n");
    out.status = RunStatus::Finished;
}

void runProgram(T prog, RunHost& host, Prover& prover, RunResult& out) {
    host.writeScreenOnly("Generating verification conditions...");
    T conditions = generateConditions(prog->arg(0), prog->arg(1), prog->arg(2), host.messages());
    if (!conditions) {
        out.status = RunStatus::NotGenerated;
        return;
    }
    host.writeScreenOnly("\nO.K.\n");
    proveAll(host, prover, conditions, out);
}

} // namespace

bool ConditionResult::proved() const {
    return reduced.formula && reduced.formula->is(F::True);
}

bool RunResult::allProved() const {
    if (status != RunStatus::Finished) return false;
    for (const ConditionResult& c : reports)
        if (!c.proved()) return false;
    return true;
}

ReduceResult reduceCondition(T f, RunHost& host, Prover& prover) {
    return reduce(f, host, prover, nullptr);
}

RunResult proveProgram(T prog, RunHost& host, Prover& prover) {
    RunResult out;
    onBigStack([&] { runProgram(prog, host, prover, out); });
    return out;
}

RunResult proveText(std::string_view text, RunHost& host, Prover& prover) {
    RunResult out;
    onBigStack([&] {
        if (T prog = parseProgramText(text, host.messages())) runProgram(prog, host, prover, out);
    });
    return out;
}

RunResult proveFile(const std::string& fileName, RunHost& host, Prover& prover) {
    RunResult out;
    onBigStack([&] {
        ParseFileResult parsed = parseProgram(fileName, host.messages());
        if (!parsed.readable) out.readError = parsed.error;
        if (parsed.prog) runProgram(parsed.prog, host, prover, out);
    });
    return out;
}

void BatchHost::budgetExhausted(int number, long steps) {
    console_.write("kora: condition " + std::to_string(number) + ": stopped after " +
                   std::to_string(steps) +
                   " proof steps (--max-steps); the formula reached is reported as the "
                   "remainder\n");
}

} // namespace kora
