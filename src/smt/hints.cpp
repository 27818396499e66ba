#include "smt/hints.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "frontend/parser.h"
#include "frontend/places.h"
#include "run/prove.h"
#include "smt/explain.h"
#include "smt/opinion.h"
#include "smt/pool.h"
#include "terms/bigstack.h"
#include "terms/seqnames.h"
#include "terms/text.h"
#include "vcgen/subst.h"

namespace kora::smt {

namespace {

// ---- the source text of a term, as a student would write it

int exprLevel(Term e) {
    switch (static_cast<ExprTag>(e->tag)) {
    case ExprTag::Sum:
    case ExprTag::Diff: return 1;
    case ExprTag::Prod:
    case ExprTag::Quot:
    case ExprTag::Mod: return 2;
    case ExprTag::Neg: return 3;
    default: return 4;
    }
}

std::string exprSource(Term e);

std::string operand(Term e, int level, bool right) {
    int own = exprLevel(e);
    std::string s = exprSource(e);
    return own < level || (right && own == level) ? "(" + s + ")" : s;
}

std::string listSource(Term l) {
    std::string out;
    for (Term t : listItems(l))
        out += (out.empty() ? "" : ", ") + exprSource(t);
    return out;
}

std::string exprSource(Term e) {
    switch (static_cast<ExprTag>(e->tag)) {
    case ExprTag::Int: return std::to_string(e->num);
    case ExprTag::Id:
    case ExprTag::Const: return std::string(symText(e->sym));
    case ExprTag::Neg: return "-" + operand(e->arg(0), 3, false);
    case ExprTag::Sum: return operand(e->arg(0), 1, false) + " + " + operand(e->arg(1), 1, true);
    case ExprTag::Diff: return operand(e->arg(0), 1, false) + " - " + operand(e->arg(1), 1, true);
    case ExprTag::Prod: return operand(e->arg(0), 2, false) + " * " + operand(e->arg(1), 2, true);
    case ExprTag::Quot: return operand(e->arg(0), 2, false) + " div " + operand(e->arg(1), 2, true);
    case ExprTag::Mod: return operand(e->arg(0), 2, false) + " mod " + operand(e->arg(1), 2, true);
    case ExprTag::Funcall: return std::string(symText(e->sym)) + "(" + listSource(e->arg(0)) + ")";
    case ExprTag::Aref: return operand(e->arg(0), 4, false) + "[" + exprSource(e->arg(1)) + "]";
    case ExprTag::Update: return {};
    }
    return {};
}

int formulaLevel(Term f) {
    switch (static_cast<FormulaTag>(f->tag)) {
    case FormulaTag::Dis:
    case FormulaTag::Imp: return 1;
    case FormulaTag::Con: return 2;
    default: return 3;
    }
}

std::string formulaSource(Term f);

std::string part(Term f, int level, bool right) {
    int own = formulaLevel(f);
    std::string s = formulaSource(f);
    return own < level || (right && own == level) ? "(" + s + ")" : s;
}

std::string formulaSource(Term f) {
    auto cmp = [&](const char* op) {
        return exprSource(f->arg(0)) + " " + op + " " + exprSource(f->arg(1));
    };
    switch (static_cast<FormulaTag>(f->tag)) {
    case FormulaTag::True: return "true";
    case FormulaTag::False: return "false";
    case FormulaTag::Eq: return cmp("=");
    case FormulaTag::Ne: return cmp("<>");
    case FormulaTag::Lt: return cmp("<");
    case FormulaTag::Gt: return cmp(">");
    case FormulaTag::Le: return cmp("<=");
    case FormulaTag::Ge: return cmp(">=");
    case FormulaTag::Non: return "not " + part(f->arg(0), 3, false);
    case FormulaTag::Con: return part(f->arg(0), 2, false) + " and " + part(f->arg(1), 2, true);
    case FormulaTag::Dis: return part(f->arg(0), 1, false) + " or " + part(f->arg(1), 1, true);
    case FormulaTag::Imp: return part(f->arg(0), 1, false) + " ==> " + part(f->arg(1), 1, true);
    case FormulaTag::Predcall:
        return std::string(symText(f->sym)) + "(" + listSource(f->arg(0)) + ")";
    }
    return {};
}

// (e - c) + c and (e + c) - c as e: what a substitution of x - 1 for x leaves
// in x + 1.
Term tidy(Term t) {
    if (t->sort != Sort::Expr && t->sort != Sort::Formula) return t;
    if (t->is(ExprTag::Sum) || t->is(ExprTag::Diff)) {
        Term a = tidy(t->arg(0)), b = tidy(t->arg(1));
        bool undo = t->is(ExprTag::Sum) ? a->is(ExprTag::Diff) : a->is(ExprTag::Sum);
        if (undo && b->is(ExprTag::Int) && a->arg(1)->is(ExprTag::Int) && a->arg(1)->num == b->num)
            return a->arg(0);
        return t->is(ExprTag::Sum) ? mkSum(a, b) : mkDiff(a, b);
    }
    if (t->sort == Sort::Formula && t->arity == 2 && t->arg(0)->sort == Sort::Expr &&
        !t->is(FormulaTag::Predcall))
        return mkRel(static_cast<FormulaTag>(t->tag), tidy(t->arg(0)), tidy(t->arg(1)));
    if (t->is(FormulaTag::Con)) return mkCon(tidy(t->arg(0)), tidy(t->arg(1)));
    if (t->is(FormulaTag::Dis)) return mkDis(tidy(t->arg(0)), tidy(t->arg(1)));
    if (t->is(FormulaTag::Imp)) return mkImp(tidy(t->arg(0)), tidy(t->arg(1)));
    if (t->is(FormulaTag::Non)) return mkNon(tidy(t->arg(0)));
    if (t->is(ExprTag::Prod)) return mkProd(tidy(t->arg(0)), tidy(t->arg(1)));
    return t;
}

// ---- what the program holds

void variablesOf(Term t, std::set<Symbol>& out) {
    if (t->is(ExprTag::Id)) out.insert(t->sym);
    for (int i = 0; i < t->arity; ++i)
        if (t->arg(i)) variablesOf(t->arg(i), out);
}

bool mentions(Term t, Symbol x) {
    std::set<Symbol> vars;
    variablesOf(t, vars);
    return vars.count(x) > 0;
}

Term statementOf(Term n) {
    if (n->is(StmtListTag::Mklist)) return n->arg(0);
    return n->is(StmtListTag::App) ? n->arg(2) : n->arg(1);
}

void assigned(Term s, std::set<Symbol>& out);

void assignedInList(Term l, std::set<Symbol>& out) {
    for (; !l->is(StmtListTag::Mklist); l = l->arg(0))
        assigned(statementOf(l), out);
    assigned(l->arg(0), out);
}

void assigned(Term s, std::set<Symbol>& out) {
    switch (static_cast<StmtTag>(s->tag)) {
    case StmtTag::Assign: out.insert(s->sym); return;
    case StmtTag::Block: assignedInList(s->arg(1), out); return;
    case StmtTag::It: assigned(s->arg(1), out); return;
    case StmtTag::Ite:
        assigned(s->arg(1), out);
        assigned(s->arg(2), out);
        return;
    case StmtTag::While: assigned(s->arg(3), out); return;
    case StmtTag::For:
        out.insert(s->sym);
        assigned(s->arg(3), out);
        return;
    }
}

struct Loop {
    Term stmt = nullptr;
    SourceMap::Statement place;
    std::set<Symbol> assigned;          // by the body (and a FOR's own variable)
    std::map<Symbol, Term> initialised; // the last value given before the loop, in its sequence
    std::vector<int32_t> inner;         // the "{" of each intermediate assertion in the body
    bool isFor() const { return stmt->is(StmtTag::For); }
};

class ProgramShape {
  public:
    ProgramShape(Term prog, const SourceMap& where) : where_(where) {
        statement(prog->arg(1), 0, {});
        assigned(prog->arg(1), everAssigned);
    }
    std::vector<Loop> loops;
    std::set<Symbol> everAssigned;
    const Loop* loopAt(int32_t at) const {
        for (const Loop& l : loops)
            if (l.place.at == at) return &l;
        return nullptr;
    }

