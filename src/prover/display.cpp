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

void showRelation(Sink& out, T f, const char* op) {
    showExpr(out, 0, f->arg(0));
    out.write(op);
    showExpr(out, 0, f->arg(1));
}

void showBinaryExpr(Sink& out, int level, int own, T e, int left, const char* op, int right) {
    Parens p(out, level, own);
    showExpr(out, left, e->arg(0));
    out.write(op);
    showExpr(out, right, e->arg(1));
}

} // namespace

void showFormula(Sink& out, int level, T f) {
    // 1: imp(A, imp(B, C)), A no predicate call -> imp(con(A, B), C), at every level
    if (f->is(F::Imp) && f->arg(1)->is(F::Imp) && !f->arg(0)->is(F::Predcall)) {
        T inner = f->arg(1);
        showFormula(out, level, mkImp(mkCon(f->arg(0), inner->arg(0)), inner->arg(1)));
        return;
    }
    if (level == 0) {
        // 2: the outermost implication over three lines
        if (f->is(F::Imp)) {
            showFormula(out, 1, f->arg(0));
            out.write("\n\t ==> \n\t\t");
            showFormula(out, 1, f->arg(1));
            return;
        }
        // 3: implications with one hypothesis merged first
        if (T g = mergeImplications(f)) {
            showFormula(out, 0, g);
            return;
        }
        // 4: a conjunction as separate blocks
        if (f->is(F::Con)) {
            showFormula(out, 0, f->arg(0));
            out.write("\n--- and also --- \n");
            showFormula(out, 0, f->arg(1));
            return;
        }
    }
    switch (static_cast<F>(f->tag)) {
    case F::Imp: { // 5
        Parens p(out, level, 0);
        showFormula(out, 1, f->arg(0));
        out.write(" ==> ");
        showFormula(out, 1, f->arg(1));
        return;
    }
    case F::Dis: { // 6
        Parens p(out, level, 2);
        showFormula(out, 2, f->arg(0));
        out.write(" OR ");
        showFormula(out, 2, f->arg(1));
        return;
    }
    case F::Con: { // 7
        Parens p(out, level, 3);
        showFormula(out, 3, f->arg(0));
        out.write(" AND ");
        showFormula(out, 3, f->arg(1));
        return;
    }
    case F::Non: { // 8
        Parens p(out, level, 3);
        out.write("NOT ");
        showFormula(out, 4, f->arg(0));
        return;
    }
    case F::Predcall: // 9
        out.write(symText(f->sym));
        out.write("(");
        showExprList(out, f->arg(0));
        out.write(")");
        return;
    case F::True: out.write("TRUE"); return;        // 10
    case F::False: out.write("FALSE"); return;      // 11
    case F::Eq: showRelation(out, f, "="); return;  // 12
    case F::Ne: showRelation(out, f, "<>"); return; // 13
    case F::Lt: showRelation(out, f, "<"); return;  // 14
    case F::Gt: showRelation(out, f, ">"); return;  // 15
    case F::Le: showRelation(out, f, "<="); return; // 16
    case F::Ge: showRelation(out, f, ">="); return; // 17
    }
}

void showExpr(Sink& out, int level, T e) {
    switch (static_cast<E>(e->tag)) {
    case E::Id:
    case E::Const: out.write(symText(e->sym)); return;
    case E::Funcall:
        out.write(symText(e->sym));
        out.write("(");
        showExprList(out, e->arg(0));
        out.write(")");
        return;
    case E::Aref: // the array part keeps the context level
        showExpr(out, level, e->arg(0));
        out.write("[");
        showExpr(out, 0, e->arg(1));
        out.write("]");
        return;
    case E::Update:
        showExpr(out, level, e->arg(0));
        out.write("{");
        showExpr(out, 0, e->arg(1));
        out.write(" --> ");
        showExpr(out, 0, e->arg(2));
        out.write("}");
        return;
    case E::Int: out.write(std::to_string(e->num)); return;
    case E::Sum: showBinaryExpr(out, level, 1, e, 1, "+", 1); return;
    case E::Diff: showBinaryExpr(out, level, 1, e, 1, "-", 2); return;
    case E::Prod: showBinaryExpr(out, level, 2, e, 2, "*", 2); return;
    case E::Quot: showBinaryExpr(out, level, 2, e, 2, " div ", 3); return;
    case E::Mod: showBinaryExpr(out, level, 2, e, 2, " mod ", 3); return;
    case E::Neg: {
        Parens p(out, level, 2);
        out.write("-");
        showExpr(out, 2, e->arg(0));
        return;
    }
    }
}

void showExprList(Sink& out, T list) {
    for (bool first = true; list->isCons(); list = list->tail(), first = false) {
        if (!first) out.write(",");
        showExpr(out, 0, list->head());
    }
}

T mergeImplications(T f) {
    if (!f->is(F::Con) || !f->arg(0)->is(F::Imp)) return nullptr;
    T a = f->arg(0)->arg(0);
    T b = f->arg(0)->arg(1);
    T rest = f->arg(1);
    // con(imp(A, B), con(imp(A, C), D)) -> con(imp(A, con(B, C)), D)
    if (rest->is(F::Con) && rest->arg(0)->is(F::Imp) && rest->arg(0)->arg(0) == a)
        return mkCon(mkImp(a, mkCon(b, rest->arg(0)->arg(1))), rest->arg(1));
    // con(imp(A, B), imp(A, C)) -> imp(A, con(B, C))
    if (rest->is(F::Imp) && rest->arg(0) == a) return mkImp(a, mkCon(b, rest->arg(1)));
    return nullptr;
}

std::string formulaText(int level, T f) {
    StringSink s;
    showFormula(s, level, f);
    return s.text();
}

std::string exprText(int level, T e) {
    StringSink s;
    showExpr(s, level, e);
    return s.text();
}

} // namespace kora
