#include "smt/blame.h"

#include <algorithm>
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
// States kept from the runs' iterations, for the question of what a run reaches.
constexpr size_t kMaxIterationStates = 50000;

// Small values a student's program is usually tried with.
constexpr int16_t kSmallValues[] = {0, 1, -1, 2, -2, 3, 5, 10, -5};

int16_t narrow(int64_t n) {
    return static_cast<int16_t>(wrap16(n));
}

RunValue runValue(const Value& v) {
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
RunState runState(const Interpretation& in, const RunState& starting) {
    RunState state;
    auto take = [&](const std::map<Symbol, Value>& values) {
        for (const auto& [name, v] : values) {
            auto it = starting.find(name);
            RunValue r = runValue(v);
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
    if (!condition->is(FormulaTag::Imp)) return {};
    std::vector<Term> leaves = conjunctsOf(condition->arg(1));
    std::vector<TextSpan> spans = conjunctSpans(runs.text(), origin.goal);
    std::optional<TextSpan> variant;
    if (spans.size() + 1 == leaves.size() && origin.role == Role::Preserved)
        variant = variantSpan(runs.text(), runs.where(), origin.at);
    // The bound on entry is the variant itself, not negative.
    if (origin.role == Role::VariantBound && leaves.size() == 1)
        variant = variantSpan(runs.text(), runs.where(), origin.at);
    bool paired = spans.size() == leaves.size() || variant;
    std::vector<FailingPart> out;
    for (size_t k = 0; k < leaves.size(); ++k) {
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

ProgramRuns::ProgramRuns(Term prog, std::string_view text, const SourceMap& where)
    : prog_(prog), text_(text), where_(where), starting_(startingState(prog)) {}

std::optional<FailingRun> ProgramRuns::attempt(const RunState& values) {
    RunState initial = starting_;
    for (const auto& [name, v] : values)
        initial[name] = v;
    ++tried_;
    auto observe = [this](int32_t loop, const RunState& state) {
        if (iterations_.size() < kMaxIterationStates) iterations_.push_back({loop, state});
    };
    ExecResult r = executeProgram(prog_, text_, where_, initial, kRunSteps, observe);
    if (r.end == ExecEnd::PreconditionFalse) return std::nullopt;
    ++admitted_;
    if (r.end == ExecEnd::Stopped) {
        ++stopped_;
        stop_ = r.message;
    }
    if (r.end != ExecEnd::AnnotationFailed) return std::nullopt;
    SourceMap::Place p = where_.place(r.at);
    return FailingRun{values, r.annotation, p.line, p.column, r.message, r.state};
}

std::optional<FailingRun> ProgramRuns::runFrom(const RunState& initial) {
    return attempt(initial);
}

std::optional<FailingRun> ProgramRuns::search(const RunState& hint) {
    if (searched_) return found_;
    searched_ = true;
    // Each integer name's candidates: the hint's value first, then small ones.
    std::vector<std::pair<Symbol, std::vector<int16_t>>> choices;
    for (const auto& [name, v] : starting_) {
        if (v.kind != RunValue::Kind::Int) continue;
        std::vector<int16_t> values;
        if (auto it = hint.find(name); it != hint.end() && it->second.kind == v.kind)
            values.push_back(it->second.num);
        for (int16_t n : kSmallValues)
            if (std::find(values.begin(), values.end(), n) == values.end()) values.push_back(n);
        choices.push_back({name, values});
    }
    RunState base;
    for (const auto& [name, v] : hint)
        if (v.kind != RunValue::Kind::Int) base[name] = v;
    std::mt19937 pick(20240601);
    std::set<std::vector<int16_t>> seen;
    for (int n = 0; n < kMaxRuns && !(cancel && cancel->load()); ++n) {
        RunState initial = base;
        std::vector<int16_t> chosen;
        for (const auto& [name, values] : choices) {
            // The first candidate takes every first value: the hint itself.
            size_t k = n == 0 ? 0 : pick() % values.size();
            chosen.push_back(values[k]);
            RunValue v;
            v.num = values[k];
            // The run shows the values the hint gives and those that differ from 0.
            if (v.num != 0 || hint.count(name)) initial[name] = v;
        }
        if (!seen.insert(chosen).second) continue;
        if ((found_ = attempt(initial))) break;
    }
    return found_;
}

bool ProgramRuns::reached(int32_t loop, const RunState& values) const {
    for (const auto& [at, state] : iterations_) {
        if (at != loop) continue;
        bool agrees = true;
        for (const auto& [name, v] : values) {
            auto it = state.find(name);
            if (v.kind == RunValue::Kind::Int && it != state.end() && !(it->second == v))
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
    RunState values = runState(opinion.values, startingState(runs.prog()));
    // A counterexample of the state at the start is an initial state: run it.
    if (origin.state == StateAt::Start) b.run = runs.runFrom(values);
    if (!b.run) b.run = runs.search(values);
    if (b.run) return b;
    if (runs.admitted() > 0 && runs.stopped() == runs.admitted()) {
        b.weak = "no run could tell: " + runs.stop();
        return b;
    }
    std::string tried = "none of the " + std::to_string(runs.admitted()) +
                        " runs tried from values that satisfy the precondition fails";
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

std::string formatInitial(const RunState& initial) {
    return initial.empty() ? "all 0" : formatRunState(initial);
}

std::string describeRun(const FailingRun& run) {
    return "a run from " + formatInitial(run.initial) + " fails at line " +
           std::to_string(run.line) + ": " + run.message + " (" + formatRunState(run.state) + ")";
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

std::string blameJson(const Blame* blame, const Origin& origin) {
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
           ", \"annotation\": " + jsonQuoted(r.annotation) + "}";
}

} // namespace kora::smt
