/*
 * Grades a submitted program against an exercise. The exercise text is parsed once into the parts
 * a submission must keep: precondition, postcondition, the assertions marked fixed and the
 * variants. A submission is then checked for syntax, parsed and compared with those parts, and
 * only if it keeps them are its conditions proved and explained. Each condition passes through its
 * JSON form into a graded condition, from which settle derives the result and the score. Formulas
 * are compared as shared nodes, so the exercise's terms must still be alive while submissions are
 * graded against it. Reports are written as JSON and read back here too.
 */
#include "grade/grade.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>

#include "checker/checker.h"
#include "checker/diagnostic.h"
#include "frontend/parser.h"
#include "frontend/places.h"
#include "prover/display.h"
#include "smt/explain.h"
#include "smt/translate.h"
#include "terms/bigstack.h"
#include "terms/text.h"
#include "terms/textfile.h"

namespace kora::grade {

namespace {

// The second opinion when it is not wanted: every query unanswered.
class NoOpinion : public smt::Oracle {
  public:
    // Leaves the answer as SolverResult constructs it and fills in only the reason.
    smt::SolverResult check(Term, const smt::Query&) override {
        smt::SolverResult r;
        r.reason = "the second opinion was not asked (--no-opinion)";
        return r;
    }
};

// An assertion written in a program, where it stands.
struct Written {
    Term formula;
    bool invariant;
    // Is -1 for an annotation the text does not contain, such as the invariant TRUE that the
    // parser supplies for a bare loop.
    int32_t open; // the offset of its "{"
};

// A WHILE loop's variant written in a program, where it stands.
struct WrittenVariant {
    Term expr;
    int32_t open; // the offset of its "["
};

// Every invariant and intermediate assertion of a program, in text order, and
// every variant; the statements are numbered as the SourceMap numbers them.
class AssertionWalk {
  public:
    explicit AssertionWalk(const SourceMap& where) : where_(where) {}

    // Walks the body as statement number 0, the number the parser gave it, then merges double
    // entries. The variants are collected by the same walk, so variants() has them only after this
    // call.
    std::vector<Written> of(Term body) {
        statement(body, 0);
        // A WHILE after ";" carries its invariant as the assertion in front of
        // it too: one written text, kept once, as the invariant.
        std::vector<Written> once;
        // Such a WHILE is found twice: first as a plain assertion of the list, then as an
        // invariant at the same offset. With "S; WHILE b DO {I} T" and "{" at 40, the entries (I,
        // false, 40) and (I, true, 40) become (I, true, 40). Unwritten annotations all have offset
        // -1, which says nothing about identity, so they are not merged.
        for (const Written& w : found_) {
            auto same = std::find_if(once.begin(), once.end(), [&](const Written& o) {
                return w.open >= 0 && o.open == w.open && o.formula == w.formula;
            });
            if (same == once.end())
                once.push_back(w);
            else
                same->invariant = same->invariant || w.invariant;
        }
        found_.clear();
        return once;
    }
    // Those of the last body walked.
    const std::vector<WrittenVariant>& variants() const { return variants_; }

  private:
    // Picks one offset field of statement n through the member pointer; a number past the end of
    // the map gives -1, the same as "not written".
    int32_t placeOf(uint32_t n, int32_t SourceMap::Statement::*part) const {
        return n < where_.statements.size() ? where_.statements[n].*part : -1;
    }

