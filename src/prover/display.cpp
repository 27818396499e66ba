#include "prover/display.h"

namespace kora {

namespace {

// Writes "(" before and ")" after an operator of own level `own` when the
// context binds tighter.
struct Parens {
    Sink& out;
    bool on;
    Parens(Sink& o, int level, int own) : out(o), on(level > own) {
        if (on) out.write("(");
    }
    ~Parens() {
        if (on) out.write(")");
    }
};

void showRelation(Sink& out, Term f, const char* op) {
    showExpr(out, 0, f->arg(0));
    out.write(op);
    showExpr(out, 0, f->arg(1));
}

void showBinaryExpr(Sink& out, int level, int own, Term e, int left, const char* op, int right) {
    Parens p(out, level, own);
    showExpr(out, left, e->arg(0));
    out.write(op);
    showExpr(out, right, e->arg(1));
}

} // namespace

void showFormula(Sink& out, int level, Term f) {
    // 1: imp(A, imp(B, C)), A no predicate call -> imp(con(A, B), C), at every level
    if (f->is(FormulaTag::Imp) && f->arg(1)->is(FormulaTag::Imp) &&
        !f->arg(0)->is(FormulaTag::Predcall)) {
        Term inner = f->arg(1);
        showFormula(out, level, mkImp(mkCon(f->arg(0), inner->arg(0)), inner->arg(1)));
        return;
    }
    if (level == 0) {
        // 2: the outermost implication over three lines
        if (f->is(FormulaTag::Imp)) {
            showFormula(out, 1, f->arg(0));
            out.write("\n\t ==> \n\t\t");
            showFormula(out, 1, f->arg(1));
            return;
        }
        // 3: implications with one hypothesis merged first
        if (Term g = mergeImplications(f)) {
            showFormula(out, 0, g);
            return;
        }
        // 4: a conjunction as separate blocks
        if (f->is(FormulaTag::Con)) {
            showFormula(out, 0, f->arg(0));
            out.write("\n--- and also --- \n");
            showFormula(out, 0, f->arg(1));
            return;
        }
    }
    switch (static_cast<FormulaTag>(f->tag)) {
    case FormulaTag::Imp: { // 5
        Parens p(out, level, 0);
        showFormula(out, 1, f->arg(0));
        out.write(" ==> ");
        showFormula(out, 1, f->arg(1));
        return;
    }
    case FormulaTag::Dis: { // 6
        Parens p(out, level, 2);
        showFormula(out, 2, f->arg(0));
        out.write(" OR ");
        showFormula(out, 2, f->arg(1));
        return;
    }
    case FormulaTag::Con: { // 7
        Parens p(out, level, 3);
        showFormula(out, 3, f->arg(0));
        out.write(" AND ");
        showFormula(out, 3, f->arg(1));
        return;
    }
    case FormulaTag::Non: { // 8
        Parens p(out, level, 3);
        out.write("NOT ");
        showFormula(out, 4, f->arg(0));
        return;
    }
    case FormulaTag::Predcall: // 9
        out.write(symText(f->sym));
        out.write("(");
        showExprList(out, f->arg(0));
        out.write(")");
        return;
    case FormulaTag::True: out.write("TRUE"); return;        // 10
    case FormulaTag::False: out.write("FALSE"); return;      // 11
    case FormulaTag::Eq: showRelation(out, f, "="); return;  // 12
    case FormulaTag::Ne: showRelation(out, f, "<>"); return; // 13
    case FormulaTag::Lt: showRelation(out, f, "<"); return;  // 14
    case FormulaTag::Gt: showRelation(out, f, ">"); return;  // 15
    case FormulaTag::Le: showRelation(out, f, "<="); return; // 16
    case FormulaTag::Ge: showRelation(out, f, ">="); return; // 17
    }
}

void showExpr(Sink& out, int level, Term e) {
    switch (static_cast<ExprTag>(e->tag)) {
    case ExprTag::Id:
    case ExprTag::Const: out.write(symText(e->sym)); return;
    case ExprTag::Funcall:
        out.write(symText(e->sym));
        out.write("(");
        showExprList(out, e->arg(0));
        out.write(")");
        return;
    case ExprTag::Aref: // the array part keeps the context level
        showExpr(out, level, e->arg(0));
        out.write("[");
        showExpr(out, 0, e->arg(1));
        out.write("]");
        return;
    case ExprTag::Update:
        showExpr(out, level, e->arg(0));
        out.write("{");
        showExpr(out, 0, e->arg(1));
        out.write(" --> ");
        showExpr(out, 0, e->arg(2));
        out.write("}");
        return;
    case ExprTag::Int: out.write(std::to_string(e->num)); return;
    case ExprTag::Sum: showBinaryExpr(out, level, 1, e, 1, "+", 1); return;
    case ExprTag::Diff: showBinaryExpr(out, level, 1, e, 1, "-", 2); return;
    case ExprTag::Prod: showBinaryExpr(out, level, 2, e, 2, "*", 2); return;
    case ExprTag::Quot: showBinaryExpr(out, level, 2, e, 2, " div ", 3); return;
    case ExprTag::Mod: showBinaryExpr(out, level, 2, e, 2, " mod ", 3); return;
    case ExprTag::Neg: {
        Parens p(out, level, 2);
        out.write("-");
        showExpr(out, 2, e->arg(0));
        return;
    }
    }
}

void showExprList(Sink& out, Term list) {
    for (bool first = true; list->isCons(); list = list->tail(), first = false) {
        if (!first) out.write(",");
        showExpr(out, 0, list->head());
    }
}

Term mergeImplications(Term f) {
    if (!f->is(FormulaTag::Con) || !f->arg(0)->is(FormulaTag::Imp)) return nullptr;
    Term a = f->arg(0)->arg(0);
    Term b = f->arg(0)->arg(1);
    Term rest = f->arg(1);
    // con(imp(A, B), con(imp(A, C), D)) -> con(imp(A, con(B, C)), D)
    if (rest->is(FormulaTag::Con) && rest->arg(0)->is(FormulaTag::Imp) && rest->arg(0)->arg(0) == a)
        return mkCon(mkImp(a, mkCon(b, rest->arg(0)->arg(1))), rest->arg(1));
    // con(imp(A, B), imp(A, C)) -> imp(A, con(B, C))
    if (rest->is(FormulaTag::Imp) && rest->arg(0) == a) return mkImp(a, mkCon(b, rest->arg(1)));
    return nullptr;
}

std::string formulaText(int level, Term f) {
    StringSink s;
    showFormula(s, level, f);
    return s.text();
}

std::string exprText(int level, Term e) {
    StringSink s;
    showExpr(s, level, e);
    return s.text();
}

} // namespace kora
