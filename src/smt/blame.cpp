#include "smt/blame.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "frontend/places.h"
#include "prover/display.h"
#include "terms/text.h"

namespace kora::smt {

namespace {

// The search for a failing run tries at most this many initial states, each
// run for at most this many steps (a run that does not end in time proves
// nothing either way).
constexpr int kMaxRuns = 300;
constexpr long kRunSteps = 10000;
// What all the runs of one program's search may do together (steps and the
// elements they compare or copy, see ExecOptions::maxWork: about 0.2 s), and
// the elements one run's arrays and sequences may hold (a few MB). The work is
// counted so that the search's end does not depend on the machine's load; the
// time limit is a net under what the count does not see.
constexpr long kSearchWork = 1500000;
constexpr double kSearchSeconds = 2.0;
constexpr size_t kRunElements = 50000;
// The integers kept from the runs' iterations, for the question of what a run
// reaches: at most this many states, and this many values in all.
constexpr size_t kMaxIterationStates = 50000;
constexpr size_t kMaxIterationCells = 500000;

// Small values a student's program is usually tried with.
constexpr int64_t kSmallValues[] = {0, 1, -1, 2, -2, 3, 5, 10, -5};

RunValue runValue(const Value& v, Arithmetic arithmetic) {
    auto narrow = [&](int64_t n) { return arithmetic == Arithmetic::Bits16 ? wrap16(n) : n; };
    RunValue r;
    switch (v.kind) {
    case Kind::Int: r.num = narrow(v.num); break;
    case Kind::Array:
        r.kind = RunValue::Kind::Array;
        r.num = narrow(v.num);
        for (auto [k, e] : v.elems)
            if (narrow(e) != r.num) r.elems[narrow(k)] = narrow(e);
        break;
    case Kind::Seq:
        r.kind = RunValue::Kind::Seq;
        for (int64_t e : v.seq)
            r.seq.push_back(narrow(e));
        break;
    }
    return r;
}

// The counterexample's values of the program's own names, of the kinds the
// program gives them.
RunState runState(const Interpretation& in, const RunState& starting, Arithmetic arithmetic) {
    RunState state;
    auto take = [&](const std::map<Symbol, Value>& values) {
        for (const auto& [name, v] : values) {
            auto it = starting.find(name);
            RunValue r = runValue(v, arithmetic);
            if (it != starting.end() && it->second.kind == r.kind) state[name] = r;
        }
    };
    take(in.ids);
    take(in.consts);
    return state;
}

std::string textOf(std::string_view text, TextSpan span) {
    return std::string(text.substr(size_t(span.begin), size_t(span.end - span.begin)));
}

// The text of the variant of the loop whose keyword is at `loop`, as written.
std::optional<TextSpan> variantSpan(std::string_view text, const SourceMap& where, int32_t loop) {
    for (const SourceMap::Statement& s : where.statements) {
        if (s.at != loop || s.variant < 0) continue;
        // The scan starts on the opening bracket itself and counts nesting, so an index inside the
        // variant does not end it. In "[ a[i] ]" the depth goes 1, 2, 1, 0; the span 1 to 7 is
        // then trimmed to 2 to 6, which is "a[i]".
        int depth = 0;
        for (size_t i = size_t(s.variant); i < text.size(); ++i) {
            if (text[i] == '[') ++depth;
            if (text[i] == ']' && --depth == 0) {
                TextSpan span{s.variant + 1, int32_t(i)};
                while (span.begin < span.end && text[size_t(span.begin)] == ' ')
                    ++span.begin;
                while (span.end > span.begin && text[size_t(span.end - 1)] == ' ')
                    --span.end;
                return span;
            }
        }
    }
    return std::nullopt;
}

FailingPart partAt(const SourceMap& where, std::string text, int32_t offset) {
    SourceMap::Place p = where.place(offset);
    return {std::move(text), p.line, p.column, offset};
}

// The conjuncts of the conclusion that the counterexample makes false, each
// named by the conjunct of the goal assertion it comes from. Substitution
// keeps the conjunctions of the goal, so the conjuncts pair off one by one; a
// loop body with a variant also keeps the bound, the last conjunct.
std::vector<FailingPart> failingParts(const ProgramRuns& runs, Term condition, const Origin& origin,
                                      const Opinion& opinion) {
    // Only an implication has a conclusion to split; for another formula the list stays empty.
    if (!condition->is(FormulaTag::Imp)) return {};
    std::vector<Term> leaves = conjunctsOf(condition->arg(1));
    std::vector<TextSpan> spans = conjunctSpans(runs.text(), origin.goal);
    std::optional<TextSpan> variant;
    if (spans.size() + 1 == leaves.size() && origin.role == Role::Preserved)
        variant = variantSpan(runs.text(), runs.where(), origin.at);
    // The bound on entry is the variant itself, not negative.
    if (origin.role == Role::VariantBound && leaves.size() == 1)
        variant = variantSpan(runs.text(), runs.where(), origin.at);
    // Leaves may be named by source text only if the counts agree or a variant explains the
    // difference. With two spans and three leaves of a Preserved condition, leaves 0 and 1 take
    // the spans and leaf 2 becomes the variant's text with " >= 0". Without a pairing each false
    // leaf is printed from the formula and placed at the goal, or at origin.at when the goal is
    // negative.
    bool paired = spans.size() == leaves.size() || variant;
    std::vector<FailingPart> out;
    for (size_t k = 0; k < leaves.size(); ++k) {
        // Only a leaf that evaluates to false under 16-bit arithmetic is reported; a leaf with
        // another result is passed over.
        if (evalFormula(leaves[k], opinion.values, Arith::Bits16) != false) continue;
        if (paired && k < spans.size())
            out.push_back(partAt(runs.where(), textOf(runs.text(), spans[k]), spans[k].begin));
        else if (variant && k == spans.size())
            out.push_back(
                partAt(runs.where(), textOf(runs.text(), *variant) + " >= 0", variant->begin));
        else
            out.push_back(partAt(runs.where(), formulaText(1, leaves[k]),
                                 origin.goal >= 0 ? origin.goal : origin.at));
    }
    return out;
}

// blameCondition puts the result directly after "the ", so the words carry no article.
std::string annotationOf(const Origin& origin, const SourceMap& where) {
    switch (origin.state) {
    case StateAt::Start: return "precondition";
    case StateAt::Before:
        // A WHILE after a semicolon has its own invariant for the assertion before it.
        for (const SourceMap::Statement& s : where.statements)
            if (s.at == origin.stateAt && s.assertion >= 0 && s.assertion == s.invariant)
                return "invariant";
        return "assertion " + origin.stateWords;
    case StateAt::Iteration:
    case StateAt::LoopEnd: return "invariant";
    }
    return "annotation";
}

} // namespace

ProgramRuns::ProgramRuns(Term prog, std::string_view text, const SourceMap& where,
                         Arithmetic arithmetic)
    : prog_(prog), text_(text), where_(where), arithmetic_(arithmetic),
      starting_(startingState(prog)) {
    for (const auto& [name, v] : starting_)
        if (v.kind == RunValue::Kind::Int) intNames_.push_back(name);
}

bool ProgramRuns::budgetLeft() {
    if (spent_) return false;
    // The clock starts with the first run: the doors that show each opinion
    // as it comes make the runs before the solver has answered them all.
    auto now = std::chrono::steady_clock::now();
    if (!started_) started_ = now;
    double seconds = std::chrono::duration<double>(now - *started_).count();
    if (work_ >= kSearchWork || seconds >= kSearchSeconds ||
        (cancel && cancel->load(std::memory_order_relaxed)))
        spent_ = true;
    return !spent_;
}

const ProgramRuns::Tried* ProgramRuns::attempt(const RunState& values) {
    RunState initial = starting_;
    for (const auto& [name, v] : values)
        if (auto it = initial.find(name); it != initial.end() && it->second.kind == v.kind)
            it->second = v;
    // Two hashes of the state's text stand for it: a counterexample's array
    // of 32,767 elements would otherwise be held once for every run.
    std::string text = formatRunState(initial);
    uint64_t fnv = 14695981039346656037ull;
    for (unsigned char c : text)
        fnv = (fnv ^ c) * 1099511628211ull;
    std::pair<uint64_t, uint64_t> key{std::hash<std::string>{}(text), fnv};
    text.clear();
    text.shrink_to_fit();
    for (const Tried& t : tried_runs_)
        if (t.key == key) return &t;
    if (!budgetLeft()) return nullptr;
    ++tried_;
    ExecOptions options;
    options.maxSteps = kRunSteps;
    options.maxWork = kSearchWork - work_;
    options.arithmetic = arithmetic_;
    options.cancel = cancel;
    options.maxElements = kRunElements;
    options.deadline = *started_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(kSearchSeconds));
    options.atIteration = [this](int32_t loop, const std::vector<int64_t>& ints) {
        if (iterations_.size() >= kMaxIterationStates ||
            iterationCells_ + ints.size() > kMaxIterationCells)
            return;
        iterationCells_ += ints.size();
        iterations_.push_back({loop, ints});
    };
    ExecResult r = executeProgram(prog_, text_, where_, initial, options);
    work_ += r.work;
    Tried& t = tried_runs_.emplace_back();
    t.key = key;
    if (r.end == ExecEnd::PreconditionFalse || r.end == ExecEnd::Rejected) return &t;
    // A run cut by the search's own budget tells nothing, and is not counted.
    if (r.end == ExecEnd::Stopped && r.limit && !budgetLeft()) return &t;
    ++admitted_;
    if (r.end == ExecEnd::Stopped) {
        ++stopped_;
        stop_ = r.message;
    }
    if (r.end != ExecEnd::AnnotationFailed) return &t;
    // Only the values the run read before it assigned them made it.
    RunState shown;
    for (Symbol name : r.readAtStart)
        if (auto it = values.find(name); it != values.end()) shown.insert(*it);
    // Runs that fail the same check of the same conjunct serve alike: only
    // the first is kept, so that the states held stay few.
    for (const Tried& other : tried_runs_)
        if (other.failing && other.failing->at == r.at && other.failing->check == r.check) {
            ++failed_;
            return &t;
        }
    ++failed_;
    SourceMap::Place p = where_.place(r.at);
    t.failing =
        FailingRun{shown, r.annotation, p.line, p.column, r.message, r.state, r.at, r.check};
    return &t;
}

