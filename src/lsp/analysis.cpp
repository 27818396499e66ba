/*
 * Turns a document's text into the diagnostics, related places and hover notes that an editor
 * shows. The syntax path runs the checker alone; the proof path runs the prover with a solver
 * behind it, then builds notes and diagnostics from the finished run. Both convert places through
 * LineIndex, which maps byte offsets and 1-based byte columns to 0-based lines and UTF-16 columns.
 * The proof path works on terms that it releases at the end, so what leaves it holds strings and
 * positions only. One cancel flag is shared by the prover's options and the solver wrapper.
 */
#include "lsp/analysis.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "checker/checker.h"
#include "prover/display.h"
#include "smt/blame.h"
#include "smt/explain.h"
#include "smt/opinion.h"
#include "terms/bigstack.h"
#include "terms/term.h"
#include "terms/text.h"
#include "vcgen/hoare.h"

namespace kora::lsp {

namespace {

// Bytes from 0x80 up count as word bytes, so a multi-byte UTF-8 character stays whole inside a
// token. The parameter is unsigned because std::isalnum is undefined for negative values other
// than EOF.
bool isWordByte(unsigned char c) {
    return std::isalnum(c) || c == '_' || c >= 0x80;
}

bool isOperatorByte(char c) {
    // The test of c comes first because strchr also finds the terminating NUL, which would make a
    // zero byte an operator.
    return c && std::strchr(":=<>", c);
}

// The UTF-16 code units of the UTF-8 text s[from, to).
long utf16Units(std::string_view s, size_t from, size_t to) {
    long units = 0;
    for (size_t i = from; i < to; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xc0) == 0x80) continue; // a continuation byte
        // A lead byte of 0xf0 or more starts a character above U+FFFF, which UTF-16 writes as a
        // surrogate pair. So "aé" followed by an emoji of four bytes counts 1 + 1 + 2 = 4 units
        // from 7 bytes.
        units += c >= 0xf0 ? 2 : 1;
    }
    return units;
}

} // namespace

LineIndex::LineIndex(std::string_view text) : text_(text), starts_(lineStarts(text)) {}

// The column is counted from the start of the line, so the cost grows with the line's length and
// not with the document's.
Position LineIndex::position(size_t offset) const {
    offset = std::min(offset, text_.size());
    size_t line = lineOf(starts_, offset);
    return {static_cast<long>(line), utf16Units(text_, starts_[line], offset)};
}

size_t LineIndex::offset(long line, long column) const {
    if (line < 1) return 0;
    if (static_cast<size_t>(line) > starts_.size()) return text_.size();
    size_t start = starts_[static_cast<size_t>(line) - 1];
    size_t end = static_cast<size_t>(line) < starts_.size() ? starts_[static_cast<size_t>(line)]
                                                            : text_.size();
    return std::min(start + static_cast<size_t>(std::max(column, 1L) - 1), end);
}

// Scans forward only, so an offset in the middle of a word gives the rest of that word. At a
// newline or at the end of the text the range is empty.
Range LineIndex::token(size_t offset) const {
    offset = std::min(offset, text_.size());
    size_t end = offset;
    auto at = [&](size_t i) { return static_cast<unsigned char>(text_[i]); };
    if (end < text_.size() && isWordByte(at(end))) {
        while (end < text_.size() && isWordByte(at(end)))
            ++end;
    } else if (end < text_.size() && isOperatorByte(text_[end])) {
        while (end < text_.size() && isOperatorByte(text_[end]))
            ++end;
    } else if (end < text_.size() && text_[end] != '\n') {
        // One byte is a whole character here, since bytes from 0x80 up took the word branch.
        ++end;
    }
    return {position(offset), position(end)};
}

