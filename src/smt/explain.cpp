#include "smt/explain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "checker/diagnostic.h"
#include "frontend/parser.h"
#include "prover/display.h"
#include "prover/prove.h"
#include "run/prove.h"
#include "smt/pool.h"
#include "terms/bigstack.h"
#include "terms/seqnames.h"
#include "terms/text.h"

namespace kora::smt {

namespace {

// The batch host of `kora prove` without its screen-only texts and without the
// report: only the front end's messages and the budget warnings remain.
class QuietHost : public BatchHost {
  public:
    explicit QuietHost(Sink& console) : BatchHost(drop_, console, false) {}
    void writeScreenOnly(std::string_view) override {}

  private:
    NullSink drop_;
};

// A false result from runWithStack makes fn run on the caller's own stack. Callers read what fn
// stored in their captured variables as soon as this returns.
void onBigStack(const std::function<void()>& fn) {
    if (!runWithStack(fn)) fn();
}

// What a condition that keeps the variant's placeholder comes through: the
// inner loop whose end or the assertion whose statement its hypothesis speaks of.
std::string through(std::string_view text, const Origin& o) {
    // A negative stateAt means there is no place to name, and the empty result tells the caller
    // so.
    if (o.stateAt < 0) return {};
    std::string line = std::to_string(placeOfOffset(text, o.stateAt).line);
    if (o.state == StateAt::LoopEnd) return "the inner loop at line " + line;
    if (o.state == StateAt::Before) return "the assertion before the statement at line " + line;
    return {};
}

// The time limit of a query about a changed program's condition: an eighth of
// the opinion's, at least this.
constexpr unsigned kHintTimeoutMs = 250;

// An undecided solver does not overturn a proof: Unknown still counts as valid when the rules
// proved the condition.
bool countsValid(const ConditionOpinion& c) {
    Verdict v = c.opinion.verdict;
    return v == Verdict::Proved || v == Verdict::Valid || (v == Verdict::Unknown && c.proved);
}

// Looks at the verdict alone, so a condition the rules proved still counts as false when the
// verdict is False or Overflow.
bool countsFalse(const ConditionOpinion& c) {
    return c.opinion.verdict == Verdict::False || c.opinion.verdict == Verdict::Overflow;
}

// The one-line text of f as the report shows it: cut after maxText characters,
// then a line with the whole text's length.
std::string shownText(Term f, size_t maxText, std::string_view what) {
    StringSink s;
    showFormulaWithin(s, 1, f, maxText, what);
    return s.text();
}

std::string rulesLine(const ConditionOpinion& c, size_t maxText) {
    std::string steps = " (" + std::to_string(c.steps) + (c.steps == 1 ? " step)" : " steps)");
    // A proved condition has a null remainder, so this return must come before the text of the
    // remainder is asked for.
    if (c.proved) return "  rules:   proved" + steps + "\n";
    return "  rules:   not proved" + steps + "; remains " +
           shownText(c.remainder, maxText, "remainder") + "\n";
}

// Says that the counterexample picked the values of the user's own functions.
std::string chosenText(const Opinion& o) {
    if (o.chosen.empty()) return {};
    std::string names;
    for (size_t i = 0; i < o.chosen.size(); ++i) {
        // The last name is joined by "and", earlier ones by commas: for f, g, h, i = 1 adds ", "
        // and i = 2 adds " and ", giving "f, g and h".
        if (i) names += i + 1 == o.chosen.size() ? " and " : ", ";
        names += o.chosen[i];
    }
    return "nothing but the condition fixes " + names +
           "; the counterexample chose the values it needs";
}

std::string noteLine(const std::string& note) {
    return note.empty() ? std::string() : "  note:    " + note + "\n";
}

std::string counterexampleLine(const Opinion& o, size_t maxText) {
    if (o.counterexample.empty())
        return "  counterexample: any values (the condition reads none)\n";
    return "  counterexample: " + valuesWithin(o.counterexample, maxText, "counterexample") + "\n";
}

std::string opinionLines(const ConditionOpinion& c, size_t maxText) {
    const Opinion& o = c.opinion;
    switch (o.verdict) {
    case Verdict::Proved: return "  opinion: proved, and valid\n" + noteLine(o.note);
    case Verdict::Valid: return "  opinion: valid, beyond the rules\n" + noteLine(o.note);
    case Verdict::Overflow:
        return std::string("  opinion: overflow: false in 16-bit arithmetic only because a result "
                           "wraps around") +
               (c.proved ? " (the rules reason as if integers were unbounded)" : "") + "\n" +
               counterexampleLine(o, maxText) + noteLine(o.note) + noteLine(chosenText(o));
    case Verdict::False:
        return std::string("  opinion: false") +
               (c.proved ? " (the rules proved it, but it does not hold)" : "") + "\n" +
               counterexampleLine(o, maxText) + noteLine(o.note) + noteLine(chosenText(o));
    case Verdict::Unknown: return "  opinion: unknown: " + o.reason + "\n";
    }
    return {};
}

// The command that replays a failing run; past the bound on a text only its
// length, since a cut command would replay another run.
std::string replayLine(const ExplainRun& run, const FailingRun& r) {
    std::string command = runCommand(r, run.file, run.arithmetic);
    if (run.maxText && command.size() > run.maxText)
        return "  replay:  a command of " + std::to_string(command.size()) +
               " characters (--max-text 0 shows it)\n";
    return "  replay:  " + command + "\n";
}

// The origin in words, saying also what the rules' words leave out: which
// loop's invariant straight-line statements establish, and that an entry
// condition I ==> I holds by itself (the loop's invariant is the assertion
// before it, which the statements before the loop establish).
std::string opinionOrigin(const ExplainRun& run, const ConditionOpinion& c) {
    std::string words = originWords(c.origin, run.where);
    const Origin& o = c.origin;
    if ((o.role == Role::Assign || o.role == Role::IfFalse) && o.goal >= 0) {
        for (const SourceMap::Statement& s : run.where.statements)
            if (s.invariant == o.goal && s.at >= 0)
                return words + (o.path.empty() ? ", which establish" : "; it establishes") +
                       " the invariant of the loop at line " +
                       std::to_string(run.where.place(s.at).line);
    }
    if (o.role == Role::Entry && c.condition && c.condition->is(FormulaTag::Imp) &&
        c.condition->arg(0) == c.condition->arg(1))
        return words + ": I ==> I, true by itself, since the assertion before the loop is its "
                       "invariant";
    return words;
}

// Where the condition comes from and, when it is false, what is at fault.
std::string blameLines(const ExplainRun& run, const ConditionOpinion& c) {
    std::string out = "  origin:  " + opinionOrigin(run, c) + "\n";
    if (!c.blame) return out;
    const Blame& b = *c.blame;
    for (const FailingPart& f : b.failing)
        out += "  failing: " + f.text + " at " + std::to_string(f.line) + ":" +
               std::to_string(f.column) + "\n";
    out += "  state:   the values are those " + c.origin.stateWords + "\n";
    if (b.run)
        out += "  run:     " + valuesWithin(describeRun(*b.run), run.maxText, "run") +
               ": the program is wrong\n" + replayLine(run, *b.run);
    else
        out += "  run:     " + valuesWithin(b.weak, run.maxText, "run") + "\n";
    return out;
}

} // namespace

BoundedText valuesTextWithin(std::string_view text, size_t maxChars) {
    if (!maxChars || text.size() <= maxChars) return {std::string(text), false};
    // At the end of a value where one ends near the bound.
    size_t cut = text.rfind(", ", maxChars);
    if (cut == std::string_view::npos || cut < maxChars / 2) cut = maxChars;
    return {std::string(text.substr(0, cut)), true};
}

std::string valuesWithin(std::string_view text, size_t maxChars, std::string_view what) {
    BoundedText b = valuesTextWithin(text, maxChars);
    if (!b.cut) return b.text;
    std::string plain = std::to_string(text.size()), grouped;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (i && (plain.size() - i) % 3 == 0) grouped += ',';
        grouped += plain[i];
    }
    return b.text + "\n... [the whole " + std::string(what) + " has " + grouped + " characters]";
}