std::optional<FailingRun> ProgramRuns::runFrom(const RunState& initial) {
    const Tried* t = attempt(initial);
    return t ? t->failing : std::nullopt;
}

std::optional<RunState> ProgramRuns::candidate(size_t n) {
    if (!chosen_) {
        chosen_ = true;
        // Each integer name's candidates: the hint's value first, then small ones.
        for (const auto& [name, v] : starting_) {
            if (v.kind != RunValue::Kind::Int) continue;
            std::vector<int64_t> values;
            if (auto it = hint_.find(name); it != hint_.end() && it->second.kind == v.kind)
                values.push_back(it->second.num);
            for (int64_t k : kSmallValues)
                if (std::find(values.begin(), values.end(), k) == values.end()) values.push_back(k);
            choices_.push_back({name, values});
        }
        RunState base;
        for (const auto& [name, v] : hint_)
            if (v.kind != RunValue::Kind::Int) base[name] = v;
        std::mt19937 pick(20240601);
        std::set<std::vector<int64_t>> seen;
        for (int k = 0; k < kMaxRuns; ++k) {
            RunState initial = base;
            std::vector<int64_t> chosen;
            for (const auto& [name, values] : choices_) {
                // The first candidate takes every first value: the hint itself.
                size_t i = k == 0 ? 0 : pick() % values.size();
                chosen.push_back(values[i]);
                RunValue v;
                v.num = values[i];
                // The run shows the values the hint gives and those that differ from 0.
                if (v.num != 0 || hint_.count(name)) initial[name] = v;
            }
            if (seen.insert(chosen).second) candidates_.push_back(std::move(initial));
        }
    }
    if (n >= candidates_.size()) return std::nullopt;
    return candidates_[n];
}

