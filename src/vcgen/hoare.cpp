#include "vcgen/hoare.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frontend/places.h"
#include "vcgen/subst.h"

namespace kora {

namespace {

using Conds = std::vector<Term>;

// The placeholder for the value of a loop variant before one iteration.
Symbol placeholder() {
    static Symbol s = intern("_");
    return s;
}

bool occursIn(Symbol x, Term t) {
    if (t->is(ExprTag::Id) && t->sym == x) return true;
    for (int i = 0; i < t->arity; ++i)
        if (occursIn(x, t->arg(i))) return true;
    return false;
}

// Every variable the statement assigns, nested statements included, in text order.
void assignedVars(Term s, std::vector<Symbol>& out);

void assignedVarsOfList(Term l, std::vector<Symbol>& out) {
    // The list grows at its right end; collect from the left.
    std::vector<Term> stmts;
    for (; !l->is(StmtListTag::Mklist); l = l->arg(0))
        stmts.push_back(l->is(StmtListTag::App) ? l->arg(2) : l->arg(1));
    stmts.push_back(l->arg(0));
    for (auto it = stmts.rbegin(); it != stmts.rend(); ++it)
        assignedVars(*it, out);
}

void assignedVars(Term s, std::vector<Symbol>& out) {
    switch (static_cast<StmtTag>(s->tag)) {
    case StmtTag::Assign: out.push_back(s->sym); return; // a[i] := e assigns a
    case StmtTag::Block: assignedVarsOfList(s->arg(1), out); return;
    case StmtTag::It: assignedVars(s->arg(1), out); return;
    case StmtTag::Ite:
        assignedVars(s->arg(1), out);
        assignedVars(s->arg(2), out);
        return;
    case StmtTag::While: assignedVars(s->arg(3), out); return;
    case StmtTag::For:
        out.push_back(s->sym); // a FOR assigns its own control variable
        assignedVars(s->arg(3), out);
        return;
    }
}

// The words of a role, as the path of a loop's or an IF's own condition says it.
const char* roleWords(Role role) {
    switch (role) {
    case Role::Assign: return "";
    case Role::IfFalse: return "the condition is false";
    case Role::Entry: return "the invariant holds on entry";
    case Role::VariantBound: return "the variant is not negative on entry";
    case Role::Exit: return "the invariant and the exit condition give what follows";
    case Role::Preserved: return "the body keeps the invariant";
    case Role::VariantDecreases: return "the body decreases the variant";
    case Role::ForFirst: return "the invariant holds for the first value";
    case Role::ForLast: return "the invariant after the last value gives what follows";
    case Role::ForEmpty: return "an empty range gives what follows";
    }
    return "";
}

// The conditions of one part of the program, in order. A loop with a variant
// makes its body's conditions twice, and a loop inside that body makes the
// conditions of its own body the same way each time: those two lists depend on
// the loop alone, so they are made once and every copy refers to them.
struct Segment;
struct Item {
    Term cond = nullptr;           // a condition, with its origin (the path from
    Origin origin;                 // the segment's start) ...
    const Segment* part = nullptr; // ... or a whole shared part, origin.path leading to it
};
struct Segment {
    std::vector<Item> items;
    size_t count = 0; // conditions, those of the shared parts included
};

class Generator {
  public:
    Generator(Sink& out, const GenerateOptions& opts) : out_(out), opts_(opts) {
        open_.push_back(&root_);
    }

    // The list with its origins, or nullptr.
    Term conditions(bool made, std::vector<Origin>* origins) {
        if (!made) return nullptr;
        Conds c;
        c.reserve(root_.count);
        if (origins) origins->clear();
        flatten(root_, {}, c, origins);
        return listOf(c);
    }

    bool program(Term P, Term s, Term Q) { return vc(P, s, 0, Q, postGoal()); }
    bool programList(Term P, Term l, Term Q) { return list(P, l, 0, Q, postGoal()); }

  private:
    // The state a hypothesis speaks of.
    struct Point {
        StateAt state = StateAt::Start;
        int32_t at = -1;
        std::string words = "when the program starts";
    };
    Point before(uint32_t i) const {
        return {StateAt::Before, at(i), "before the statement" + atLine(i)};
    }
    Point iteration(const char* keyword, uint32_t i) const {
        return {StateAt::Iteration, at(i),
                std::string("at the start of an iteration of the ") + construct(keyword, i)};
    }
    Point loopEnd(const char* keyword, uint32_t i) const {
        return {StateAt::LoopEnd, at(i), "when the " + construct(keyword, i) + " ends"};
    }
    struct Context {
        Role role = Role::Assign; // of a condition that an assignment makes here
        int32_t loop = -1;        // inside a loop body: the loop's keyword
        Point from;               // the state the hypotheses here speak of
    };
    // Inside the body of the loop at statement i.
    Context bodyOf(Role role, const char* keyword, uint32_t i) const {
        return {role, at(i), iteration(keyword, i)};
    }
    struct LoopBodies {
        const Segment* keeps = nullptr;     // the body keeps the invariant and the bound
        const Segment* decreases = nullptr; // the body decreases the variant
    };