  private:
    void statement(Term s, uint32_t i, const std::map<Symbol, Term>& before) {
        switch (static_cast<StmtTag>(s->tag)) {
        case StmtTag::Assign: return;
        case StmtTag::Block: list(s->arg(1), i + 1); return;
        case StmtTag::It: statement(s->arg(1), i + 1, {}); return;
        case StmtTag::Ite:
            statement(s->arg(1), i + 1, {});
            statement(s->arg(2), i + 1 + numbers_.size(s->arg(1)), {});
            return;
        case StmtTag::While:
        case StmtTag::For: {
            Loop l;
            l.stmt = s;
            if (i < where_.statements.size()) l.place = where_.statements[i];
            assigned(s, l.assigned);
            l.initialised = before;
            uint32_t size = numbers_.size(s);
            for (uint32_t m = i + 1; m < i + size && m < where_.statements.size(); ++m) {
                const SourceMap::Statement& st = where_.statements[m];
                if (st.assertion >= 0 && st.assertion != st.invariant)
                    l.inner.push_back(st.assertion);
            }
            loops.push_back(std::move(l));
            statement(s->arg(3), i + 1, {});
            return;
        }
        }
    }
    void list(Term l, uint32_t first) {
        std::map<Symbol, Term> values;
        for (const StatementNumbers::Entry& e : numbers_.listEntries(l, first)) {
            // An assertion between two statements starts afresh.
            // (A WHILE after a semicolon takes its invariant for that assertion.)
            if (e.node->is(StmtListTag::App) && !e.statement->is(StmtTag::While)) values.clear();
            statement(e.statement, e.number, values);
            if (e.statement->is(StmtTag::Assign) && e.statement->arg(0)->sort == Sort::Expr &&
                !mentions(e.statement->arg(0), e.statement->sym))
                values[e.statement->sym] = e.statement->arg(0);
            else {
                std::set<Symbol> changed;
                assigned(e.statement, changed);
                for (Symbol x : changed)
                    values.erase(x);
                for (auto it = values.begin(); it != values.end();)
                    it = std::any_of(changed.begin(), changed.end(),
                                     [&](Symbol x) { return mentions(it->second, x); })
                             ? values.erase(it)
                             : std::next(it);
            }
        }
    }
    const SourceMap& where_;
    StatementNumbers numbers_;
};

// ---- places in the text

// The offset of the bracket that closes the one at `open`, or -1.
int32_t closing(std::string_view text, int32_t open) {
    if (open < 0 || size_t(open) >= text.size()) return -1;
    char o = text[size_t(open)], c = o == '{' ? '}' : o == '[' ? ']' : '\0';
    int depth = 0;
    for (size_t i = size_t(open); i < text.size(); ++i) {
        if (text[i] == o) ++depth;
        if (text[i] == c && --depth == 0) return int32_t(i);
    }
    return -1;
}

bool wordAt(std::string_view text, size_t i, std::string_view word) {
    if (i + word.size() > text.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[i + k])) != word[k]) return false;
    auto letter = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    return (i == 0 || !letter(text[i - 1])) &&
           (i + word.size() == text.size() || !letter(text[i + word.size()]));
}