std::vector<Diagnostic> syntaxDiagnostics(std::string_view text) {
    NullSink console;
    SyntaxResult result = checkSyntaxText(text, console);
    LineIndex lines(text);
    std::vector<Diagnostic> out;
    if (result.illegalAt >= 0 && size_t(result.illegalAt) < text.size()) {
        // The character whole, with the bytes that continue its UTF-8 sequence.
        size_t at = static_cast<size_t>(result.illegalAt);
        size_t end = at + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
            ++end;
        Diagnostic d;
        d.range = {lines.position(at), lines.position(end)};
        d.message = "No Token starts with " + std::string(text.substr(at, end - at));
        out.push_back(d);
    }
    if (result.status != 0) {
        Diagnostic d;
        size_t at = static_cast<size_t>(std::max(result.position, 0L));
        d.range = lines.token(at);
        d.message = result.message.empty() ? "syntax error" : result.message;
        // The scanner and the parser can report the same fault; the second diagnostic is dropped
        // only when both its start and its message equal the first's.
        if (out.empty() || out.front().range.start.line != d.range.start.line ||
            out.front().range.start.character != d.range.start.character ||
            d.message != out.front().message)
            out.push_back(d);
    }
    for (auto& d : out)
        d.severity = Severity::Error;
    return out;
}

namespace {

// The second opinion's solver, which answers at once once the work is
// cancelled; the questions being asked then stop too.
class CancellableOracle : public smt::Oracle {
  public:
    // The flag is borrowed, so it must outlive the oracle; with a null pointer the work counts as
    // not cancelled. The solver gets the same flag as this wrapper.
    CancellableOracle(unsigned timeoutMs, const std::atomic<bool>* cancel)
        : z3_(timeoutMs, cancel), cancel_(cancel) {}
    smt::SolverResult check(Term f, const smt::Query& q) override {
        if (cancelled()) {
            smt::SolverResult r;
            r.reason = "the check was cancelled";
            return r;
        }
        return z3_.check(f, q);
    }
    // A cancelled check answers false, so no agreement is claimed that was not established.
    bool agreesIn16Bits(Term f) override { return !cancelled() && z3_.agreesIn16Bits(f); }
    bool cancelled() const { return cancel_ && cancel_->load(); }