std::optional<FailingRun> ProgramRuns::search(const RunState& hint) {
    if (!chosen_) hint_ = hint;
    for (size_t n = 0;; ++n) {
        std::optional<RunState> initial = candidate(n);
        if (!initial) return std::nullopt;
        const Tried* t = attempt(*initial);
        if (!t) return std::nullopt;
        if (t->failing) return t->failing;
    }
}

namespace {

// The end of the annotation or variant that opens at `open` ("{" or "[").
int32_t closing(std::string_view text, int32_t open) {
    if (open < 0 || size_t(open) >= text.size()) return open;
    char o = text[size_t(open)], c = o == '[' ? ']' : '}';
    int depth = 0;
    for (size_t i = size_t(open); i < text.size(); ++i) {
        if (text[i] == o) ++depth;
        if (text[i] == c && --depth == 0) return int32_t(i);
    }
    return int32_t(text.size());
}

} // namespace

// Whether the run fails at the goal of the condition with this origin: at the
// same annotation, and after an iteration exactly when the condition is the
// loop's own "the body keeps the invariant" or "decreases the variant".
static bool failsAtGoal(const FailingRun& run, const Origin& origin, const SourceMap& where,
                        std::string_view text) {
    if (origin.goal < 0) return false;
    const SourceMap::Statement* loop = nullptr;
    for (const SourceMap::Statement& s : where.statements)
        if (s.at == origin.at && (s.invariant >= 0 || s.variant >= 0)) loop = &s;
    bool within = run.at >= origin.goal && run.at <= closing(text, origin.goal);
    bool ownInvariant = loop && origin.goal == loop->invariant;
    bool ownVariant = loop && loop->variant >= 0 && run.at >= loop->variant &&
                      run.at <= closing(text, loop->variant);
    switch (origin.role) {
    case Role::Preserved:
        if (ownInvariant)
            return (within && run.check == ExecCheck::InvariantKept) ||
                   (ownVariant && run.check == ExecCheck::VariantAfter);
        break;
    case Role::VariantDecreases:
        if (ownInvariant || origin.goal == (loop ? loop->variant : -2))
            return ownVariant && run.check == ExecCheck::VariantDecreases;
        break;
    case Role::VariantBound: return within && run.check == ExecCheck::VariantOnEntry;
    default: break;
    }
    return within && (run.check == ExecCheck::Assertion || run.check == ExecCheck::Postcondition ||
                      run.check == ExecCheck::InvariantOnEntry);
}

