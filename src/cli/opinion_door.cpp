// The plugin's side of the second opinion on screen (see solver_door.h): the
// conditions of a program text reduced and asked in the plugin's own copy of
// the pipeline, so the solver's thread never makes terms in the program's.

#include <algorithm>
#include <atomic>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string>
#include <string_view>

#include "cli/solver_door.h"
#include "run/prove.h"
#include "smt/blame.h"
#include "smt/explain.h"
#include "smt/pool.h"
#include "terms/arithmetic.h"
#include "terms/bigstack.h"
#include "terms/sink.h"
#include "terms/term.h"

namespace kora::cli {

namespace {

// "; failing: m > y (line 6)": the first failing conjunct, when the blame has
// one, set off from the values by words (a dash would read as a minus).
std::string failingText(const smt::ConditionOpinion& c) {
    if (!c.blame || c.blame->failing.empty()) return {};
    const smt::FailingPart& f = c.blame->failing.front();
    return "; failing: " + f.text + " (line " + std::to_string(f.line) + ")";
}

std::string valuesText(const smt::Opinion& o) {
    return o.counterexample.empty() ? std::string("for any values") : "when " + o.counterexample;
}

// The run of the program that fails, on a line of its own, when one was found;
// else why the annotation may be too weak, as explain says it.
std::string runLine(const smt::ConditionOpinion& c) {
    if (!c.blame) return {};
    if (c.blame->run) return "\n  " + smt::describeRun(*c.blame->run);
    return c.blame->weak.empty() ? std::string() : "\n  " + c.blame->weak;
}

// The checked hints, a line each.
std::string hintLines(const smt::ConditionOpinion& c) {
    std::string out;
    for (const smt::Hint& h : c.hints)
        out += "\n  hint: " + h.text;
    return out;
}

// The lines under a condition's result: the verdict in words, the values that
// make it fail, the failing run of the program when there is one and the hints.
std::string screenOpinion(const smt::ConditionOpinion& c) {
    const smt::Opinion& o = c.opinion;
    std::string line = "Second opinion: ";
    switch (o.verdict) {
    case smt::Verdict::Proved: return line + "valid, as the rules say";
    case smt::Verdict::Valid: return line + "valid, beyond the rules";
    case smt::Verdict::Overflow:
        return line + "overflow: " + (o.note.empty() ? "a result wraps" : o.note) + " " +
               valuesText(o) + runLine(c) + hintLines(c);
    case smt::Verdict::False:
        return line + "false" + (c.proved ? " (the rules proved it)" : "") + ": " + valuesText(o) +
               failingText(c) + runLine(c) + hintLines(c);
    case smt::Verdict::Unknown: return line + "unknown: " + o.reason;
    }
    return line;
}

bool fails(const smt::ConditionOpinion& c) {
    return c.opinion.verdict == smt::Verdict::False || c.opinion.verdict == smt::Verdict::Overflow;
}

// The conditions asked on the solver's threads from the moment they are
// generated, while they are reduced as the screen reduces them; each told in
// its order as soon as it and the ones before it are known. A failing one
// waits for the others: its hints are checked against every verdict. After a
// run that was ended while it asked about condition `cut`, the conditions
// before it are not told again, and it is told as unknown for want of time
// without asking. False when there are none.
bool opinionsInOrder(std::string_view text, unsigned timeoutMs, Arithmetic arithmetic, int cut,
                     KoraOpinionEmit emit, void* context) {
    NullSink quiet;
    // Parsed and generated once: the solver, the rules, the failing runs and
    // the hints work on the same program.
    ProgramConditions program = programConditions(text, quiet, quiet, RunOptions());
    std::vector<Term> conditions;
    if (program.conditions) conditions = listItems(program.conditions);
    // The conditions up to the one cut short are not asked again.
    size_t from = 0;
    if (cut > 0) from = std::min(conditions.size(), size_t(cut));
    conditions.erase(conditions.begin(), conditions.begin() + long(from));
    std::atomic<bool> ended{false};
    smt::Z3Oracle z3(timeoutMs, &ended);
    smt::OpinionPool pool(conditions, z3, 0, smt::arithOf(arithmetic),
                          smt::programKinds(program.prog));
    BatchHost host(quiet, quiet, false);
    smt::ExplainOptions defaults;
    ProverOptions popts;
    popts.maxSteps = defaults.maxSteps;
    Prover prover(popts);
    RunResult result = proveConditions(program, host, prover);
    if (result.status != RunStatus::Finished || result.reports.empty()) return false;
    smt::ProgramRuns runs(program.prog, text, result.where, arithmetic);
    smt::ExplainRun run;
    run.program = program.prog;
    run.where = result.where;
    auto opinionOf = [&](size_t i) {
        const ConditionResult& r = result.reports[i];
        smt::ConditionOpinion c;
        if (size_t(r.number - 1) < result.origins.size()) c.origin = result.origins[r.number - 1];
        c.number = r.number;
        c.condition = r.condition;
        c.proved = r.proved();
        // Up to the one cut short: not asked again.
        if (r.number <= cut) {
            c.opinion.reason = smt::kNoAnswerInTime;
            c.opinion = smt::withRules(c.opinion, c.proved);
            return c;
        }
        c.opinion = smt::withRules(pool.answer(i - from, c.condition).opinion, c.proved);
        if (c.opinion.placeholder) c.opinion.reason = smt::placeholderReason();
        if (fails(c)) c.blame = smt::blameCondition(runs, c.condition, c.origin, c.opinion);
        return c;
    };
    bool hinted = false;
    for (size_t i = 0; i < result.reports.size(); ++i) {
        if (i == run.conditions.size()) run.conditions.push_back(opinionOf(i));
        if (result.reports[i].number < cut) continue;
        if (fails(run.conditions[i]) && !hinted) {
            hinted = true;
            while (run.conditions.size() < result.reports.size() && !ended)
                run.conditions.push_back(opinionOf(run.conditions.size()));
            smt::HintOptions hopts;
            hopts.arithmetic = arithmetic;
            hopts.timeoutMs = std::max(250u, timeoutMs / 8);
            smt::Z3Oracle quick(hopts.timeoutMs, &ended);
            smt::addHints(run, text, quick, hopts);
        }
        const smt::ConditionOpinion& c = run.conditions[i];
        long failingAt = c.blame && !c.blame->failing.empty() ? c.blame->failing.front().at : -1;
        if (emit(context, c.number, smt::verdictName(c.opinion.verdict), screenOpinion(c).c_str(),
                 failingAt)) {
            // The questions still being asked stop at once.
            ended = true;
            pool.stop();
            break;
        }
    }
    return true;
}

} // namespace

} // namespace kora::cli