    Sink& out_;
    const GenerateOptions& opts_;
    Segment root_;
    std::deque<Segment> segments_;
    std::vector<Segment*> open_; // the segments being filled, the current one last
    OriginPath path_;            // from the current segment's start
    Context ctx_;
    std::unordered_map<uint32_t, LoopBodies> loopBodies_; // by the loop's statement number
    StatementNumbers numbers_;
    bool overLimit_ = false;

    int32_t postGoal() const { return opts_.where ? opts_.where->post : -1; }

    // The places of statement number i (in the order statements begin in the text).
    const SourceMap::Statement* placeOf(uint32_t i) const {
        if (!opts_.where || i >= opts_.where->statements.size()) return nullptr;
        return &opts_.where->statements[i];
    }
    int32_t at(uint32_t i) const { return placeOf(i) ? placeOf(i)->at : -1; }
    // A place, or the statement's own when the annotation is not written.
    int32_t orAt(int32_t place, uint32_t i) const { return place >= 0 ? place : at(i); }
    int32_t invariantAt(uint32_t i) const {
        return orAt(placeOf(i) ? placeOf(i)->invariant : -1, i);
    }
    int32_t variantAt(uint32_t i) const { return orAt(placeOf(i) ? placeOf(i)->variant : -1, i); }
    int32_t assertionAt(uint32_t i) const {
        return orAt(placeOf(i) ? placeOf(i)->assertion : -1, i);
    }
    // " at line 5", or nothing when the program has no text.
    std::string atLine(uint32_t i) const {
        if (at(i) < 0) return "";
        return " at line " + std::to_string(opts_.where->place(at(i)).line);
    }
    // "WHILE at line 5"
    std::string construct(const char* keyword, uint32_t i) const { return keyword + atLine(i); }

    uint32_t size(Term s) { return numbers_.size(s); }

    size_t openCount() const {
        size_t n = 0;
        for (const Segment* s : open_)
            n += s->count;
        return n;
    }
    // Ends generation once the list would pass the limit, naming the loop at
    // statement `loop` (or none: -1).
    bool withinLimit(int64_t loop) {
        if (!opts_.maxConditions || openCount() <= opts_.maxConditions) return true;
        if (overLimit_) return false;
        overLimit_ = true;
        std::string line = "more than " + std::to_string(opts_.maxConditions) +
                           " verification conditions, generation stopped";
        if (loop >= 0) {
            line += " in the " + construct("WHILE", uint32_t(loop)) +
                    ": a loop with a variant lists the conditions of its body twice, once for "
                    "the invariant and once for the variant, and so does every such loop "
                    "inside it";
        }
        out_.write(line + "\n");
        return false;
    }
    int64_t innermostLoop() const { return loops_.empty() ? -1 : loops_.back(); }
    std::vector<uint32_t> loops_; // the loops with a variant whose bodies are being made

    // The path one construct deeper, which the paths below it share.
    OriginPath pathInto(const char* keyword, uint32_t i, const char* words) const {
        return path_.grown({construct(keyword, i), words});
    }
    // The path of a construct's own condition, or of a shared part.
    OriginPath pathTo(const char* keyword, uint32_t i, const char* words) const {
        return path_.endingWith({construct(keyword, i), words});
    }
    bool add(Term cond, Role role, int32_t place, int32_t goal, OriginPath path, Point from) {
        open_.back()->items.push_back(
            Item{cond, Origin{role, place, goal, std::move(path), from.state, from.at,
                              std::move(from.words)}});
        ++open_.back()->count;
        return withinLimit(innermostLoop());
    }
    // A loop's or an IF's own condition.
    bool own(Term cond, Role role, const char* keyword, uint32_t i, int32_t goal) {
        bool atEnd = role == Role::Exit || role == Role::ForLast;
        Point from = atEnd ? loopEnd(keyword, i) : ctx_.from;
        return add(cond, role, at(i), goal, pathTo(keyword, i, roleWords(role)), from);
    }
    bool addPart(const Segment* part, OriginPath path, uint32_t loop) {
        Item item;
        item.part = part;
        item.origin.path = std::move(path);
        open_.back()->items.push_back(std::move(item));
        open_.back()->count += part->count;
        return withinLimit(loop);
    }