// Asks about the rules only: a condition that just the solver found valid makes this false. A
// rejected run is tested first, because its empty list would otherwise pass as fully proved.
bool ExplainRun::allProved() const {
    if (rejected) return false;
    for (const auto& c : conditions)
        if (!c.proved) return false;
    return true;
}

ExplainRun explainText(std::string_view text, const ExplainOptions& opts, Sink& console,
                       Oracle* oracle) {
    // The program is parsed and its conditions generated once: the solver
    // starts on them at once, while the rules reduce them, and the failing
    // runs and the hints work on the same program. The generator's messages
    // start on a line of their own, as after the run's "Generating ...".
    ProgramConditions program;
    onBigStack([&] {
        OwnLineSink generation(console);
        program = programConditions(text, console, generation, RunOptions());
    });
    return explainConditions(program, text, opts, console, oracle);
}

ExplainRun explainConditions(const ProgramConditions& program, std::string_view text,
                             const ExplainOptions& opts, Sink& console, Oracle* oracle) {
    ExplainRun run;
    run.maxText = opts.maxText;
    run.arithmetic = opts.arithmetic;
    // Before the askers: the contexts they leave serve the hints' checks.
    ContextShelf shelf;
    ProgramKinds kinds;
    onBigStack([&] { kinds = programKinds(program.prog); });
    std::vector<Term> conditions;
    if (program.conditions) conditions = listItems(program.conditions);
    Z3Oracle z3(opts.timeoutMs);
    Oracle& asker = oracle ? *oracle : z3;
    OpinionPool pool(conditions, asker, opts.threads, arithOf(opts.arithmetic), std::move(kinds));
    QuietHost host(console);
    ProverOptions popts;
    popts.maxSteps = opts.maxSteps;
    Prover prover(popts);
    RunResult result = proveConditions(program, host, prover);
    if (result.status != RunStatus::Finished || result.reports.empty()) {
        run.rejected = true;
        if (result.status == RunStatus::NotParsed) run.rejection = "the program cannot be parsed";
        if (result.status == RunStatus::Finished) run.rejection = "no verification conditions";
        return run;
    }
    run.program = program.prog;
    run.where = result.where;
    for (size_t i = 0; i < result.reports.size(); ++i) {
        const ConditionResult& r = result.reports[i];
        ConditionOpinion c;
        if (size_t(r.number - 1) < result.origins.size()) c.origin = result.origins[r.number - 1];
        c.number = r.number;
        c.condition = r.condition;
        c.proved = r.proved();
        c.remainder = c.proved ? nullptr : r.reduced.formula;
        c.steps = r.reduced.proofSteps;
        Asked asked = pool.answer(i, r.condition);
        c.opinion = withRules(std::move(asked.opinion), c.proved);
        c.seconds = asked.seconds;
        if (c.opinion.placeholder) c.opinion.reason = placeholderReason(through(text, c.origin));
        run.conditions.push_back(std::move(c));
    }
    addBlame(run, text, opts.cancel);
    if (opts.hints && !(opts.cancel && opts.cancel->load())) {
        auto start = std::chrono::steady_clock::now();
        HintOptions hopts;
        hopts.arithmetic = opts.arithmetic;
        hopts.timeoutMs = std::max(kHintTimeoutMs, opts.timeoutMs / 8);
        hopts.threads = opts.threads;
        // A changed condition that the solver cannot settle quickly gives no
        // hint: its queries have a shorter limit than the opinion's.
        Z3Oracle quick(hopts.timeoutMs);
        addHints(run, text, oracle ? *oracle : quick, hopts);
        run.hintSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return run;
}

void addBlame(ExplainRun& run, std::string_view text, const std::atomic<bool>* cancel) {
    auto start = std::chrono::steady_clock::now();
    onBigStack([&] {
        if (!run.program) return;
        ProgramRuns runs(run.program, text, run.where, run.arithmetic);
        runs.cancel = cancel;
        for (auto& c : run.conditions) {
            if (cancel && cancel->load()) break;
            if (countsFalse(c)) c.blame = blameCondition(runs, c.condition, c.origin, c.opinion);
        }
    });
    run.blameSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {

std::string reportHere(const ExplainRun& run, bool times) {
    std::string out;
    int counts[5] = {};
    for (const auto& c : run.conditions) {
        out += "Condition " + std::to_string(c.number) + ": " +
               shownText(c.condition, run.maxText, "condition") + "\n";
        out += rulesLine(c, run.maxText);
        out += opinionLines(c, run.maxText);
        out += blameLines(run, c);
        for (const Hint& h : c.hints)
            out += "  hint:    " + h.text + "\n";
        if (times) {
            char buf[48];
            std::snprintf(buf, sizeof buf, "  time:    %.3f s\n", c.seconds);
            out += buf;
        }
        out += "\n";
        ++counts[static_cast<int>(c.opinion.verdict)];
    }
    size_t n = run.conditions.size();
    out += std::to_string(n) + (n == 1 ? " condition:" : " conditions:");
    const char* sep = " ";
    for (Verdict v :
         {Verdict::Proved, Verdict::Valid, Verdict::Overflow, Verdict::False, Verdict::Unknown}) {
        int k = counts[static_cast<int>(v)];
        if (!k) continue;
        out += sep + std::to_string(k) + " " + verdictName(v);
        sep = ", ";
    }
    out += "\n";
    if (times) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "failing parts and runs: %.3f s\n", run.blameSeconds);
        out += buf;
        std::snprintf(buf, sizeof buf, "hints: %.3f s\n", run.hintSeconds);
        out += buf;
    }
    return out;
}

} // namespace