extern "C" int kora_door_opinions(const char* text, unsigned long length, unsigned timeoutMs,
                                  int unbounded, KoraOpinionEmit emit, void* context) {
    return kora_door_opinions_after(text, length, timeoutMs, unbounded, 0, emit, context);
}

extern "C" int kora_door_opinions_after(const char* text, unsigned long length, unsigned timeoutMs,
                                        int unbounded, int cut, KoraOpinionEmit emit,
                                        void* context) {
    using namespace kora;
    const TermMark mark = markTerms();
    int rc = 2;
    try {
        auto ask = [&] {
            std::string_view program(text, length);
            Arithmetic arithmetic = programArithmetic(program).value_or(
                unbounded ? Arithmetic::Unbounded : Arithmetic::Bits16);
            rc = cli::opinionsInOrder(program, timeoutMs, arithmetic, cut, emit, context) ? 0 : 1;
        };
        // Deep terms need the large stack, as every command gives them; where
        // no thread can be made (the browser's worker), the caller's stack.
        if (!runWithStack(ask)) ask();
    } catch (...) {
        // Nothing may travel across the door; the screen then has no opinion.
        rc = 2;
    }
    releaseTerms(mark);
#ifdef __GLIBC__
    // The memory the solver's threads freed stays with the process until it
    // is handed back: the full-screen program goes on long after Prove.
    malloc_trim(0);
#endif
    return rc;
}