    // Runs make() with the conditions going into a new segment, in context ctx
    // and with the path starting afresh; the segment, or nullptr when make fails.
    template <class Make> const Segment* inSegment(Context ctx, Make make) {
        Segment& seg = segments_.emplace_back();
        OriginPath path;
        std::swap(path, path_);
        Context outer = ctx_;
        ctx_ = ctx;
        open_.push_back(&seg);
        bool ok = make();
        open_.pop_back();
        ctx_ = outer;
        std::swap(path_, path);
        return ok ? &seg : nullptr;
    }
    // Runs make() one construct deeper: the path gains its two words, and a loop
    // body's assignments make conditions of the loop's role.
    template <class Make> bool inside(OriginPath path, Context ctx, Make make) {
        std::swap(path, path_);
        Context outer = ctx_;
        ctx_ = ctx;
        bool ok = make();
        ctx_ = outer;
        std::swap(path, path_);
        return ok;
    }

    void flatten(const Segment& seg, const OriginPath& prefix, Conds& c,
                 std::vector<Origin>* origins) {
        OriginPath::Joiner after(prefix);
        for (const Item& item : seg.items) {
            OriginPath path = after(item.origin.path);
            if (item.part) {
                flatten(*item.part, path, c, origins);
                continue;
            }
            c.push_back(item.cond);
            if (origins) {
                Origin o = item.origin;
                o.path = std::move(path);
                origins->push_back(std::move(o));
            }
        }
    }

    bool vc(Term P, Term s, uint32_t i, Term Q, int32_t goal) {
        switch (static_cast<StmtTag>(s->tag)) {
        case StmtTag::Assign: // {P} x := e {Q}: P ==> Q[e/x]
            return add(mkImp(P, substFormula(s->arg(0), s->sym, Q)), ctx_.role,
                       ctx_.role == Role::Assign ? at(i) : ctx_.loop, goal, path_, ctx_.from);
        case StmtTag::Block: return list(P, s->arg(1), i + 1, Q, goal);
        case StmtTag::It: {
            Term b = s->arg(0);
            if (!own(mkImp(mkCon(P, mkNon(b)), Q), Role::IfFalse, "IF", i, goal)) return false;
            return inside(pathInto("IF", i, "THEN branch"), ctx_,
                          [&] { return vc(mkCon(P, b), s->arg(1), i + 1, Q, goal); });
        }
        case StmtTag::Ite: {
            Term b = s->arg(0);
            return inside(pathInto("IF", i, "THEN branch"), ctx_,
                          [&] { return vc(mkCon(P, b), s->arg(1), i + 1, Q, goal); }) &&
                   inside(pathInto("IF", i, "ELSE branch"), ctx_, [&] {
                       return vc(mkCon(P, mkNon(b)), s->arg(2), i + 1 + size(s->arg(1)), Q, goal);
                   });
        }
        case StmtTag::While:
            return s->arg(1)->is(ExprTag::Int) ? whileLoop(P, s, i, Q, goal)
                                               : whileVariant(P, s, i, Q, goal);
        case StmtTag::For: return forLoop(P, s, i, Q, goal);
        }
        return false;
    }

    // Sequences nest to the left; walking the spine keeps the stack flat for long
    // blocks while giving the conditions in the same order as the recursive rules.
    bool list(Term P, Term l, uint32_t first, Term Q, int32_t goal) {
        // The spine from the right, and the number of each statement on it.
        std::vector<Term> spine;
        for (Term n = l; !n->is(StmtListTag::Mklist); n = n->arg(0))
            spine.push_back(n);
        spine.push_back(l = spineEnd(l));
        std::vector<uint32_t> number(spine.size());
        uint32_t next = first;
        for (size_t k = spine.size(); k-- > 0;) {
            number[k] = next;
            next += size(statementOf(spine[k]));
        }

        struct Later {
            Term A, s;
            uint32_t i;
            Term Q;
            int32_t goal;
        };
        std::vector<Later> later; // each app, right to left
        // The assignments met since the last assertion, last first: a run of
        // them is substituted into Q at once, each value once.
        std::vector<Term> run;
        auto substituteRun = [&] {
            if (run.empty()) return;
            std::reverse(run.begin(), run.end());
            Q = substFormulaRun(run, Q);
            run.clear();
        };
        for (size_t k = 0; k + 1 < spine.size(); ++k) {
            Term n = spine[k];
            if (n->is(StmtListTag::App)) {
                // app(l1, A, s): VC(P, l1, A) ++ VC(A, s, Q)
                substituteRun();
                later.push_back({n->arg(1), n->arg(2), number[k], Q, goal});
                Q = n->arg(1);
                goal = assertionAt(number[k]);
            } else {
                // appass(l1, x := e): VC(P, l1, Q[e/x])
                Term a = n->arg(1);
                if (!a->is(StmtTag::Assign)) return false;
                run.push_back(a);
            }
        }
        substituteRun();
        if (!vc(P, l->arg(0), number.back(), Q, goal)) return false;
        const Point outer = ctx_.from;
        for (auto it = later.rbegin(); it != later.rend(); ++it) {
            ctx_.from = before(it->i);
            bool ok = vc(it->A, it->s, it->i, it->Q, it->goal);
            ctx_.from = outer;
            if (!ok) return false;
        }
        return true;
    }
    static Term spineEnd(Term l) {
        while (!l->is(StmtListTag::Mklist))
            l = l->arg(0);
        return l;
    }
    static Term statementOf(Term n) {
        if (n->is(StmtListTag::Mklist)) return n->arg(0);
        return n->is(StmtListTag::App) ? n->arg(2) : n->arg(1);
    }