// The texts below walk the conditions' terms, which may be as deep as a long
// sum: they are written on the large stack.
std::string explainReport(const ExplainRun& run, bool times) {
    std::string out;
    onBigStack([&] { out = reportHere(run, times); });
    return out;
}

int explainStatus(const ExplainRun& run) {
    if (run.rejected) return 2;
    // An unknown condition is only remembered, because a false one further on outranks it: Unknown
    // followed by False gives 1, not 4.
    bool unknown = false;
    for (const auto& c : run.conditions) {
        if (countsFalse(c)) return 1;
        if (!countsValid(c)) unknown = true;
    }
    return unknown ? 4 : 0;
}

namespace {

std::string conditionJsonHere(const ExplainRun& run, const ConditionOpinion& c,
                              std::string_view file) {
    std::string out = "{\"number\": " + std::to_string(c.number);
    // A text past the bound is cut, and then "truncated" says so.
    BoundedText condition = formulaTextWithin(1, c.condition, run.maxText);
    BoundedText remainder;
    if (c.remainder) remainder = formulaTextWithin(1, c.remainder, run.maxText);
    const Opinion& o = c.opinion;
    // So are the values: the counterexample, and the model and the failing
    // run's initial values, which are left out when their text is too long.
    BoundedText counterexample = valuesTextWithin(o.counterexample, run.maxText);
    bool longModel = run.maxText && o.model.size() > run.maxText;
    std::string blame = blameJson(c.blame ? &*c.blame : nullptr, c.origin, file, run.arithmetic);
    bool longRun = run.maxText && blame.size() > run.maxText && c.blame && c.blame->run;
    if (longRun) {
        Blame shorter = *c.blame;
        shorter.run->initial.clear();
        blame = blameJson(&shorter, c.origin, file, run.arithmetic, false);
    }
    out += ", \"condition\": " + jsonQuoted(condition.text);
    out += std::string(", \"proved\": ") + (c.proved ? "true" : "false");
    out += ", \"remainder\": " + (c.remainder ? jsonQuoted(remainder.text) : "null");
    if (condition.cut || remainder.cut || counterexample.cut || longModel || longRun)
        out += ", \"truncated\": true";
    out += ", \"steps\": " + std::to_string(c.steps);
    out += ", \"opinion\": {\"verdict\": " + jsonQuoted(verdictName(c.opinion.verdict));
    out += ", \"counterexample\": ";
    out += o.counterexample.empty() ? "null" : jsonQuoted(counterexample.text);
    out += ", \"model\": " + (o.model.empty() || longModel ? "null" : o.model);
    std::string note = o.note;
    if (std::string chosen = chosenText(o); !chosen.empty())
        note += (note.empty() ? "" : "; ") + chosen;
    out += ", \"note\": " + (note.empty() ? "null" : jsonQuoted(note));
    out += ", \"reason\": " + (o.reason.empty() ? "null" : jsonQuoted(o.reason));
    out += ", " + blame;
    if (!c.hints.empty()) out += ", \"hints\": " + hintsJson(c.hints);
    return out + "}, \"origin\": {" + originJson(c.origin, run.where) + "}}";
}

} // namespace

