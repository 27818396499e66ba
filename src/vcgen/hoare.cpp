#include "vcgen/hoare.h"

#include <optional>
#include <utility>
#include <vector>

#include "terms/keep.h"
#include "vcgen/subst.h"

namespace kora {

namespace {

// Nodes made in a run of assignments before the dead postconditions are released.
constexpr size_t kDeadNodes = size_t(1) << 18;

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

// The FOR rule holds only for a body that leaves the control variable and the
// bounds alone; otherwise the line naming the culprit.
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

class Generator {
  public:
    explicit Generator(Sink& out) : out_(out) {}

    bool vc(Term P, Term s, Term Q, Conds& c) {
        switch (static_cast<StmtTag>(s->tag)) {
        case StmtTag::Assign: // {P} x := e {Q}: P ==> Q[e/x]
            c.push_back(mkImp(P, substFormula(s->arg(0), s->sym, Q)));
            return true;
        case StmtTag::Block: return list(P, s->arg(1), Q, c);
        case StmtTag::It: {
            Term b = s->arg(0);
            c.push_back(mkImp(mkCon(P, mkNon(b)), Q));
            return vc(mkCon(P, b), s->arg(1), Q, c);
        }
        case StmtTag::Ite: {
            Term b = s->arg(0);
            return vc(mkCon(P, b), s->arg(1), Q, c) && vc(mkCon(P, mkNon(b)), s->arg(2), Q, c);
        }
        case StmtTag::While:
            return s->arg(1)->is(ExprTag::Int) ? whileLoop(P, s, Q, c) : whileVariant(P, s, Q, c);
        case StmtTag::For: return forLoop(P, s, Q, c);
        }
        return false;
    }

    // Sequences nest to the left; walking the spine keeps the stack flat for long
    // blocks while giving the conditions in the same order as the recursive rules.
    bool list(Term P, Term l, Term Q, Conds& c) {
        std::vector<std::pair<Term, std::pair<Term, Term>>> later; // (A, (s, Q)) of each app
        // In a run of assignments only the latest Q is alive: every postcondition
        // before it is released now and then, so a long block of assignments
        // needs memory for a few postconditions, not for all of them.
        TermMark runStart = markTerms();
        while (!l->is(StmtListTag::Mklist)) {
            if (l->is(StmtListTag::App)) {
                // app(l1, A, s): VC(P, l1, A) ++ VC(A, s, Q)
                later.push_back({l->arg(1), {l->arg(2), Q}});
                Q = l->arg(1);
                runStart = markTerms();
            } else {
                // appass(l1, x := e): VC(P, l1, Q[e/x])
                Term a = l->arg(1);
                if (!a->is(StmtTag::Assign)) return false;
                Q = substFormula(a->arg(0), a->sym, Q);
                if (termCount() - runStart.nodes > kDeadNodes) Q = keepOnly(Q, runStart);
            }
            l = l->arg(0);
        }
        if (!vc(P, l->arg(0), Q, c)) return false;
        for (auto it = later.rbegin(); it != later.rend(); ++it)
            if (!vc(it->first, it->second.first, it->second.second, c)) return false;
        return true;
    }

  private:
    Sink& out_;

    // Partial correctness only: the variant is an integer literal.
    bool whileLoop(Term P, Term s, Term Q, Conds& c) {
        Term b = s->arg(0), I = s->arg(2);
        c.push_back(mkImp(P, I));
        c.push_back(mkImp(mkCon(I, mkNon(b)), Q));
        return vc(mkCon(I, b), s->arg(3), I, c);
    }

    bool whileVariant(Term P, Term s, Term Q, Conds& c) {
        Term b = s->arg(0), t = s->arg(1), I = s->arg(2), body = s->arg(3);
        Term G = mkGe(t, mkInt(0));
        Term U = mkId(placeholder());
        c.push_back(mkImp(P, I));
        c.push_back(mkImp(mkCon(b, P), G));
        c.push_back(mkImp(mkCon(I, mkNon(b)), Q));
        Term IG = mkCon(I, G);
        if (!vc(mkCon(b, IG), body, IG, c)) return false;
        Conds d;
        if (!vc(mkCon(b, mkCon(I, mkEq(t, U))), body, mkLt(t, U), d)) return false;
        // The placeholder means the variant's value at the start of the iteration
        // only where the hypothesis still says t = _. A condition that starts from
        // an intermediate assertion or a nested invariant keeps it, unproved.
        for (Term cond : d)
            c.push_back(cond->is(FormulaTag::Imp) && occursIn(placeholder(), cond->arg(0))
                            ? substFormula(t, placeholder(), cond)
                            : cond);
        return true;
    }

    bool forLoop(Term P, Term s, Term Q, Conds& c) {
        if (auto fault = forBodyFault(s)) {
            out_.write(*fault);
            return false;
        }
        Symbol x = s->sym;
        Term lo = s->arg(0), hi = s->arg(1), I = s->arg(2);
        Term X = mkId(x);
        c.push_back(mkImp(P, substFormula(lo, x, I)));
        c.push_back(mkImp(substFormula(mkSum(hi, mkInt(1)), x, I), Q));
        c.push_back(mkImp(mkCon(P, mkLt(hi, lo)), Q));
        Term inRange = mkCon(mkCon(I, mkLe(lo, X)), mkLe(X, hi));
        return vc(inRange, s->arg(3), substFormula(mkSum(X, mkInt(1)), x, I), c);
    }
};

} // namespace

Term generateConditions(Term pre, Term s, Term post, Sink& out) {
    Conds c;
    if (!Generator(out).vc(pre, s, post, c)) return nullptr;
    return listOf(c);
}

Term stmtListConditions(Term pre, Term l, Term post, Sink& out) {
    Conds c;
    if (!Generator(out).list(pre, l, post, c)) return nullptr;
    return listOf(c);
}

} // namespace kora