// The guard of the WHILE whose keyword is at `at`: between `while` and `do`.
std::optional<TextSpan> guardSpan(std::string_view text, int32_t at) {
    if (at < 0 || !wordAt(text, size_t(at), "while")) return std::nullopt;
    for (size_t i = size_t(at) + 5; i < text.size(); ++i)
        if (wordAt(text, i, "do")) return TextSpan{at + 5, int32_t(i)};
    return std::nullopt;
}

int lineOf(const SourceMap& where, int32_t offset) {
    return where.place(offset).line;
}

// ---- candidates

enum class Source : uint8_t {
    Bound,         // a bound conjunct from the initialisation and the guard
    Carried,       // a precondition fact about a variable the loop never assigns
    Postcondition, // the goal after the loop with its bound replaced by the loop variable
    Guard,         // the guard made strict or not
    ForBefore,     // a FOR invariant for the state before the pass
    Variant,       // a variant from the guard
    Comparison,    // a comparison that wraps, written without the subtraction
    Precondition,  // a precondition under which straight-line code is right
};

struct Candidate {
    Source source;
    std::string text; // the changed program
    std::string what; // "adding 0 <= i to the invariant at line 6"
    std::optional<HintEdit> edit;
    // An added conjunct's text and its annotation's "{", else "" and -1.
    std::string added;
    int32_t annotation = -1;
    // Filled by the check: the conditions (0-based) that hold now and did not.
    bool checked = false, regresses = false;
    std::vector<size_t> fixed;
};

std::string replaced(std::string_view text, TextSpan span, std::string_view with) {
    return std::string(text.substr(0, size_t(span.begin))) + std::string(with) +
           std::string(text.substr(size_t(span.end)));
}

class Proposer {
  public:
    Proposer(std::string_view text, const SourceMap& where) : text_(text), where_(where) {}
    std::vector<Candidate> candidates;

    // `conjunct` added to the annotation whose "{" is at `open`, formula `f`.
    void addConjunct(Source source, int32_t open, Term f, Term conjunct, const std::string& name) {
        int32_t close = closing(text_, open);
        if (close < 0 || !f) return;
        for (Term c : conjunctsOf(f))
            if (c == conjunct) return;
        std::string c = formulaSource(conjunct);
        if (c.empty()) return;
        std::string what =
            "adding " + c + " to the " + name + " at line " + std::to_string(lineOf(where_, open));
        TextSpan inner{open + 1, close};
        if (f->is(FormulaTag::True)) {
            push(source, replaced(text_, inner, c), what, std::nullopt, c, open);
        } else if (formulaLevel(f) < 2) {
            std::string old(text_.substr(size_t(inner.begin), size_t(inner.end - inner.begin)));
            push(source, replaced(text_, inner, "(" + old + ") and " + c), what, std::nullopt, c,
                 open);
        } else {
            // After the last character written, so that the insertion reads on.
            int32_t end = close;
            while (end > open + 1 && text_[size_t(end - 1)] == ' ')
                --end;
            SourceMap::Place p = where_.place(end);
            push(source, replaced(text_, {end, end}, " and " + c), what,
                 HintEdit{p.line, p.column, " and " + c}, c, open);
        }
    }

    // `conjunct` added to each annotation whose "{" is in `opens` (a loop's
    // invariant and the assertions in its body, which must say it too).
    void addEverywhere(Source source, std::vector<int32_t> opens, Term conjunct,
                       const std::string& what) {
        std::string c = formulaSource(conjunct);
        if (c.empty()) return;
        std::sort(opens.begin(), opens.end());
        std::string text(text_);
        for (auto it = opens.rbegin(); it != opens.rend(); ++it) {
            int32_t close = closing(text_, *it);
            if (close < 0) return;
            std::string old = trimmed(text_.substr(size_t(*it + 1), size_t(close - *it - 1)));
            bool loose =
                old.find(" or ") != std::string::npos || old.find("==>") != std::string::npos;
            std::string now = old == "true" ? c
                              : loose       ? "(" + old + ") and " + c
                                            : old + " and " + c;
            text = text.substr(0, size_t(*it + 1)) + now + text.substr(size_t(close));
        }
        push(source, std::move(text), what, std::nullopt);
    }

    void replace(Source source, TextSpan span, const std::string& with, const std::string& what) {
        if (span.begin < 0 || span.end < span.begin) return;
        std::string_view old = text_.substr(size_t(span.begin), size_t(span.end - span.begin));
        if (trimmed(old) == with) return;
        bool spaceBefore = !old.empty() && old.front() == ' ';
        bool spaceAfter = !old.empty() && old.back() == ' ';
        std::string put = (spaceBefore ? " " : "") + with + (spaceAfter ? " " : "");
        push(source, replaced(text_, span, put), what, std::nullopt);
    }

    static std::string trimmed(std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
            s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
            s.remove_suffix(1);
        return std::string(s);
    }

  private:
    void push(Source source, std::string text, std::string what, std::optional<HintEdit> edit,
              std::string added = {}, int32_t annotation = -1) {
        for (const Candidate& c : candidates)
            if (c.text == text) return;
        Candidate c;
        c.source = source;
        c.text = std::move(text);
        c.what = std::move(what);
        c.edit = std::move(edit);
        c.added = std::move(added);
        c.annotation = annotation;
        candidates.push_back(std::move(c));
    }
    std::string_view text_;
    const SourceMap& where_;
};

// The guard `v op b` of a loop, with v a variable the loop assigns and b an
// expression it does not change; the relation as if written with v on the left.
struct Bounded {
    Symbol v = nullptr;
    Term bound = nullptr;
    FormulaTag op = FormulaTag::Lt;
};

FormulaTag mirrored(FormulaTag op) {
    switch (op) {
    case FormulaTag::Lt: return FormulaTag::Gt;
    case FormulaTag::Gt: return FormulaTag::Lt;
    case FormulaTag::Le: return FormulaTag::Ge;
    case FormulaTag::Ge: return FormulaTag::Le;
    default: return op;
    }
}

