#include "run/prove.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/parser.h"
#include "prover/display.h"
#include "prover/rule_names.h"
#include "run/log.h"
#include "terms/bigstack.h"
#include "terms/keep.h"
#include "vcgen/hoare.h"

namespace kora {

namespace {

constexpr int kStopKey = 79; // "O", also the second code of End

const char kRule[] = "\n=====================================\n";

// Runs fn on a large stack, or on this one when no such thread can be made.
void onBigStack(const std::function<void()>& fn) {
    if (!runWithStack(fn)) fn();
}

// At least this many proof steps lie between two releases of dead terms.
constexpr size_t kMinWindow = 16;

// Whether the terms made since the arena held `since` nodes are worth releasing:
// more than the options allow, and more than `factor` times the nodes that
// survive (a release rehashes those, so its cost stays in proportion to the
// work done).
bool worthReleasing(const RunOptions& opts, size_t since, size_t factor = 1) {
    size_t made = termCount() - since;
    return opts.releaseBytes && made * sizeof(TermNode) > opts.releaseBytes &&
           made > factor * since;
}

// The prover of a run: the caller's own, or one the run makes. A prover's
// tables are keyed by nodes; either drops them by itself at its next call
// after a release.
class ProverSlot {
  public:
    explicit ProverSlot(Prover& borrowed) : borrowed_(&borrowed) {}
    explicit ProverSlot(const RunOptions& opts) {
        ProverOptions mine;
        mine.memo = opts.memo;
        mine.maxSteps = 0; // the run counts the budget itself
        own_.emplace(mine);
    }
    Prover& get() { return borrowed_ ? *borrowed_ : *own_; }

  private:
    Prover* borrowed_ = nullptr;
    std::optional<Prover> own_;
};

// The memory the process holds now (its resident set), 0 where it is not known.
size_t residentBytes() {
    size_t bytes = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long size = 0, resident = 0;
        if (std::fscanf(f, "%lu %lu", &size, &resident) == 2)
            bytes = resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
        std::fclose(f);
    }
    return bytes;
}

// The prover's check before every step, proof steps and nested fixpoint steps
// alike: it stops on the budget of the condition and on "O" (or the second code
// of End); any other waiting key is swallowed. The loop polls the keyboard once
// before each proof step itself, so the prover's own check at the start of that
// step does not poll again.
class StepGuard {
  public:
    StepGuard(RunHost& host, Prover& prover, long budget, size_t maxResident)
        : host_(host), prover_(prover), budget_(budget), maxResident_(maxResident) {
        prover.setInterrupt([this] {
            if (budget_ > 0 && prover_.steps() >= budget_) {
                overBudget_ = true;
                return true;
            }
            // The resident size is read from the system every few thousand
            // checks: a step costs far less than the read.
            if (maxResident_ && ++checks_ % kMemoryCheckEvery == 0 &&
                residentBytes() > maxResident_)
                overMemory_ = true;
            if (overMemory_) return true;
            if (skipNext_) {
                skipNext_ = false;
                return pressed_;
            }
            if (host_.pollKey() == kStopKey) pressed_ = true;
            return pressed_;
        });
    }
    ~StepGuard() {
        prover_.setInterrupt([] { return false; });
    }
    StepGuard(const StepGuard&) = delete;
    StepGuard& operator=(const StepGuard&) = delete;

    // The loop has just polled: the next check is the one before the proof step.
    void polled() { skipNext_ = true; }
    // Why the prover stopped: through this guard, the run's budget or a key;
    // or by itself, its own budget or its guard.
    StopReason reason() const {
        switch (prover_.stopReason()) {
        case Stop::Interrupt:
            return overMemory_   ? StopReason::Memory
                   : overBudget_ ? StopReason::Budget
                                 : StopReason::Key;
        case Stop::Budget: return StopReason::Budget;
        default: return StopReason::Guard;
        }
    }