  private:
    smt::Z3Oracle z3_;
    const std::atomic<bool>* cancel_;
};

// The range of the bracketed part (an assertion or a variant) opening at `at`.
Range bracketed(std::string_view text, const LineIndex& lines, size_t at) {
    char open = at < text.size() ? text[at] : '\0';
    char close = open == '{' ? '}' : open == '[' ? ']' : '\0';
    if (!close) return lines.token(at);
    // The range ends just past the first closing character: for "{x = 1} skip" opening at 0, find
    // gives 6 and the range covers bytes 0 to 7. Without a closing character it runs to the end of
    // the text.
    size_t end = text.find(close, at);
    return {lines.position(at),
            lines.position(end == std::string_view::npos ? text.size() : end + 1)};
}

// The opinion with its values cut as the reports cut them.
smt::Opinion shownOpinion(const smt::Opinion& o) {
    smt::Opinion shown = o;
    shown.counterexample = smt::valuesWithin(o.counterexample, kDefaultMaxText, "counterexample");
    return shown;
}

// The message of a condition not proved: the verdict and the failing part
// first, as an editor's inline text shows the start of it; then the condition
// and its origin, what the rules left, the counterexample's state and the
// failing run.
std::string conditionMessage(const smt::ExplainRun& run, const smt::ConditionOpinion& c) {
    const smt::Opinion& o = c.opinion;
    std::string out = smt::verdictWords(shownOpinion(o), false);
    if (c.blame && !c.blame->failing.empty()) out += "; failing: " + c.blame->failing.front().text;
    out += "\n" + smt::conditionName(run, c);
    if (c.remainder) {
        StringSink remains;
        showFormulaWithin(remains, 1, c.remainder, kDefaultMaxText, "remainder");
        out += "\nremains: " + remains.text();
    }
    if (c.blame) {
        if (!o.counterexample.empty())
            out += "\nstate: the values are those " + c.origin.stateWords;
        // A concrete failing run takes precedence over the weaker words, which are shown only when
        // there is no such run.
        if (c.blame->run)
            out += "\nrun: " +
                   smt::valuesWithin(smt::describeRun(*c.blame->run), kDefaultMaxText, "run") +
                   ": the program is wrong";
        else if (!c.blame->weak.empty())
            out += "\nrun: " + smt::valuesWithin(c.blame->weak, kDefaultMaxText, "run");
    }
    for (const smt::Hint& h : c.hints)
        out += "\nhint: " + h.text;
    return out;
}

// Valid is mere information: the solver holds the condition true although the rules did not prove
// it. Verdicts that settle nothing fall to the default, a warning.
Severity severityOf(smt::Verdict v) {
    switch (v) {
    case smt::Verdict::False: return Severity::Error;
    case smt::Verdict::Valid: return Severity::Information;
    default: return Severity::Warning;
    }
}

ProofReport report(std::string_view text, const smt::ExplainRun& run) {
    ProofReport out;
    out.rejected = run.rejected;
    LineIndex lines(text);
    for (const auto& c : run.conditions) {
        // An origin without a place (negative) is clamped to 0, so its note lands on the first
        // line; the related entry for the origin is left out further down.
        size_t at = static_cast<size_t>(std::max(c.origin.at, 0));
        std::string words =
            smt::conditionName(run, c) + ": " + smt::verdictWords(shownOpinion(c.opinion), false);
        out.conditions.push_back({lines.position(at).line, words});
        // Proved conditions keep their hover note but get no diagnostic.
        if (c.opinion.verdict == smt::Verdict::Proved) continue;
        Diagnostic d;
        d.severity = severityOf(c.opinion.verdict);
        d.message = conditionMessage(run, c);
        d.range = lines.token(at);
        if (c.blame && !c.blame->failing.empty()) {
            const smt::FailingPart& f = c.blame->failing.front();
            size_t from = lines.offset(f.line, f.column);
            // The failing part's text need not stand literally in the document, so its range is
            // used only when the bytes there match; otherwise the token at that place is marked.
            if (text.substr(from, f.text.size()) == f.text)
                d.range = {lines.position(from), lines.position(from + f.text.size())};
            else
                d.range = lines.token(from);
        }
        if (c.origin.goal >= 0) {
            bool variant =
                c.origin.role == Role::VariantBound || c.origin.role == Role::VariantDecreases;
            d.related.push_back({bracketed(text, lines, static_cast<size_t>(c.origin.goal)),
                                 variant ? "the variant" : "the goal assertion"});
        }
        // Hints without an edit still appear in the message, but cannot be offered as a fix.
        for (const smt::Hint& h : c.hints)
            if (h.edit)
                d.fixes.push_back({h.text,
                                   lines.position(lines.offset(h.edit->line, h.edit->column)),
                                   h.edit->insert});
        if (c.origin.at >= 0)
            d.related.push_back({lines.token(at), "the condition comes from here: " +
                                                      originWords(c.origin, run.where)});
        // Hover explains the condition on every line its markers stand on:
        // the failing part (in a postcondition, say) and the goal.
        std::vector<long> marked = {d.range.start.line, d.range.end.line};
        for (const Related& r : d.related)
            marked.push_back(r.range.start.line);
        std::sort(marked.begin(), marked.end());
        marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
        for (long line : marked)
            if (line != lines.position(at).line) out.conditions.push_back({line, words});
        out.diagnostics.push_back(std::move(d));
    }
    return out;
}

} // namespace

ProofReport proveDocument(std::string_view text, const ProofOptions& opts,
                          const std::atomic<bool>* cancel) {
    ProofReport out;
    auto work = [&] {
        // The mark is taken before any term is made here, and the release stands after the try
        // block, so it is reached both on success and when memory runs out. By then the run and
        // the oracle are destroyed.
        TermMark mark = markTerms();
        try {
            NullSink console;
            CancellableOracle oracle(opts.timeoutMs, cancel);
            smt::ExplainOptions eopts;
            eopts.maxSteps = opts.maxSteps;
            eopts.timeoutMs = opts.timeoutMs;
            // The document's own arithmetic line wins over the option.
            eopts.arithmetic = programArithmetic(text).value_or(opts.arithmetic);
            eopts.cancel = cancel;
            smt::ExplainRun run = smt::explainText(text, eopts, console, &oracle);
            out = report(text, run);
            // Read after the run, so a flag set at any time up to here marks the report as
            // cancelled, even if every query had been answered.
            out.cancelled = oracle.cancelled();
        } catch (const std::bad_alloc&) {
            // A program whose proof needs more memory than there is: the
            // document says so, and the server goes on.
            out = ProofReport();
            Diagnostic d;
            d.severity = Severity::Warning;
            d.message = "not decided: the proof ran out of memory";
            out.diagnostics.push_back(std::move(d));
        }
        releaseTerms(mark);
    };
    // When runWithStack returns false, the work is done on the caller's own stack.
    if (!runWithStack(work)) work();
    return out;
}

} // namespace kora::lsp