std::optional<Bounded> boundedGuard(const Loop& l) {
    Term g = l.stmt->arg(0);
    if (l.isFor() || g->sort != Sort::Formula) return std::nullopt;
    auto tag = static_cast<FormulaTag>(g->tag);
    if (tag != FormulaTag::Lt && tag != FormulaTag::Le && tag != FormulaTag::Gt &&
        tag != FormulaTag::Ge && tag != FormulaTag::Ne)
        return std::nullopt;
    auto unchanged = [&](Term e) {
        std::set<Symbol> vars;
        variablesOf(e, vars);
        return std::none_of(vars.begin(), vars.end(),
                            [&](Symbol x) { return l.assigned.count(x) > 0; });
    };
    Term a = g->arg(0), b = g->arg(1);
    if (a->is(ExprTag::Id) && l.assigned.count(a->sym) && unchanged(b))
        return Bounded{a->sym, b, tag};
    if (b->is(ExprTag::Id) && l.assigned.count(b->sym) && unchanged(a))
        return Bounded{b->sym, a, mirrored(tag)};
    return std::nullopt;
}

// ---- the check of the changed programs

// Past this many conditions a program gets no hints; past this many questions
// to the solver the remaining changes are not checked.
constexpr size_t kMaxConditionsHinted = 2000;
constexpr size_t kMaxQuestions = 300;
constexpr size_t kQuestionsPerThread = 2;

struct Batch {
    std::vector<Term> asked;                // each changed condition once
    std::unordered_map<Term, size_t> index; // into asked
    std::vector<char> holds;                // per asked
    size_t add(Term t) {
        auto [it, fresh] = index.emplace(t, asked.size());
        if (fresh) asked.push_back(t);
        return it->second;
    }
};

void askAll(Batch& batch, Oracle& oracle, const HintOptions& opts) {
    batch.holds.assign(batch.asked.size(), 0);
    if (batch.asked.empty()) return;
    sequenceNames();
    std::atomic<size_t> next{0};
    Query q;
    q.arith = opts.arithmetic == Arithmetic::Unbounded ? Arith::Unbounded : Arith::Bits16;
    q.timeoutMs = opts.timeoutMs;
    q.answerOnly = true;
    auto each = [&] {
        for (size_t i = next++; i < batch.asked.size(); i = next++)
            batch.holds[i] = oracle.check(batch.asked[i], q).answer == Answer::Valid;
    };
    unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    // A thread's first question makes its solver context, which costs more than
    // a small question: a thread for every few questions.
    size_t n =
        std::min<size_t>((batch.asked.size() + kQuestionsPerThread - 1) / kQuestionsPerThread,
                         opts.threads ? opts.threads : cores);
    std::vector<StackThread> threads;
    try {
        for (size_t k = 1; k < n; ++k)
            threads.emplace_back(each);
    } catch (const std::system_error&) {
    }
    if (!runWithStack(each)) each();
    for (auto& t : threads)
        t.join();
}

// What a change leaves to show of a condition that held: with every
// hypothesis kept, only the goal's new conjuncts (nothing, when it has none);
// otherwise the changed condition whole. A change that adds a conjunct to an
// annotation keeps its hypotheses, so most of its conditions ask nothing or a
// little of the solver.
Term stillToShow(Term was, Term now) {
    if (!was->is(FormulaTag::Imp) || !now->is(FormulaTag::Imp)) return now;
    std::vector<Term> hypotheses = conjunctsOf(now->arg(0));
    std::set<Term> known(hypotheses.begin(), hypotheses.end());
    for (Term h : conjunctsOf(was->arg(0)))
        if (!known.count(h)) return now;
    for (Term g : conjunctsOf(was->arg(1)))
        known.insert(g);
    Term rest = nullptr;
    for (Term g : conjunctsOf(now->arg(1)))
        if (!known.count(g)) rest = rest ? mkCon(rest, g) : g;
    return rest ? mkImp(now->arg(0), rest) : nullptr;
}

bool holdsNow(const ConditionOpinion& c) {
    Verdict v = c.opinion.verdict;
    return v == Verdict::Proved || v == Verdict::Valid || (v == Verdict::Unknown && c.proved);
}

// A condition the solver refuted. One it could not decide in time gives none:
// the changed program's would not be decided either.
bool wanting(const ConditionOpinion& c) {
    return c.opinion.verdict == Verdict::False || c.opinion.verdict == Verdict::Overflow;
}

std::string numbersText(const std::vector<size_t>& fixed, const ExplainRun& run) {
    std::string out = fixed.size() == 1 ? "condition " : "conditions ";
    for (size_t k = 0; k < fixed.size(); ++k) {
        if (k) out += k + 1 == fixed.size() ? " and " : ", ";
        out += std::to_string(run.conditions[fixed[k]].number);
    }
    return out;
}

// ---- the sources, one by one

struct Context {
    std::string_view text;
    const SourceMap& where;
    Term prog;
    const ProgramShape& shape;
    Proposer& out;
};

void boundConjunct(const Context& cx, const Loop& l, Term conjunct) {
    cx.out.addConjunct(Source::Bound, l.place.invariant, l.stmt->arg(2), conjunct, "invariant");
    if (l.inner.empty()) return;
    std::vector<int32_t> opens = l.inner;
    std::string lines;
    for (size_t k = 0; k < opens.size(); ++k)
        lines += (k ? ", " : "") + std::to_string(lineOf(cx.where, opens[k]));
    opens.push_back(l.place.invariant);
    cx.out.addEverywhere(Source::Bound, opens, conjunct,
                         "adding " + formulaSource(conjunct) + " to the invariant at line " +
                             std::to_string(lineOf(cx.where, l.place.invariant)) +
                             " and to the assertion" + (l.inner.size() > 1 ? "s" : "") +
                             " at line" + (l.inner.size() > 1 ? "s " : " ") + lines);
}

