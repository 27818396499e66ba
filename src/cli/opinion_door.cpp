// The plugin's side of the second opinion on screen (see solver_door.h): the
// conditions of a program text reduced and asked in the plugin's own copy of
// the pipeline, so the solver's thread never makes terms in the program's.

#include <atomic>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>
#include <string>
#include <string_view>

#include "cli/solver_door.h"
#include "frontend/parser.h"
#include "run/prove.h"
#include "smt/blame.h"
#include "smt/explain.h"
#include "smt/pool.h"
#include "terms/bigstack.h"
#include "terms/sink.h"
#include "terms/term.h"

namespace kora::cli {

namespace {

// "m > y (line 6) fails": the first failing conjunct, when the blame has one.
std::string failingText(const smt::ConditionOpinion& c) {
    if (!c.blame || c.blame->failing.empty()) return {};
    const smt::FailingPart& f = c.blame->failing.front();
    return " - " + f.text + " (line " + std::to_string(f.line) + ") fails";
}

std::string valuesText(const smt::Opinion& o) {
    return o.counterexample.empty() ? std::string("for any values") : "when " + o.counterexample;
}

// The run of the program that fails, on a line of its own, when one was found.
std::string runLine(const smt::ConditionOpinion& c) {
    if (!c.blame || !c.blame->run) return {};
    return "\n  " + smt::describeRun(*c.blame->run);
}

// The lines under a condition's result: the verdict in words, the values that
// make it fail, and the failing run of the program when there is one.
std::string screenOpinion(const smt::ConditionOpinion& c) {
    const smt::Opinion& o = c.opinion;
    std::string line = "Second opinion: ";
    switch (o.verdict) {
    case smt::Verdict::Proved: return line + "valid, as the rules say";
    case smt::Verdict::Valid: return line + "valid, beyond the rules";
    case smt::Verdict::Overflow:
        return line + "overflow: " + (o.note.empty() ? "a result wraps" : o.note) + " " +
               valuesText(o) + runLine(c);
    case smt::Verdict::False:
        return line + "false" + (c.proved ? " (the rules proved it)" : "") + ": " + valuesText(o) +
               failingText(c) + runLine(c);
    case smt::Verdict::Unknown: return line + "unknown: " + o.reason;
    }
    return line;
}

// The conditions asked on the solver's threads from the moment they are
// generated, while they are reduced as the screen reduces them; each told in
// its order as soon as it and the ones before it are known. False when there
// are none.
bool opinionsInOrder(std::string_view text, unsigned timeoutMs, KoraOpinionEmit emit,
                     void* context) {
    NullSink quiet;
    std::vector<Term> conditions;
    if (Term list = programConditions(text, quiet).conditions) conditions = listItems(list);
    std::atomic<bool> ended{false};
    smt::Z3Oracle z3(timeoutMs, &ended);
    smt::OpinionPool pool(conditions, z3, 0);
    BatchHost host(quiet, quiet, false);
    smt::ExplainOptions defaults;
    ProverOptions popts;
    popts.maxSteps = defaults.maxSteps;
    Prover prover(popts);
    RunResult result = proveText(text, host, prover);
    if (result.status != RunStatus::Finished || result.reports.empty()) return false;
    Term prog = parseProgramText(text, quiet);
    std::optional<smt::ProgramRuns> runs;
    if (prog) runs.emplace(prog, text, result.where);
    for (size_t i = 0; i < result.reports.size(); ++i) {
        const ConditionResult& r = result.reports[i];
        smt::ConditionOpinion c;
        if (size_t(r.number - 1) < result.origins.size()) c.origin = result.origins[r.number - 1];
        c.number = r.number;
        c.condition = r.condition;
        c.proved = r.proved();
        c.opinion = smt::withRules(pool.answer(i, c.condition).opinion, c.proved);
        if (c.opinion.placeholder) c.opinion.reason = smt::placeholderReason();
        bool fails =
            c.opinion.verdict == smt::Verdict::False || c.opinion.verdict == smt::Verdict::Overflow;
        if (fails && runs) c.blame = smt::blameCondition(*runs, c.condition, c.origin, c.opinion);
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
                                  KoraOpinionEmit emit, void* context) {
    using namespace kora;
    const TermMark mark = markTerms();
    int rc = 2;
    try {
        // Deep terms need the large stack, as every command gives them.
        runWithStack([&] {
            rc = cli::opinionsInOrder(std::string_view(text, length), timeoutMs, emit, context) ? 0
                                                                                                : 1;
        });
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