    // Here n is the number of s itself, and the numbers of inner statements are computed from it,
    // not looked up. The order must match the order in which the parser begins statements, or
    // annotations would be paired with the offsets of other statements.
    void statement(Term s, uint32_t n) {
        switch (static_cast<StmtTag>(s->tag)) {
        case StmtTag::Assign: break;
        case StmtTag::Block:
            for (const auto& e : numbers_.listEntries(s->arg(1), n + 1)) {
                // Of the list nodes only app carries an assertion. An assignment after ";" without
                // one is an appass, and the first statement is a mklist.
                if (e.node->is(StmtListTag::App))
                    found_.push_back({e.node->arg(1), false,
                                      placeOf(e.number, &SourceMap::Statement::assertion)});
                statement(e.statement, e.number);
            }
            break;
        case StmtTag::It: statement(s->arg(1), n + 1); break;
        case StmtTag::Ite:
            statement(s->arg(1), n + 1);
            // The ELSE branch is numbered after everything in the THEN branch: if the IF is 4 and
            // its THEN branch holds 3 statements (5, 6, 7), the ELSE branch is 4 + 1 + 3 = 8.
            statement(s->arg(2), n + 1 + numbers_.size(s->arg(1)));
            break;
        case StmtTag::While:
            // A literal is no variant: the loop then needs no proof that it ends.
            if (!s->arg(1)->is(ExprTag::Int))
                variants_.push_back({s->arg(1), placeOf(n, &SourceMap::Statement::variant)});
            // WHILE and FOR both keep the invariant in argument 2 and the body in argument 3, so
            // the FOR case serves both.
            [[fallthrough]];
        case StmtTag::For:
            found_.push_back({s->arg(2), true, placeOf(n, &SourceMap::Statement::invariant)});
            statement(s->arg(3), n + 1);
            break;
        }
    }