std::optional<FailingRun> ProgramRuns::search(const RunState& hint, const Origin& origin) {
    if (!chosen_) hint_ = hint;
    auto fits = [&](const Tried* t) {
        return t && t->failing && failsAtGoal(*t->failing, origin, where_, text_);
    };
    // From the condition's own values first, where they can be a start.
    if (const Tried* t = attempt(hint); fits(t)) return t->failing;
    for (const Tried& t : tried_runs_)
        if (fits(&t)) return t.failing;
    for (size_t n = 0;; ++n) {
        std::optional<RunState> initial = candidate(n);
        if (!initial) return std::nullopt;
        const Tried* t = attempt(*initial);
        if (!t) return std::nullopt;
        if (fits(t)) return t->failing;
    }
}

bool ProgramRuns::reached(int32_t loop, const RunState& values) const {
    for (const auto& [at, ints] : iterations_) {
        if (at != loop) continue;
        bool agrees = true;
        for (size_t k = 0; k < intNames_.size() && k < ints.size(); ++k) {
            auto it = values.find(intNames_[k]);
            if (it != values.end() && it->second.kind == RunValue::Kind::Int &&
                it->second.num != ints[k])
                agrees = false;
        }
        if (agrees) return true;
    }
    return false;
}

Blame blameCondition(ProgramRuns& runs, Term condition, const Origin& origin,
                     const Opinion& opinion) {
    Blame b;
    b.failing = failingParts(runs, condition, origin, opinion);
    RunState values = runState(opinion.values, startingState(runs.prog()), runs.arithmetic());
    b.run = runs.search(values, origin);
    if (b.run) return b;
    if (runs.admitted() > 0 && runs.stopped() == runs.admitted()) {
        b.weak = "no run could tell: " + runs.stop();
        return b;
    }
    std::string tried = "none of the " + std::to_string(runs.admitted()) +
                        " runs tried from values that satisfy the precondition fails" +
                        (runs.failed() ? " here" : "");
    if (runs.spent())
        tried = "the search for a failing run stopped after " + std::to_string(runs.tried()) +
                " runs, and none of the " + std::to_string(runs.admitted()) +
                " that satisfy the precondition fails" + (runs.failed() ? " here" : "");
    if (origin.state == StateAt::Iteration && !runs.reached(origin.stateAt, values)) {
        b.weak = tried + ", and none reaches " + opinion.counterexample + " " + origin.stateWords +
                 ": the " + annotationOf(origin, runs.where()) + " allows a state that " +
                 "no run reaches, so it may be too weak";
    } else {
        b.weak = tried + ": the " + annotationOf(origin, runs.where()) +
                 " may be too weak for what follows " +
                 "it, or the program goes wrong only for values not tried";
    }
    return b;
}

// An empty state means that no name was given a value other than the starting one.
std::string formatInitial(const RunState& initial) {
    return initial.empty() ? "all 0" : formatRunState(initial);
}

std::string describeRun(const FailingRun& run) {
    return "a run from " + formatInitial(run.initial) + " fails at line " +
           std::to_string(run.line) + ": " + run.message + " (" +
           formatRunState(run.state, kDefaultMaxText) + ")";
}