    // Partial correctness only: the variant is an integer literal.
    bool whileLoop(Term P, Term s, uint32_t i, Term Q, int32_t goal) {
        Term b = s->arg(0), I = s->arg(2);
        if (!own(mkImp(P, I), Role::Entry, "WHILE", i, invariantAt(i))) return false;
        if (!own(mkImp(mkCon(I, mkNon(b)), Q), Role::Exit, "WHILE", i, goal)) return false;
        return inside(pathInto("WHILE", i, roleWords(Role::Preserved)),
                      bodyOf(Role::Preserved, "WHILE", i),
                      [&] { return vc(mkCon(I, b), s->arg(3), i + 1, I, invariantAt(i)); });
    }

    bool whileVariant(Term P, Term s, uint32_t i, Term Q, int32_t goal) {
        Term b = s->arg(0), t = s->arg(1), I = s->arg(2);
        Term G = mkGe(t, mkInt(0));
        if (!own(mkImp(P, I), Role::Entry, "WHILE", i, invariantAt(i))) return false;
        if (!own(mkImp(mkCon(b, P), G), Role::VariantBound, "WHILE", i, variantAt(i))) return false;
        if (!own(mkImp(mkCon(I, mkNon(b)), Q), Role::Exit, "WHILE", i, goal)) return false;
        auto known = loopBodies_.find(i);
        LoopBodies bodies = known != loopBodies_.end() ? known->second : variantBodies(s, i);
        if (!bodies.keeps || !bodies.decreases) return false;
        if (known == loopBodies_.end()) loopBodies_.emplace(i, bodies);
        return addPart(bodies.keeps, pathTo("WHILE", i, roleWords(Role::Preserved)), i) &&
               addPart(bodies.decreases, pathTo("WHILE", i, roleWords(Role::VariantDecreases)), i);
    }

    // The two lists of a loop body with a variant; they do not depend on what
    // comes before or after the loop.
    LoopBodies variantBodies(Term s, uint32_t i) {
        Term b = s->arg(0), t = s->arg(1), I = s->arg(2), body = s->arg(3);
        Term G = mkGe(t, mkInt(0));
        Term U = mkId(placeholder());
        Term IG = mkCon(I, G);
        LoopBodies bodies;
        loops_.push_back(i);
        bodies.keeps = inSegment(bodyOf(Role::Preserved, "WHILE", i),
                                 [&] { return vc(mkCon(b, IG), body, i + 1, IG, invariantAt(i)); });
        if (bodies.keeps) {
            const Segment* d = inSegment(bodyOf(Role::VariantDecreases, "WHILE", i), [&] {
                return vc(mkCon(b, mkCon(I, mkEq(t, U))), body, i + 1, mkLt(t, U), variantAt(i));
            });
            if (d) bodies.decreases = withVariant(*d, t);
        }
        loops_.pop_back();
        return bodies;
    }

    // The placeholder means the variant's value at the start of the iteration
    // only where the hypothesis still says t = _. A condition that starts from
    // an intermediate assertion or a nested invariant keeps it, unproved. A
    // shared part is the body of a nested loop, whose hypotheses are its own:
    // it is taken as it is.
    const Segment* withVariant(const Segment& d, Term t) {
        Segment& seg = segments_.emplace_back(d);
        for (Item& item : seg.items) {
            Term cond = item.cond;
            if (cond && cond->is(FormulaTag::Imp) && occursIn(placeholder(), cond->arg(0)))
                item.cond = substFormula(t, placeholder(), cond);
        }
        return &seg;
    }