    const SourceMap& where_;
    StatementNumbers numbers_;
    std::vector<Written> found_;
    std::vector<WrittenVariant> variants_;
};

// Whether a line holds a "% fixed" comment.
bool marksFixed(std::string_view line) {
    // Only the first "%" of the line is looked at, since the comment begins there: "% note %
    // fixed" is no mark.
    size_t pct = line.find('%');
    if (pct == std::string_view::npos) return false;
    std::string_view rest = line.substr(pct + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    if (rest.size() < 5) return false;
    // Case does not matter. The cast to unsigned char is needed because tolower is undefined for
    // negative values, which bytes above 127 can be where char is signed.
    for (size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(rest[i])) != "fixed"[i]) return false;
    // The word must end here: "% Fixed: keep" is a mark, "% fixedly" is not.
    return rest.size() == 5 || !std::isalnum(static_cast<unsigned char>(rest[5]));
}

// Whether the assertion whose "{" is at `open` has "% fixed" on one of its lines.
bool isMarkedFixed(std::string_view text, int32_t open) {
    // An annotation that is not written has offset -1 and so is never fixed.
    if (open < 0 || static_cast<size_t>(open) >= text.size()) return false;
    size_t close = text.find('}', static_cast<size_t>(open));
    if (close == std::string_view::npos) close = text.size();
    // The range is widened to whole lines, from the start of the line with "{" to the end of the
    // line with the first "}" after it. A mark behind the closing brace therefore counts, and two
    // assertions on one line share it.
    size_t from = text.rfind('\n', static_cast<size_t>(open));
    from = from == std::string_view::npos ? 0 : from + 1;
    size_t to = text.find('\n', close);
    if (to == std::string_view::npos) to = text.size();
    std::string_view lines = text.substr(from, to - from);
    // A last line without a line end sets nl to the size, so start becomes size + 1 and the loop
    // ends. When start equals the size, substr still gives a valid empty line.
    for (size_t start = 0; start <= lines.size();) {
        size_t nl = lines.find('\n', start);
        if (nl == std::string_view::npos) nl = lines.size();
        if (marksFixed(lines.substr(start, nl - start))) return true;
        start = nl + 1;
    }
    return false;
}

// A formula has no satisfying state exactly when its negation is valid, so for "x < 0 and x > 0"
// the negation is proved and the result is true. Only a definite Valid counts: without the second
// opinion, or when the solver does not settle the question, the precondition is taken as
// satisfiable.
bool unsatisfiable(Term pre, const GradeOptions& opts) {
    if (!opts.opinion) return false;
    smt::SolverResult r = smt::checkValidity(mkNon(pre), smt::Arith::Bits16, opts.solverTimeoutMs);
    return r.answer == smt::Answer::Valid;
}

// The one-line difference of one fixed assertion, or "".
std::string changed(const char* part, Term want, Term got) {
    // Equal terms are one node, so comparing pointers compares structure. Layout and comments make
    // no difference, but a formula that is only logically equivalent counts as a change.
    if (want == got) return "";
    return std::string(part) + " " + formulaText(1, want) + " became " + formulaText(1, got);
}

// How the submission departs from the exercise's fixed assertions: "" when it keeps them.
std::string specificationChange(const Exercise& ex, Term prog, const SourceMap& where) {
    std::vector<std::string> diffs;
    if (auto d = changed("precondition", ex.pre, prog->arg(0)); !d.empty()) diffs.push_back(d);
    if (auto d = changed("postcondition", ex.post, prog->arg(2)); !d.empty()) diffs.push_back(d);
    AssertionWalk walk(where);
    // Must come before walk.variants() is read below, as this call fills both lists.
    std::vector<Written> written = walk.of(prog->arg(1));
    for (const FixedAssertion& f : ex.fixed) {
        bool kept = false;
        // The formula must occur somewhere in the same role, as invariant or as intermediate
        // assertion. Where it stands is not compared, and further assertions in the submission are
        // not reported.
        for (const Written& w : written)
            kept = kept || (w.formula == f.formula && w.invariant == f.invariant);
        if (!kept)
            diffs.push_back(
                std::string("the fixed ") + (f.invariant ? "invariant " : "assertion ") +
                formulaText(1, f.formula) + " (line " + std::to_string(f.line) + ") is missing");
    }
    for (const FixedVariant& f : ex.variants) {
        bool kept = false;
        for (const WrittenVariant& w : walk.variants())
            kept = kept || w.expr == f.expr;
        if (!kept)
            diffs.push_back("the variant " + exprText(0, f.expr) + " (line " +
                            std::to_string(f.line) + ") is missing");
    }
    std::string out;
    for (const auto& d : diffs)
        out += (out.empty() ? "" : "; ") + d;
    return out;
}

// "FOR at line 6: the body keeps the invariant"; straight-line code outside
// any construct has no path, and is named by its first statement.
std::string originWords(const Json& origin) {
    std::string out;
    if (const Json* path = origin.get("path"); path && path->kind() == Json::Kind::Array)
        for (const Json& p : path->items())
            if (p.kind() == Json::Kind::String) out += (out.empty() ? "" : ": ") + p.asString();
    const Json* line = origin.get("line");
    if (out.empty() && line && line->kind() == Json::Kind::Number)
        out = "the statements from line " + std::to_string(static_cast<int>(line->asNumber()));
    return out;
}

// A condition's facts read from its `kora prove --json` object.
std::optional<GradedCondition> conditionFromJson(const std::string& doc, const Json& v) {
    if (v.kind() != Json::Kind::Object) return std::nullopt;
    GradedCondition c;
    const Json* number = v.get("number");
    const Json* proved = v.get("proved");
    if (!number || number->kind() != Json::Kind::Number || !proved) return std::nullopt;
    c.number = static_cast<int>(number->asNumber());
    c.condition = v.text("condition");
    c.proved = proved->asBool();
    c.remainder = v.text("remainder");
    if (const Json* o = v.get("opinion")) {
        c.verdict = o->text("verdict");
        c.counterexample = o->text("counterexample");
        c.state = o->text("state");
        if (const Json* hints = o->get("hints"); hints && hints->kind() == Json::Kind::Array)
            for (const Json& h : hints->items())
                c.hints.push_back(h.text("text"));
    }
    if (const Json* o = v.get("origin")) c.where = originWords(*o);
    // Keeps the condition's own text, so that submissionJson can write it out again exactly as it
    // was, including fields not read here.
    c.json = doc.substr(v.span().begin, v.span().end - v.span().begin);
    return c;
}

Submission rejected(const std::string& file, const std::string& reason) {
    Submission s;
    s.file = file;
    s.result = Result::Rejected;
    s.reason = reason;
    return s;
}

// The first line of a text, without its line end.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

} // namespace

// These names are written into reports and read back by resultFromName, so changing one makes
// existing reports unreadable.
const char* resultName(Result r) {
    switch (r) {
    case Result::Verified: return "verified";
    case Result::VerifiedBeyondRules: return "verified-beyond-rules";
    case Result::NotVerified: return "not-verified";
    case Result::Rejected: return "rejected";
    case Result::Error: return "error";
    }
    return "error";
}

std::optional<Result> resultFromName(std::string_view name) {
    // A new Result has to be added to this list as well, or its name would be written but not
    // recognised on reading.
    for (Result r : {Result::Verified, Result::VerifiedBeyondRules, Result::NotVerified,
                     Result::Rejected, Result::Error})
        if (name == resultName(r)) return r;
    return std::nullopt;
}

bool GradedCondition::refuted() const {
    return verdict == "false" || verdict == "overflow";
}

// A refutation outweighs a proof: a condition proved by the rules but with the verdict "overflow"
// does not hold. No condition can thus be both holding and refuted, which the unknown count in
// submissionJson relies on.
bool GradedCondition::holds() const {
    return !refuted() && (proved || verdict == "valid" || verdict == "proved");
}

// Takes the test as a pointer to a const member function, and each true result adds 1.
int Submission::count(bool (GradedCondition::*is)() const) const {
    int n = 0;
    for (const auto& c : conditions)
        n += (c.*is)();
    return n;
}

// Leaves out refuted conditions just as holds() does, so this is never more than the number that
// hold.
int Submission::provedByRules() const {
    int n = 0;
    for (const auto& c : conditions)
        n += c.proved && !c.refuted();
    return n;
}

namespace {

// A program's terms may be as deep as a long sum: they are read, compared and
// written on the large stack.
void onBigStack(const std::function<void()>& fn) {
    // When the large stack is not to be had, the work is done on the current one.
    if (!runWithStack(fn)) fn();
}

// Sets why only where it returns nothing. The syntax check runs first because its diagnostic can
// name the fault and its line, while the parser fails almost silently.
std::optional<Exercise> loadHere(const std::string& file, std::string_view text,
                                 const GradeOptions& opts, std::string& why) {
    NullSink quiet;
    SyntaxResult syntax = checkSyntaxText(text, quiet);
    if (syntax.status != 0) {
        why = firstLine(formatDiagnostic(file, text, syntax));
        return std::nullopt;
    }
    SourceMap where;
    Term prog = parseProgramText(text, quiet, &where);
    if (!prog) {
        why = "not parsable";
        return std::nullopt;
    }
    Exercise ex;
    ex.file = file;
    ex.pre = prog->arg(0);
    ex.post = prog->arg(2);
    // An arithmetic stated in the exercise's text wins over the one in the options.
    ex.arithmetic = programArithmetic(text).value_or(opts.arithmetic);
    AssertionWalk walk(where);
    for (const Written& w : walk.of(prog->arg(1)))
        if (isMarkedFixed(text, w.open))
            ex.fixed.push_back({w.formula, w.invariant, where.place(w.open).line});
    // The exercise's loops end: every variant it gives is fixed.
    for (const WrittenVariant& v : walk.variants())
        ex.variants.push_back({v.expr, where.place(v.open).line});
    // The exercise is refused here, once, so gradeHere need not ask the solver about a
    // precondition equal to this one.
    if (unsatisfiable(ex.pre, opts)) {
        why = "the precondition " + formulaText(1, ex.pre) +
              " is unsatisfiable: every program would meet the exercise";
        return std::nullopt;
    }
    return ex;
}

// Goes from the cheap checks to the costly ones, and the first that fails decides the result:
// syntax, parsing, the fixed specification, then the conditions. Only a submission that gets
// through all of them is settled.
Submission gradeHere(const Exercise& ex, const std::string& file, std::string_view text,
                     const GradeOptions& opts) {
    NullSink quiet;
    SyntaxResult syntax = checkSyntaxText(text, quiet);
    if (syntax.status != 0) return rejected(file, firstLine(formatDiagnostic(file, text, syntax)));
    // Parsed and its conditions generated once, for the comparison with the
    // exercise and for the second opinion.
    ProgramConditions program = programConditions(text, quiet, quiet, RunOptions());
    Term prog = program.prog;
    if (!prog) return rejected(file, "not parsable");
    if (std::string change = specificationChange(ex, prog, program.where); !change.empty()) {
        Submission s = rejected(file, "specification changed: " + change);
        s.specification = "changed";
        // The exercise's own precondition was examined on loading, so only a changed one is worth
        // a solver call.
        if (prog->arg(0) != ex.pre && unsatisfiable(prog->arg(0), opts)) {
            s.vacuous = true;
            s.reason += "; the precondition is unsatisfiable (vacuous)";
        }
        return s;
    }
    smt::ExplainOptions eopts;
    eopts.maxSteps = opts.maxSteps;
    eopts.timeoutMs = opts.solverTimeoutMs;
    eopts.threads = 1; // the submissions are graded side by side already
    // The exercise's arithmetic: a submission's own line does not change it.
    eopts.arithmetic = ex.arithmetic;
    eopts.hints = opts.hints && opts.opinion;
    NoOpinion none;
    smt::ExplainRun run =
        smt::explainConditions(program, text, eopts, quiet, opts.opinion ? nullptr : &none);
    if (run.rejected) return rejected(file, "no conditions");
    run.file = file; // the name a failing run's replay command gives
    Submission s;
    s.file = file;
    s.specification = "kept";
    s.result = Result::NotVerified; // until settled
    for (const auto& c : run.conditions) {
        // Conditions are taken from their JSON even here, so a fresh submission and one read back
        // by submissionFromJson are built by the same function and hold the same facts.
        std::string json = smt::conditionJson(run, c);
        auto parsed = parseJson(json);
        if (auto g = parsed ? conditionFromJson(json, *parsed) : std::nullopt)
            s.conditions.push_back(*g);
    }
    settle(s, opts.credit);
    return s;
}

} // namespace

std::optional<Exercise> loadExercise(const std::string& file, std::string_view text,
                                     const GradeOptions& opts, std::string& why) {
    std::optional<Exercise> ex;
    onBigStack([&] { ex = loadHere(file, text, opts, why); });
    return ex;
}

Submission gradeText(const Exercise& ex, const std::string& file, std::string_view text,
                     const GradeOptions& opts) {
    Submission s;
    onBigStack([&] { s = gradeHere(ex, file, text, opts); });
    return s;
}

Submission gradeFile(const Exercise& ex, const std::string& file, const GradeOptions& opts) {
    ReadResult read = readTextFile(file);
    // A file that cannot be read is an Error, not a Rejected: nothing is known about the program
    // itself.
    if (!read.text) return errorSubmission(file, "cannot read: " + read.error);
    return gradeText(ex, file, *read.text, opts);
}

// The report shows entry.name while the file is read from entry.path. An entry that already
// carries an error is reported with it and no file is opened.
Submission gradeEntry(const Exercise& ex, const Entry& entry, const GradeOptions& opts) {
    if (!entry.error.empty()) return errorSubmission(entry.name, entry.error);
    ReadResult read = readTextFile(entry.path);
    if (!read.text) return errorSubmission(entry.name, "cannot read: " + read.error);
    return gradeText(ex, entry.name, *read.text, opts);
}

Submission errorSubmission(const std::string& file, const std::string& reason) {
    Submission s;
    s.file = file;
    s.result = Result::Error;
    s.reason = reason;
    return s;
}

// Derives result and score from the conditions and the credit alone, replacing what was there, so
// it can be called again with another credit. Rejected and Error are final and score 0.
void settle(Submission& s, const Credit& credit) {
    if (s.result == Result::Rejected || s.result == Result::Error) {
        s.score = 0;
        return;
    }
    size_t n = s.conditions.size();
    int holding = s.count(&GradedCondition::holds);
    // Tested first because conditions proved by the rules also hold, so the next branch would
    // accept them at the lower rank. With no conditions 0 equals 0, and the program is Verified.
    if (static_cast<size_t>(s.provedByRules()) == n) {
        s.result = Result::Verified;
        s.score = 1;
    } else if (static_cast<size_t>(holding) == n) {
        s.result = Result::VerifiedBeyondRules;
        s.score = credit.beyondRules;
    } else {
        s.result = Result::NotVerified;
        // Partial credit is in proportion to the conditions that hold: with credit.partial 0.8 and
        // 3 of 4 holding, 0.8 * 3 / 4 = 0.6.
        s.score = n ? credit.partial * holding / static_cast<double>(n) : 0;
    }
}

std::string scoreText(double score) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", std::round(score * 1000) / 1000);
    std::string t = buf;
    // Drops trailing zeros but keeps one digit after the point: 0.75 goes from "0.750" to "0.75",
    // and 1 from "1.000" to "1.0".
    while (t.size() > 3 && t.back() == '0' && t[t.size() - 2] != '.')
        t.pop_back();
    return t;
}