  private:
    RunHost& host_;
    Prover& prover_;
    static constexpr unsigned long kMemoryCheckEvery = 4096;
    long budget_;
    size_t maxResident_;
    unsigned long checks_ = 0;
    bool pressed_ = false, skipNext_ = false, overBudget_ = false, overMemory_ = false;
};

// The first step at which a reduction reached each key: open addressing in
// one array, 16 bytes a key, grown by doubling from a small start (a short
// reduction touches one page of it; a long one makes no node per step).
class StepsByKey {
  public:
    // The steps recorded for `key`, and whether they were recorded just now
    // (as `steps`) because the key was new.
    std::pair<long, bool> emplace(uint64_t key, long steps) {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        const size_t mask = slots_.size() - 1;
        for (size_t i = spread(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.steps < 0) {
                s = Slot{key, steps};
                ++count_;
                return {steps, true};
            }
            if (s.key == key) return {s.steps, false};
        }
    }

  private:
    struct Slot {
        uint64_t key = 0;
        long steps = -1; // -1: empty
    };
    // The keys follow the formula linearly from step to step: their low bits
    // are mixed before they pick a slot.
    static size_t spread(uint64_t k) {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33;
        return static_cast<size_t>(k);
    }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        count_ = 0;
        for (const Slot& s : old)
            if (s.steps >= 0) emplace(s.key, s.steps);
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// Every formula a reduction has reached, by its key: a formula with the key
// of one reached before is compared with it after taking the same proof steps
// again from the first (a proof step is a function of its formula alone, and
// these steps were taken once already). Equal keys of different formulas are
// as rare as a 61-bit hash's collisions.
class ReachedFormulas {
  public:
    ReachedFormulas(Term first, uint64_t key) : first_(first) { index_.emplace(key, 0); }
    // Whether g, the formula after `steps` proof steps, was reached before;
    // remembered as reached otherwise.
    bool seen(uint64_t key, long steps, const std::function<Term()>& g, bool memo) {
        auto [first, added] = index_.emplace(key, steps);
        return !added && replay(first, g(), memo);
    }