std::string conditionJson(const ExplainRun& run, const ConditionOpinion& c) {
    std::string out;
    onBigStack([&] { out = conditionJsonHere(run, c, run.file); });
    return out;
}

std::string proveJson(const std::string& file, const ExplainRun& run) {
    std::string out = "{\"file\": " + jsonQuoted(file) + ", \"result\": ";
    out += run.rejected ? "\"rejected\"" : run.allProved() ? "\"proved\"" : "\"remains\"";
    out += ",\n \"conditions\": [";
    onBigStack([&] {
        for (size_t i = 0; i < run.conditions.size(); ++i) {
            out += i ? ",\n  " : "\n  ";
            out += conditionJsonHere(run, run.conditions[i], file);
        }
    });
    return out + "]}\n";
}

std::string conditionName(const ExplainRun& run, const ConditionOpinion& c) {
    return "condition " + std::to_string(c.number) + " (" + opinionOrigin(run, c) + ")";
}

std::string verdictWords(const Opinion& o, bool afterName) {
    std::string lead = afterName ? " " : "", is = afterName ? " is " : "";
    switch (o.verdict) {
    case Verdict::Proved: return afterName ? "" : "proved";
    case Verdict::Valid: return afterName ? " holds, beyond the rules" : "valid, beyond the rules";
    case Verdict::Overflow: return lead + "fails through wrap-around: " + o.counterexample;
    case Verdict::False:
        return is + "false" + (o.counterexample.empty() ? "" : ": " + o.counterexample);
    case Verdict::Unknown: return is + "not decided: " + o.reason;
    }
    return {};
}

std::string explainDiagnostics(const std::string& file, const ExplainRun& run) {
    std::string out;
    for (const auto& c : run.conditions) {
        const Opinion& o = c.opinion;
        if (o.verdict == Verdict::Proved) continue;
        int32_t at = c.origin.at;
        SourceMap::Place p = run.where.place(at);
        if (c.blame && !c.blame->failing.empty())
            p = {c.blame->failing.front().line, c.blame->failing.front().column};
        std::string place = file + ":";
        if (p.line) place += std::to_string(p.line) + ":" + std::to_string(p.column) + ":";
        const char* kind = o.verdict == Verdict::False   ? " error: "
                           : o.verdict == Verdict::Valid ? " note: "
                                                         : " warning: ";
        Opinion shown = o;
        if (BoundedText v = valuesTextWithin(o.counterexample, run.maxText); v.cut)
            shown.counterexample = v.text + " ...";
        out += place + kind + conditionName(run, c) + verdictWords(shown, true) + "\n";
    }
    return out;
}

} // namespace kora::smt