std::string runArgument(const RunValue& v) {
    switch (v.kind) {
    case RunValue::Kind::Int: return std::to_string(v.num);
    case RunValue::Kind::Seq: {
        std::string s = "[";
        for (size_t i = 0; i < v.seq.size(); ++i)
            s += (i ? "," : "") + std::to_string(v.seq[i]);
        return s + "]";
    }
    case RunValue::Kind::Array: {
        std::string s = "[others:" + std::to_string(v.num);
        for (auto [k, e] : v.elems)
            s += "," + std::to_string(k) + ":" + std::to_string(e);
        return s + "]";
    }
    }
    return "";
}

namespace {

// A word as a POSIX shell reads it back: quoted unless every character is plain.
std::string shellWord(std::string_view w) {
    bool plain = !w.empty();
    for (char c : w)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./=:,+@%", c)))
            plain = false;
    if (plain) return std::string(w);
    std::string out = "'";
    for (char c : w)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string runCommand(const FailingRun& run, std::string_view file, Arithmetic arithmetic) {
    std::string out = "kora run " + shellWord(file);
    if (arithmetic != Arithmetic::Bits16)
        out += std::string(" --arithmetic ") + arithmeticName(arithmetic);
    for (const auto& [name, v] : run.initial)
        out += " " + shellWord(symText(name) + "=" + runArgument(v));
    return out;
}

} // namespace kora::smt

namespace kora::smt {

namespace {

std::string placeJson(const SourceMap& where, int32_t offset) {
    SourceMap::Place p = where.place(offset);
    if (!p.line) return "null";
    return "{\"line\": " + std::to_string(p.line) + ", \"column\": " + std::to_string(p.column) +
           "}";
}

std::string valueJson(const RunValue& v) {
    switch (v.kind) {
    case RunValue::Kind::Int: return std::to_string(v.num);
    case RunValue::Kind::Array: {
        std::string s = "{";
        for (auto [k, e] : v.elems)
            s += jsonQuoted(std::to_string(k)) + ": " + std::to_string(e) + ", ";
        return s + "\"else\": " + std::to_string(v.num) + "}";
    }
    case RunValue::Kind::Seq: {
        std::string s = "[";
        for (size_t i = 0; i < v.seq.size(); ++i)
            s += (i ? ", " : "") + std::to_string(v.seq[i]);
        return s + "]";
    }
    }
    return "null";
}

} // namespace

std::string originJson(const Origin& origin, const SourceMap& where) {
    SourceMap::Place at = where.place(origin.at);
    std::string out = "\"role\": " + jsonQuoted(roleName(origin.role));
    out += ", \"line\": " + (at.line ? std::to_string(at.line) : "null");
    out += ", \"column\": " + (at.line ? std::to_string(at.column) : "null");
    out += ", \"path\": [";
    for (size_t i = 0; i < origin.path.size(); ++i)
        out += (i ? ", " : "") + jsonQuoted(origin.path[i]);
    return out + "], \"goal\": " + placeJson(where, origin.goal);
}

std::string blameJson(const Blame* blame, const Origin& origin, std::string_view file,
                      Arithmetic arithmetic, bool command) {
    if (!blame) return "\"failing\": [], \"state\": null, \"run\": null";
    std::string out = "\"failing\": [";
    for (size_t i = 0; i < blame->failing.size(); ++i) {
        const FailingPart& f = blame->failing[i];
        out += (i ? ", " : "") + std::string("{\"text\": ") + jsonQuoted(f.text) +
               ", \"line\": " + std::to_string(f.line) +
               ", \"column\": " + std::to_string(f.column) + "}";
    }
    out += "], \"state\": " + jsonQuoted(origin.stateWords) + ", \"run\": ";
    if (!blame->run) return out + "null";
    const FailingRun& r = *blame->run;
    out += "{\"initial\": {";
    bool first = true;
    for (const auto& [name, v] : r.initial) {
        out += (first ? "" : ", ") + jsonQuoted(symText(name)) + ": " + valueJson(v);
        first = false;
    }
    return out + "}, \"line\": " + std::to_string(r.line) +
           ", \"annotation\": " + jsonQuoted(r.annotation) +
           ", \"command\": " + (command ? jsonQuoted(runCommand(r, file, arithmetic)) : "null") +
           "}";
}

} // namespace kora::smt