void boundConjuncts(const Context& cx, const Loop& l) {
    if (l.place.invariant < 0) return;
    auto b = boundedGuard(l);
    if (!b) {
        // A guard that is no bound (a[i] <> 0): the values the loop's
        // variables start from, on either side.
        for (const auto& [x, start] : l.initialised) {
            if (!l.assigned.count(x) || l.isFor()) continue;
            boundConjunct(cx, l, mkLe(start, mkId(x)));
            boundConjunct(cx, l, mkLe(mkId(x), start));
        }
        return;
    }
    Term v = mkId(b->v);
    // The guard, weakened by the step that leaves the loop.
    switch (b->op) {
    case FormulaTag::Lt: boundConjunct(cx, l, mkLe(v, b->bound)); break;
    case FormulaTag::Gt: boundConjunct(cx, l, mkGe(v, b->bound)); break;
    case FormulaTag::Le: boundConjunct(cx, l, mkLe(v, mkSum(b->bound, mkInt(1)))); break;
    case FormulaTag::Ge: boundConjunct(cx, l, mkGe(v, mkDiff(b->bound, mkInt(1)))); break;
    default: break;
    }
    // The value the loop starts from, on the side the loop moves away from.
    auto it = l.initialised.find(b->v);
    if (it == l.initialised.end()) return;
    Term start = it->second;
    bool up = b->op == FormulaTag::Lt || b->op == FormulaTag::Le || b->op == FormulaTag::Ne;
    bool down = b->op == FormulaTag::Gt || b->op == FormulaTag::Ge || b->op == FormulaTag::Ne;
    if (up) boundConjunct(cx, l, mkLe(start, v));
    if (down) boundConjunct(cx, l, mkLe(v, start));
}

void carriedFacts(const Context& cx, const Loop& l) {
    if (l.place.invariant < 0) return;
    std::vector<Term> facts;
    for (Term fact : conjunctsOf(cx.prog->arg(0))) {
        if (fact->is(FormulaTag::True)) continue;
        std::set<Symbol> vars;
        variablesOf(fact, vars);
        if (vars.empty()) continue;
        bool kept = std::none_of(vars.begin(), vars.end(),
                                 [&](Symbol x) { return cx.shape.everAssigned.count(x) > 0; });
        if (!kept) continue;
        facts.push_back(fact);
        cx.out.addConjunct(Source::Carried, l.place.invariant, l.stmt->arg(2), fact, "invariant");
    }
    if (facts.size() < 2) return;
    Term all = facts.front();
    for (size_t k = 1; k < facts.size(); ++k)
        all = mkCon(all, facts[k]);
    cx.out.addConjunct(Source::Carried, l.place.invariant, l.stmt->arg(2), all, "invariant");
}

// The goal after the loop, from its exit condition `exit` (I and not b ==> Q).
void postconditionAsInvariant(const Context& cx, const Loop& l, Term exit, int32_t goalAt) {
    auto b = boundedGuard(l);
    if (!b || l.place.invariant < 0 || !exit || !exit->is(FormulaTag::Imp)) return;
    if (!b->bound->is(ExprTag::Id) && !b->bound->is(ExprTag::Const)) return;
    Term v = mkId(b->v);
    Term by = b->op == FormulaTag::Lt ? v : b->op == FormulaTag::Le ? mkDiff(v, mkInt(1)) : nullptr;
    if (!by) return;
    // The goal as written: a loop inside a loop with a variant also has the
    // outer variant's bound among its conjuncts, which is no one's to write.
    std::vector<Term> goal = conjunctsOf(exit->arg(1));
    size_t written = goalAt >= 0 ? conjunctSpans(cx.text, goalAt).size() : 0;
    if (written && written < goal.size()) goal.resize(written);
    std::vector<Term> made;
    for (Term q : goal) {
        Term r = b->bound->is(ExprTag::Id) ? substFormula(by, b->bound->sym, q) : nullptr;
        if (!r || r == q) continue;
        made.push_back(r);
        cx.out.addConjunct(Source::Postcondition, l.place.invariant, l.stmt->arg(2), r,
                           "invariant");
    }
    if (made.size() > 1) {
        Term all = made.front();
        for (size_t k = 1; k < made.size(); ++k)
            all = mkCon(all, made[k]);
        cx.out.addConjunct(Source::Postcondition, l.place.invariant, l.stmt->arg(2), all,
                           "invariant");
    }
}

void guardBoundary(const Context& cx, const Loop& l) {
    Term g = l.stmt->arg(0);
    if (l.isFor() || g->sort != Sort::Formula) return;
    auto span = guardSpan(cx.text, l.place.at);
    if (!span) return;
    FormulaTag other;
    switch (static_cast<FormulaTag>(g->tag)) {
    case FormulaTag::Lt: other = FormulaTag::Le; break;
    case FormulaTag::Le: other = FormulaTag::Lt; break;
    case FormulaTag::Gt: other = FormulaTag::Ge; break;
    case FormulaTag::Ge: other = FormulaTag::Gt; break;
    case FormulaTag::Ne: other = FormulaTag::Lt; break;
    default: return;
    }
    std::string guard = formulaSource(mkRel(other, g->arg(0), g->arg(1)));
    cx.out.replace(Source::Guard, *span, guard,
                   "writing the guard at line " + std::to_string(lineOf(cx.where, l.place.at)) +
                       " as " + guard);
}