  private:
    bool replay(long steps, Term g, bool memo) const {
        ProverOptions replay;
        replay.memo = memo;
        replay.maxSteps = 0;
        Prover again(replay);
        // The formulas between are dead at once: released as they pile up.
        const TermMark mark = markTerms();
        Term h = first_;
        for (long i = 0; i < steps && h; ++i) {
            Step next = again.proveCondition(h);
            h = next.term; // none cannot happen: these steps were taken before
            if (h && termCount() - mark.nodes > kReplayNodes) h = keepOnly(h, mark);
        }
        return h == g;
    }
    static constexpr size_t kReplayNodes = size_t(1) << 18;
    Term first_;
    StepsByKey index_;
};

// Whether a step rewrote a formula (or an expression): what differs at the
// first node, from the top, where the two terms part in more than one kid.
bool rewroteFormula(Term before, Term after) {
    while (before->sort == after->sort && before->tag == after->tag && before->sym == after->sym &&
           before->num == after->num) {
        int differing = -1, count = 0;
        for (int k = 0; k < before->arity; ++k)
            if (before->arg(k) != after->arg(k)) {
                differing = k;
                ++count;
            }
        if (count != 1) break;
        before = before->arg(differing);
        after = after->arg(differing);
    }
    return before->sort != Sort::Expr;
}

// The text of f in the report's layout, as the report shows it.
std::string shownText(Term f, size_t maxText) {
    StringSink s;
    showFormulaWithin(s, 0, f, maxText, "formula");
    return s.text();
}

// "\n  [relation rule 20: lt(a, diff(b, c)) -> lt(sum(a, c), b)]\n": the rule
// that rewrote the step's redex, after the step's formula. Whether anything
// visible changes is judged on the texts as shown, cut after `maxText`.
std::string ruleLine(const Step& step, Term before, Term after, size_t maxText) {
    std::string line = "\n  [";
    if (auto name = ruleName(step.redexTable, step.redexRule, rewroteFormula(before, after))) {
        line += std::string(name->table) + " rule " + std::to_string(name->number) + ": ";
        line += ruleSchema(name->text);
    } else {
        line += "rule " + std::to_string(step.redexRule);
    }
    if (shownText(before, maxText) == shownText(after, maxText))
        line += "; nothing visible changes";
    return line + "]\n";
}

ReduceResult reduce(Term f, RunHost& host, ProverSlot& slot, const RunOptions& opts) {
    const bool mayRelease = opts.releaseBytes != 0;
    Prover& prover = slot.get();
    StepGuard guard(host, prover, opts.maxSteps, opts.maxResidentBytes);
    prover.startCondition();
    const TermMark base = markTerms();
    size_t windowStart = termCount();
    size_t windowSteps = 0;
    ReduceResult r;
    Reduction reduction(prover, f);
    // A step back to a formula this reduction has reached would repeat the
    // same cycle for ever.
    ReachedFormulas reached(f, reduction.key());
    for (;;) {
        if (host.pollKey() == kStopKey) {
            r.stop = StopReason::Key;
            break;
        }
        if (prover.stopped() && !reduction.formula()->is(FormulaTag::True)) {
            r.stop = guard.reason();
            break;
        }
        guard.polled();
        Step g = reduction.step();
        if (!g) {
            if (prover.stopped() && !reduction.formula()->is(FormulaTag::True))
                r.stop = guard.reason();
            break;
        }
        if (reached.seen(
                reduction.key(), r.proofSteps + 1, [&] { return reduction.formula(); },
                opts.memo)) {
            r.stop = StopReason::Cycle;
            r.formula = reduction.previous();
            r.steps = prover.steps();
            return r;
        }
        ++r.proofSteps;
        ++windowSteps;
        if (host.trace()) {
            Term previous = reduction.previous();
            Term now = reduction.formula();
            logWrite(host, "---- reduces to ----- \n");
            if (opts.ruleComments) logComment(host, ruleLine(g, previous, now, opts.maxText));
            logFormula(host, now, opts.maxText, "formula");
            if (opts.ruleNames)
                logWrite(host, ruleLine(g, previous, now, opts.maxText));
            else if (opts.ruleNamesOnScreen)
                host.writeScreenOnly(ruleLine(g, previous, now, opts.maxText));
            host.writeScreenOnly("\n");
            // End already taken inside the step: the loop stops without a wait.
            if (!prover.stopped()) host.readChar();
        }
        // The earlier formulas of this reduction are dead: keep the one
        // reached and release the rest (the prover's tables go with them).
        if (mayRelease && windowSteps >= kMinWindow && !prover.stopped() &&
            worthReleasing(opts, windowStart, opts.reductionReleaseFactor)) {
            Term now = keepOnly(reduction.formula(), base);
            reduction.restart(now);
            windowStart = termCount();
            windowSteps = 0;
        }
    }
    r.steps = prover.steps();
    r.formula = reduction.formula();
    return r;
}

void reportResult(RunHost& host, Term r, const RunOptions& opts) {
    if (r->is(FormulaTag::True)) {
        logWrite(host, "\n=========  Proof succeeded  =========\n");
        logWrite(host, "=====================================\n");
    } else {
        logWrite(host, "\n--------- Remains to prove  ---------\n");
        logFormula(host, r, opts.maxText, "remainder");
        logAxiom(host, r, opts.maxText);
        logWrite(host, kRule);
    }
}

ConditionResult showCondition(RunHost& host, ProverSlot& slot, const RunOptions& opts, Term f,
                              int n, int count, const RunResult& run) {
    logWrite(host, kRule);
    logWrite(host, "=== Verification Condition No.: ");
    logWrite(host, std::to_string(n));
    logWrite(host, " ===\n");
    const Origin* origin =
        size_t(n - 1) < run.origins.size() ? &run.origins[size_t(n - 1)] : nullptr;
    host.conditionHeader(n, count, origin, run.where);
    logWrite(host, "\n");
    logFormula(host, f, opts.maxText, "condition");
    host.writeScreenOnly("\n");
    ConditionResult c;
    c.number = n;
    c.condition = f;
    c.reduced = reduce(f, host, slot, opts);
    if (c.reduced.stop == StopReason::Budget || c.reduced.stop == StopReason::Guard)
        host.reductionCut(n, c.reduced.steps, c.reduced.stop);
    if (c.reduced.stop == StopReason::Key) host.stoppedByKey(n, c.reduced.steps);
    if (c.reduced.stop == StopReason::Memory)
        host.writeScreenOnly("stopped: memory limit after " + std::to_string(c.reduced.steps) +
                             " steps\n");
    reportResult(host, c.reduced.formula, opts);
    return c;
}

void proveAll(RunHost& host, ProverSlot& slot, const RunOptions& opts, Term conditions,
              RunResult& out) {
    const bool mayRelease = opts.releaseBytes != 0;
    TermMark base = markTerms();
    size_t below = 0; // the reports whose results lie below the mark
    int n = 1;
    int count = 0;
    for (Term l = conditions; l->isCons(); l = l->tail())
        ++count;
    for (Term l = conditions; l->isCons(); l = l->tail(), ++n) {
        out.reports.push_back(showCondition(host, slot, opts, l->head(), n, count, out));
        // What the reductions since the last release left behind, except their
        // results, is dead. The results made again then lie below the new
        // mark and are not copied again.
        if (mayRelease && worthReleasing(opts, base.nodes)) {
            std::vector<KeptTerm> results;
            for (size_t i = below; i < out.reports.size(); ++i)
                results.emplace_back(out.reports[i].reduced.formula, base);
            releaseTerms(base);
            for (size_t i = 0; i < results.size(); ++i)
                out.reports[below + i].reduced.formula = results[i].make();
            base = markTerms();
            below = out.reports.size();
        }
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

// The conditions of a parsed program, with its places when it was parsed here.
Term generate(Term prog, Sink& messages, const RunOptions& opts, SourceMap& where,
              std::vector<Origin>& origins) {
    GenerateOptions generation;
    generation.where = where.statements.empty() ? nullptr : &where;
    generation.origins = &origins;
    generation.maxConditions = opts.maxConditions;
    return generateConditions(prog->arg(0), prog->arg(1), prog->arg(2), messages, generation);
}

// The same, then the dead copies released: backward substitution leaves a
// copy of the postcondition per assignment.
Term generateKept(Term prog, Sink& messages, const RunOptions& opts, SourceMap& where,
                  std::vector<Origin>& origins) {
    const TermMark beforeGeneration = markTerms();
    Term conditions = generate(prog, messages, opts, where, origins);
    if (conditions && worthReleasing(opts, beforeGeneration.nodes))
        conditions = keepOnly(conditions, beforeGeneration);
    return conditions;
}

// The run after "Generating ...": the conditions reported, or none generated.
void proveGenerated(Term conditions, RunHost& host, ProverSlot& slot, const RunOptions& opts,
                    RunResult& out) {
    if (!conditions) {
        out.status = RunStatus::NotGenerated;
        return;
    }
    host.writeScreenOnly("\nO.K.\n");
    proveAll(host, slot, opts, conditions, out);
    out.stepCalls = slot.get().stepCalls();
}

void runProgram(Term prog, RunHost& host, ProverSlot& slot, const RunOptions& opts,
                RunResult& out) {
    host.writeScreenOnly("Generating verification conditions...");
    // A line from the generator (a FOR body that assigns its control variable)
    // starts on a line of its own, not after the dots.
    OwnLineSink messages(host.messages());
    proveGenerated(generateKept(prog, messages, opts, out.where, out.origins), host, slot, opts,
                   out);
}

// The three doors share one body: parse (or not), then the run, on a large stack.
template <class Parse>
RunResult runOn(ProverSlot& slot, RunHost& host, const RunOptions& opts, Parse parse) {
    RunResult out;
    onBigStack([&] {
        if (Term prog = parse(out)) runProgram(prog, host, slot, opts, out);
    });
    return out;
}

Term parseFile(const std::string& fileName, RunHost& host, RunResult& out) {
    ParseFileResult parsed = parseProgram(fileName, host.messages(), &out.where);
    if (!parsed.readable) out.readError = parsed.error;
    return parsed.prog;
}

} // namespace

bool ConditionResult::proved() const {
    return reduced.formula && reduced.formula->is(FormulaTag::True);
}

bool RunResult::allProved() const {
    if (status != RunStatus::Finished) return false;
    for (const ConditionResult& c : reports)
        if (!c.proved()) return false;
    return true;
}

ProgramConditions programConditions(std::string_view text, Sink& messages,
                                    const RunOptions& options) {
    ProgramConditions out;
    out.prog = parseProgramText(text, messages, &out.where);
    if (out.prog) out.conditions = generate(out.prog, messages, options, out.where, out.origins);
    return out;
}

ProgramConditions programConditions(std::string_view text, Sink& messages, Sink& generation,
                                    const RunOptions& options) {
    ProgramConditions out;
    out.prog = parseProgramText(text, messages, &out.where);
    if (out.prog)
        out.conditions = generateKept(out.prog, generation, options, out.where, out.origins);
    return out;
}

RunResult proveConditions(const ProgramConditions& program, RunHost& host, Prover& prover,
                          const RunOptions& options) {
    ProverSlot slot(prover);
    RunResult out;
    if (!program.prog) return out;
    out.where = program.where;
    out.origins = program.origins;
    onBigStack([&] {
        host.writeScreenOnly("Generating verification conditions...");
        proveGenerated(program.conditions, host, slot, options, out);
    });
    return out;
}

void OwnLineSink::write(std::string_view text) {
    if (!started_) to_.write("\n");
    started_ = true;
    to_.write(text);
}

RunResult proveProgram(Term prog, RunHost& host, Prover& prover, const RunOptions& options) {
    ProverSlot slot(prover);
    return runOn(slot, host, options, [&](RunResult&) { return prog; });
}

RunResult proveText(std::string_view text, RunHost& host, Prover& prover,
                    const RunOptions& options) {
    ProverSlot slot(prover);
    return runOn(slot, host, options, [&](RunResult& out) {
        return parseProgramText(text, host.messages(), &out.where);
    });
}

RunResult proveFile(const std::string& fileName, RunHost& host, Prover& prover,
                    const RunOptions& options) {
    ProverSlot slot(prover);
    return runOn(slot, host, options,
                 [&](RunResult& out) { return parseFile(fileName, host, out); });
}

RunResult proveText(std::string_view text, RunHost& host, const RunOptions& options) {
    ProverSlot slot(options);
    return runOn(slot, host, options, [&](RunResult& out) {
        return parseProgramText(text, host.messages(), &out.where);
    });
}

RunResult proveFile(const std::string& fileName, RunHost& host, const RunOptions& options) {
    ProverSlot slot(options);
    return runOn(slot, host, options,
                 [&](RunResult& out) { return parseFile(fileName, host, out); });
}

void BatchHost::reductionCut(int number, long steps, StopReason why) {
    std::string where = "kora: condition " + std::to_string(number) + ": stopped after " +
                        std::to_string(steps) + " steps";
    if (why == StopReason::Budget)
        where += " (--max-steps)";
    else
        where += " (the prover's guard: a term too deep for its stack, or a fixpoint asked "
                 "again for the term it is working on)";
    console_.write(where + "; the formula reached is reported as the remainder\n");
}

size_t defaultMemoryCeiling() {
    constexpr size_t kCeiling = size_t(1) << 30;
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return kCeiling;
    return std::min(kCeiling, static_cast<size_t>(pages) * static_cast<size_t>(page) / 4);
}

} // namespace kora