    bool forLoop(Term P, Term s, uint32_t i, Term Q, int32_t goal) {
        if (auto fault = forBodyFault(s)) {
            out_.write(*fault);
            return false;
        }
        Symbol x = s->sym;
        Term lo = s->arg(0), hi = s->arg(1), I = s->arg(2);
        Term X = mkId(x);
        if (!own(mkImp(P, substFormula(lo, x, I)), Role::ForFirst, "FOR", i, invariantAt(i)))
            return false;
        if (!own(mkImp(substFormula(mkSum(hi, mkInt(1)), x, I), Q), Role::ForLast, "FOR", i, goal))
            return false;
        if (!own(mkImp(mkCon(P, mkLt(hi, lo)), Q), Role::ForEmpty, "FOR", i, goal)) return false;
        Term inRange = mkCon(mkCon(I, mkLe(lo, X)), mkLe(X, hi));
        return inside(pathInto("FOR", i, roleWords(Role::Preserved)),
                      bodyOf(Role::Preserved, "FOR", i), [&] {
                          return vc(inRange, s->arg(3), i + 1,
                                    substFormula(mkSum(X, mkInt(1)), x, I), invariantAt(i));
                      });
    }
};

} // namespace

std::optional<std::string> forBodyFault(Term loop) {
    Symbol x = loop->sym;
    std::vector<Symbol> assigned;
    assignedVars(loop->arg(3), assigned);
    for (Symbol v : assigned)
        if (v == x) return "FOR loop body assigns its control variable " + symText(x) + "\n";
    for (Symbol v : assigned)
        if (occursIn(v, loop->arg(0)) || occursIn(v, loop->arg(1)))
            return "FOR loop body assigns " + symText(v) + ", a variable of its bounds\n";
    return std::nullopt;
}

std::string_view roleName(Role role) {
    switch (role) {
    case Role::Assign: return "assign";
    case Role::IfFalse: return "if-false";
    case Role::Entry: return "entry";
    case Role::VariantBound: return "variant-bound";
    case Role::Exit: return "exit";
    case Role::Preserved: return "preserved";
    case Role::VariantDecreases: return "variant-decreases";
    case Role::ForFirst: return "for-first";
    case Role::ForLast: return "for-last";
    case Role::ForEmpty: return "for-empty";
    }
    return "";
}

Term generateConditions(Term pre, Term s, Term post, Sink& out, const GenerateOptions& opts) {
    Generator g(out, opts);
    return g.conditions(g.program(pre, s, post), opts.origins);
}

Term stmtListConditions(Term pre, Term l, Term post, Sink& out, const GenerateOptions& opts) {
    Generator g(out, opts);
    return g.conditions(g.programList(pre, l, post), opts.origins);
}

OriginPath OriginPath::grown(std::initializer_list<std::string> more) const {
    OriginPath p;
    if (words_ && own_.empty() && words_->size() == shared_) {
        p.words_ = words_;
    } else {
        p.words_ = std::make_shared<std::vector<std::string>>();
        for (size_t i = 0; i < size(); ++i)
            p.words_->push_back((*this)[i]);
    }
    p.words_->insert(p.words_->end(), more);
    p.shared_ = p.words_->size();
    return p;
}

OriginPath OriginPath::endingWith(std::initializer_list<std::string> last) const {
    OriginPath p = *this;
    p.own_.insert(p.own_.end(), last);
    return p;
}

OriginPath OriginPath::Joiner::operator()(const OriginPath& rest) {
    if (prefix_.empty()) return rest;
    OriginPath p;
    std::shared_ptr<std::vector<std::string>>& joined = joined_[rest.words_.get()];
    if (!joined) {
        joined = std::make_shared<std::vector<std::string>>();
        for (size_t i = 0; i < prefix_.size(); ++i)
            joined->push_back(prefix_[i]);
        if (rest.words_) joined->insert(joined->end(), rest.words_->begin(), rest.words_->end());
    }
    p.words_ = joined;
    p.shared_ = prefix_.size() + rest.shared_;
    p.own_ = rest.own_;
    return p;
}

std::string originWords(const Origin& origin, const SourceMap& where) {
    if (origin.path.empty()) {
        SourceMap::Place p = where.place(origin.at);
        return p.line ? "the statements from line " + std::to_string(p.line)
                      : "the program's statements";
    }
    std::string words;
    for (size_t i = 0; i < origin.path.size(); ++i)
        words += (i == 0 ? "" : i % 2 ? ": " : "; ") + origin.path[i];
    return words;
}

} // namespace kora