void variantFromGuard(const Context& cx, const Loop& l) {
    auto b = boundedGuard(l);
    if (!b || l.place.variant < 0) return;
    int32_t close = closing(cx.text, l.place.variant);
    if (close < 0) return;
    Term v = mkId(b->v);
    Term t = nullptr;
    switch (b->op) {
    case FormulaTag::Lt: t = mkDiff(b->bound, v); break;
    case FormulaTag::Le: t = mkDiff(mkSum(b->bound, mkInt(1)), v); break;
    case FormulaTag::Gt: t = mkDiff(v, b->bound); break;
    case FormulaTag::Ge: t = mkSum(mkDiff(v, b->bound), mkInt(1)); break;
    default: return;
    }
    if (t == l.stmt->arg(1)) return;
    std::string s = exprSource(t);
    cx.out.replace(Source::Variant, {l.place.variant + 1, close}, s,
                   "writing the variant at line " +
                       std::to_string(lineOf(cx.where, l.place.variant)) + " as " + s);
}

void forBeforePass(const Context& cx, const Loop& l) {
    if (!l.isFor() || l.place.invariant < 0) return;
    int32_t close = closing(cx.text, l.place.invariant);
    if (close < 0) return;
    Term x = mkId(l.stmt->sym), inv = l.stmt->arg(2);
    for (Term by : {mkDiff(x, mkInt(1)), mkSum(x, mkInt(1))}) {
        Term r = tidy(substFormula(by, l.stmt->sym, inv));
        if (r == inv) return;
        std::string s = formulaSource(r);
        cx.out.replace(Source::ForBefore, {l.place.invariant + 1, close}, s,
                       "writing the invariant at line " +
                           std::to_string(lineOf(cx.where, l.place.invariant)) +
                           " for the state before each pass, as " + s + ",");
    }
}

void divisors(Term t, std::set<Symbol>& dividends, std::set<Symbol>& divisorsOut) {
    if (t->is(ExprTag::Mod) || t->is(ExprTag::Quot)) {
        variablesOf(t->arg(0), dividends);
        variablesOf(t->arg(1), divisorsOut);
    }
    for (int i = 0; i < t->arity; ++i)
        if (t->arg(i)) divisors(t->arg(i), dividends, divisorsOut);
}

// A value of a counterexample this far from 0 is an input to keep smaller.
constexpr int64_t kLargeValue = 100;

// Facts of the start values that make a straight-line program right: a
// dividend not negative, a divisor not 0, a value the counterexample takes
// below 0 not negative.
void preconditionFacts(const Context& cx, const ConditionOpinion& c) {
    if (cx.where.pre < 0) return;
    std::set<Symbol> dividends, divs;
    divisors(cx.prog->arg(1), dividends, divs);
    Term pre = cx.prog->arg(0);
    std::vector<Term> facts;
    auto add = [&](Term f) {
        if (std::find(facts.begin(), facts.end(), f) != facts.end()) return;
        facts.push_back(f);
        cx.out.addConjunct(Source::Precondition, cx.where.pre, pre, f, "precondition");
    };
    for (Symbol x : dividends)
        if (!cx.shape.everAssigned.count(x)) add(mkLe(mkInt(0), mkId(x)));
    for (Symbol x : divs)
        if (!cx.shape.everAssigned.count(x)) add(mkGt(mkId(x), mkInt(0)));
    for (const auto& [name, value] : c.opinion.values.ids)
        if (value.kind == Kind::Int && value.num < 0 && !cx.shape.everAssigned.count(name))
            add(mkLe(mkInt(0), mkId(name)));
    // Inputs kept small: nearer 0 than a large value of the counterexample,
    // where a result wraps, on its side or on both.
    std::vector<Term> both;
    if (c.opinion.verdict == Verdict::Overflow) {
        for (const auto& [name, value] : c.opinion.values.ids) {
            if (value.kind != Kind::Int || cx.shape.everAssigned.count(name)) continue;
            int64_t n = (value.num < 0 ? -value.num : value.num) - 1;
            if (n < kLargeValue) continue;
            Term x = mkId(name), bound = mkInt(n);
            add(value.num > 0 ? mkLe(x, bound) : mkLe(mkNeg(bound), x));
            both.push_back(mkCon(mkLe(mkNeg(bound), x), mkLe(x, bound)));
        }
    }
    if (facts.size() > 1) {
        Term all = facts.front();
        for (size_t k = 1; k < facts.size(); ++k)
            all = mkCon(all, facts[k]);
        cx.out.addConjunct(Source::Precondition, cx.where.pre, pre, all, "precondition");
    }
    for (Term f : both)
        cx.out.addConjunct(Source::Precondition, cx.where.pre, pre, f, "precondition");
}

// `x - y >= 0` (and the other comparisons of a difference with 0) in an
// annotation's conjunct or a guard, written as `x >= y`.
void comparisons(const Context& cx) {
    auto direct = [](Term f) -> Term {
        if (f->sort != Sort::Formula) return nullptr;
        auto tag = static_cast<FormulaTag>(f->tag);
        if (tag != FormulaTag::Lt && tag != FormulaTag::Le && tag != FormulaTag::Gt &&
            tag != FormulaTag::Ge && tag != FormulaTag::Eq && tag != FormulaTag::Ne)
            return nullptr;
        Term a = f->arg(0), b = f->arg(1);
        auto zero = [](Term e) { return e->is(ExprTag::Int) && e->num == 0; };
        if (a->is(ExprTag::Diff) && zero(b)) return mkRel(tag, a->arg(0), a->arg(1));
        if (b->is(ExprTag::Diff) && zero(a)) return mkRel(tag, b->arg(1), b->arg(0));
        return nullptr;
    };
    auto annotation = [&](int32_t open, Term f) {
        if (open < 0 || !f) return;
        std::vector<Term> parts = conjunctsOf(f);
        std::vector<TextSpan> spans = conjunctSpans(cx.text, open, f);
        if (spans.size() != parts.size()) return;
        for (size_t k = 0; k < parts.size(); ++k)
            if (Term d = direct(parts[k])) {
                std::string s = formulaSource(d);
                std::string old = Proposer::trimmed(
                    cx.text.substr(size_t(spans[k].begin), size_t(spans[k].end - spans[k].begin)));
                cx.out.replace(Source::Comparison, spans[k], s,
                               "writing " + old + " at line " +
                                   std::to_string(lineOf(cx.where, spans[k].begin)) + " as " + s +
                                   " (which cannot wrap around)");
            }
    };
    annotation(cx.where.pre, cx.prog->arg(0));
    annotation(cx.where.post, cx.prog->arg(2));
    for (const Loop& l : cx.shape.loops) {
        annotation(l.place.invariant, l.stmt->arg(2));
        if (l.isFor()) continue;
        Term d = direct(l.stmt->arg(0));
        auto span = guardSpan(cx.text, l.place.at);
        if (!d || !span) continue;
        std::string s = formulaSource(d);
        cx.out.replace(Source::Comparison, *span, s,
                       "writing the guard at line " + std::to_string(lineOf(cx.where, l.place.at)) +
                           " as " + s + " (which cannot wrap around)");
    }
}