std::string submissionJson(const Submission& s) {
    std::string out = "{\"file\": " + jsonQuoted(s.file);
    out += ", \"result\": " + jsonQuoted(resultName(s.result));
    out += ", \"score\": " + scoreText(s.score);
    out += ", \"reason\": " + (s.reason.empty() ? "null" : jsonQuoted(s.reason));
    out +=
        ", \"specification\": " + (s.specification.empty() ? "null" : jsonQuoted(s.specification));
    out += std::string(", \"vacuous\": ") + (s.vacuous ? "true" : "false");
    out += ", \"counts\": {\"conditions\": " + std::to_string(s.conditions.size());
    out += ", \"proved\": " + std::to_string(s.provedByRules());
    out += ", \"holds\": " + std::to_string(s.count(&GradedCondition::holds));
    out += ", \"false\": " + std::to_string(s.count(&GradedCondition::isFalse));
    out += ", \"overflow\": " + std::to_string(s.count(&GradedCondition::overflows));
    // What neither holds nor is refuted: of 5 conditions with 3 holding and 1 refuted, 1 is
    // unknown. As the two groups do not overlap, this cannot go below zero.
    int unknown = static_cast<int>(s.conditions.size()) - s.count(&GradedCondition::holds) -
                  s.count(&GradedCondition::refuted);
    out += ", \"unknown\": " + std::to_string(unknown) + "}";
    out += ", \"conditions\": [";
    // Each condition is already JSON text and goes in as it is; quoting it would turn the object
    // into a string.
    for (size_t i = 0; i < s.conditions.size(); ++i)
        out += (i ? ",\n    " : "\n    ") + s.conditions[i].json;
    return out + "]}";
}