// The loop a condition speaks of: its own, or the one whose invariant it
// establishes.
const Loop* loopOf(const ProgramShape& shape, const Origin& o) {
    if (o.role != Role::Assign && o.role != Role::IfFalse) return shape.loopAt(o.at);
    for (const Loop& l : shape.loops)
        if (o.goal >= 0 && o.goal == l.place.invariant) return &l;
    if (o.state == StateAt::Iteration) return shape.loopAt(o.stateAt);
    return nullptr;
}

// In words, when no change checks: which annotation to strengthen, and a
// variable it leaves free.
std::string inWords(const Context& cx, const ConditionOpinion& c, const Loop* loop) {
    // A failing run says the program is wrong; a function the counterexample
    // chose says nothing of what the annotation allows.
    if ((c.blame && c.blame->run) || !c.opinion.chosen.empty()) return {};
    std::string annotation;
    Term formula = nullptr;
    const Origin& o = c.origin;
    if (o.state == StateAt::Start && cx.where.pre >= 0) {
        annotation = "the precondition at line " + std::to_string(lineOf(cx.where, cx.where.pre));
        formula = cx.prog->arg(0);
    } else if ((o.state == StateAt::Iteration || o.state == StateAt::LoopEnd) && o.stateAt >= 0) {
        const Loop* l = cx.shape.loopAt(o.stateAt);
        if (!l) l = loop;
        if (l && l->place.invariant >= 0) {
            annotation =
                "the invariant at line " + std::to_string(lineOf(cx.where, l->place.invariant));
            formula = l->stmt->arg(2);
        }
    } else if (o.state == StateAt::Before && o.stateAt >= 0) {
        // A WHILE after a semicolon takes its own invariant for the assertion before it.
        const Loop* l = cx.shape.loopAt(o.stateAt);
        if (l && l->place.invariant >= 0 && l->place.invariant == l->place.assertion) {
            annotation =
                "the invariant at line " + std::to_string(lineOf(cx.where, l->place.invariant));
            formula = l->stmt->arg(2);
        } else {
            annotation = "the assertion before line " + std::to_string(lineOf(cx.where, o.stateAt));
        }
    }
    if (annotation.empty()) return {};
    // A value of the counterexample that the annotation says nothing of, else
    // one the loop changes.
    std::string free;
    std::set<Symbol> said;
    if (formula) variablesOf(formula, said);
    std::set<Symbol> inGoal;
    if (c.condition->is(FormulaTag::Imp)) variablesOf(c.condition->arg(1), inGoal);
    // In name order, not in the order of the symbols' addresses (which
    // differs from build to build).
    std::vector<std::pair<Symbol, Value>> values(c.opinion.values.ids.begin(),
                                                 c.opinion.values.ids.end());
    std::stable_sort(values.begin(), values.end(),
                     [](const auto& a, const auto& b) { return nameLess(a.first, b.first); });
    for (int pass = 0; pass < 2 && free.empty(); ++pass)
        for (const auto& [name, value] : values) {
            if (value.kind != Kind::Int || !inGoal.count(name)) continue;
            bool pick = pass == 0 ? !said.count(name) : loop && loop->assigned.count(name);
            if (pick) {
                std::string x(symText(name));
                free = x + " free (here " + x + " = " + std::to_string(value.num) + ")";
                break;
            }
        }
    std::string out = "no single change was found that checks: strengthen " + annotation;
    return free.empty() ? out : out + ", which leaves " + free;
}

} // namespace

void addHints(ExplainRun& run, std::string_view text, Oracle& oracle, const HintOptions& opts) {
    bool any = std::any_of(run.conditions.begin(), run.conditions.end(), wanting);
    // A program of many conditions is no exercise to hint at: each change
    // would generate them all again.
    if (run.rejected || !any || run.conditions.size() > kMaxConditionsHinted) return;
    auto work = [&] {
        NullSink quiet;
        const SourceMap& where = run.where;
        Term prog = run.program;
        if (!prog) return;
        ProgramShape shape(prog, where);
        Proposer out(text, where);
        Context cx{text, where, prog, shape, out};

        // Candidates for each condition that needs one, in its order; the
        // sources of the program as a whole once.
        std::set<const Loop*> bounded, carried, guarded, varied, before;
        bool compared = false;
        for (const ConditionOpinion& c : run.conditions) {
            if (!wanting(c)) continue;
            const Loop* l = loopOf(shape, c.origin);
            Role r = c.origin.role;
            if (l && bounded.insert(l).second) boundConjuncts(cx, *l);
            if (l && carried.insert(l).second) carriedFacts(cx, *l);
            if (l && r == Role::Exit) postconditionAsInvariant(cx, *l, c.condition, c.origin.goal);
            if (l && (r == Role::Preserved || r == Role::Exit) && guarded.insert(l).second)
                guardBoundary(cx, *l);
            if (l && (r == Role::VariantBound || r == Role::VariantDecreases) &&
                varied.insert(l).second)
                variantFromGuard(cx, *l);
            if (l && l->isFor() && before.insert(l).second) forBeforePass(cx, *l);
            // Each such condition's own values (a candidate made twice is kept once).
            if (c.origin.state == StateAt::Start) preconditionFacts(cx, c);
            if (c.opinion.verdict == Verdict::Overflow && !compared) {
                compared = true;
                comparisons(cx);
            }
        }
        std::vector<Candidate>& candidates = out.candidates;
        std::stable_sort(
            candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.source < b.source; });
        if (candidates.size() > opts.maxCandidates) candidates.resize(opts.maxCandidates);

        // Each changed program's conditions; those the change left as they
        // were keep their verdicts, the others are asked in one batch.
        Batch batch;
        std::vector<std::vector<std::optional<size_t>>> asks(candidates.size()),
            vacuous(candidates.size());
        std::vector<char> usable(candidates.size(), 0);
        std::vector<std::vector<Term>> made(candidates.size());
        for (size_t k = 0; k < candidates.size(); ++k) {
            ProgramConditions changed = programConditions(candidates[k].text, quiet);
            if (!changed.conditions) continue;
            std::vector<Term>& items = made[k] = listItems(changed.conditions);
            if (items.size() != run.conditions.size()) continue;
            // The changes after one that would pass the bound on the questions wait
            // for no answer: they are left out.
            size_t before = batch.asked.size();
            std::vector<std::optional<size_t>> these, empty;
            for (size_t j = 0; j < items.size(); ++j) {
                const ConditionOpinion& was = run.conditions[j];
                Term asked = items[j] == was.condition ? nullptr
                             : holdsNow(was)           ? stillToShow(was.condition, items[j])
                                                       : items[j];
                these.push_back(asked ? std::optional<size_t>(batch.add(asked)) : std::nullopt);
                // A condition made to hold only because nothing meets its
                // hypothesis any more (a precondition that no run of a branch
                // satisfies) is not mended. Only a stronger precondition can
                // do that: an invariant made stronger must still be kept.
                bool hollow = asked && !holdsNow(was) && items[j]->is(FormulaTag::Imp) &&
                              candidates[k].source == Source::Precondition;
                empty.push_back(hollow ? std::optional<size_t>(batch.add(mkNon(items[j]->arg(0))))
                                       : std::nullopt);
            }
            if (batch.asked.size() > kMaxQuestions && before > 0) {
                for (size_t q = batch.asked.size(); q-- > before;)
                    batch.index.erase(batch.asked[q]);
                batch.asked.resize(before);
                break;
            }
            usable[k] = 1;
            asks[k] = std::move(these);
            vacuous[k] = std::move(empty);
        }
        askAll(batch, oracle, opts);
        for (size_t k = 0; k < candidates.size(); ++k) {
            Candidate& cand = candidates[k];
            if (!usable[k]) continue;
            cand.checked = true;
            for (size_t j = 0; j < asks[k].size(); ++j) {
                // Not asked: the condition is as it was, or it held and still holds.
                bool before = holdsNow(run.conditions[j]);
                bool after = asks[k][j] ? batch.holds[*asks[k][j]] != 0 : before;
                if (before && !after) cand.regresses = true;
                bool hollow = vacuous[k][j] && batch.holds[*vacuous[k][j]];
                if (!before && after && !hollow) cand.fixed.push_back(j);
            }
        }
        for (size_t j = 0; j < run.conditions.size(); ++j) {
            ConditionOpinion& c = run.conditions[j];
            if (!wanting(c)) continue;
            std::vector<const Candidate*> good;
            for (const Candidate& cand : candidates)
                if (cand.checked && !cand.regresses &&
                    std::find(cand.fixed.begin(), cand.fixed.end(), j) != cand.fixed.end())
                    good.push_back(&cand);
            // Of the same source, the change that makes more hold first, and of
            // those the smaller.
            std::stable_sort(good.begin(), good.end(), [](const Candidate* a, const Candidate* b) {
                if (a->source != b->source) return a->source < b->source;
                if (a->fixed.size() != b->fixed.size()) return a->fixed.size() > b->fixed.size();
                return a->added.size() < b->added.size();
            });
            std::vector<const Candidate*> given;
            for (const Candidate* cand : good) {
                if (c.hints.size() == kMaxHints) break;
                // A conjunct added beside one already hinted at says nothing new.
                bool more = std::any_of(given.begin(), given.end(), [&](const Candidate* g) {
                    return !g->added.empty() && g->annotation == cand->annotation &&
                           cand->added.find(g->added) != std::string::npos;
                });
                if (more) continue;
                given.push_back(cand);
                c.hints.push_back(
                    {cand->what + " makes " + numbersText(cand->fixed, run) + " hold", cand->edit});
            }
            if (c.hints.empty()) {
                std::string words = inWords(cx, c, loopOf(shape, c.origin));
                if (!words.empty()) c.hints.push_back({words, std::nullopt});
            }
        }
    };
    if (!runWithStack(work)) work();
}

std::string hintsJson(const std::vector<Hint>& hints) {
    std::string out = "[";
    for (size_t k = 0; k < hints.size(); ++k) {
        const Hint& h = hints[k];
        out +=
            (k ? ", " : "") + std::string("{\"text\": \"") + jsonEscape(h.text) + "\", \"edit\": ";
        if (h.edit)
            out += "{\"line\": " + std::to_string(h.edit->line) +
                   ", \"column\": " + std::to_string(h.edit->column) + ", \"insert\": \"" +
                   jsonEscape(h.edit->insert) + "\"}";
        else
            out += "null";
        out += "}";
    }
    return out + "]";
}

} // namespace kora::smt