// Reads what submissionJson writes. The stored result and score are taken as they stand, without
// settling again, and the counts are ignored because they can be computed from the conditions. One
// unreadable condition fails the whole submission.
std::optional<Submission> submissionFromJson(const std::string& doc, const Json& v,
                                             std::string& why) {
    Submission s;
    auto result = resultFromName(v.text("result"));
    const Json* score = v.get("score");
    if (v.kind() != Json::Kind::Object || !result || !score ||
        score->kind() != Json::Kind::Number) {
        why = "a submission without its file, result or score";
        return std::nullopt;
    }
    s.file = v.text("file");
    s.result = *result;
    s.score = score->asNumber();
    s.reason = v.text("reason");
    s.specification = v.text("specification");
    if (const Json* vac = v.get("vacuous")) s.vacuous = vac->asBool();
    if (const Json* conds = v.get("conditions"); conds && conds->kind() == Json::Kind::Array) {
        for (const Json& c : conds->items()) {
            auto g = conditionFromJson(doc, c);
            if (!g) {
                why = s.file + ": a condition without its number";
                return std::nullopt;
            }
            s.conditions.push_back(*g);
        }
    }
    return s;
}

// Returns 0 when every condition holds, by the rules or beyond them, 1 when not verified, 2 when
// rejected and 3 on an error, which includes an exercise that does not load.
int judgeCopy(std::string_view exercise, std::string_view copy, unsigned timeoutMs) {
    int rc = 3;
    // Taken before any term is made, so that the release at the end covers all terms of this call.
    // The exercise and the submission live inside work and are gone by then; no Term may be
    // carried out of it.
    const TermMark mark = markTerms();
    auto work = [&] {
        GradeOptions opts;
        opts.hints = false;
        opts.solverTimeoutMs = timeoutMs;
        std::string why;
        auto ex = loadExercise("exercise.ver", exercise, opts, why);
        // Leaves rc at its starting value 3.
        if (!ex) return;
        switch (gradeText(*ex, "copy.ver", copy, opts).result) {
        case Result::Verified:
        case Result::VerifiedBeyondRules: rc = 0; break;
        case Result::NotVerified: rc = 1; break;
        case Result::Rejected: rc = 2; break;
        case Result::Error: rc = 3; break;
        }
    };
    if (!runWithStack(work)) work();
    releaseTerms(mark);
    return rc;
}

} // namespace kora::grade
