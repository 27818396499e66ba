#include "prover/display.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kora {

namespace {

// A count of characters past any machine integer: the text of a term that
// shares its parts can have 2^n characters for n nodes.
class Length {
  public:
    void add(uint64_t n) {
        for (size_t i = 0; n; ++i) {
            if (i == digits_.size()) digits_.push_back(0);
            uint64_t sum = digits_[i] + n % kBase;
            digits_[i] = static_cast<uint32_t>(sum % kBase);
            n = n / kBase + sum / kBase;
        }
    }
    void add(const Length& other) {
        uint64_t carry = 0;
        for (size_t i = 0; i < other.digits_.size() || carry; ++i) {
            if (i == digits_.size()) digits_.push_back(0);
            uint64_t sum = digits_[i] + carry + (i < other.digits_.size() ? other.digits_[i] : 0);
            digits_[i] = static_cast<uint32_t>(sum % kBase);
            carry = sum / kBase;
        }
    }
    // Decimal, thousands separated by commas.
    std::string grouped() const {
        std::string plain = digits_.empty() ? "0" : std::to_string(digits_.back());
        for (size_t i = digits_.size() - (digits_.empty() ? 0 : 1); i-- > 0;) {
            char place[16];
            std::snprintf(place, sizeof place, "%09u", unsigned(digits_[i]));
            plain += place;
        }
        std::string out;
        for (size_t i = 0; i < plain.size(); ++i) {
            if (i && (plain.size() - i) % 3 == 0) out += ',';
            out += plain[i];
        }
        return out;
    }

  private:
    static constexpr uint64_t kBase = 1000000000; // nine decimal digits a place
    std::vector<uint32_t> digits_;                // least significant place first
};

// Walks a term as the display rules say. It writes to a sink, cutting the text
// before the first subterm that starts past the bound; or, with no sink, it
// only counts the characters, once per node and level, so that a shared part
// costs its length once however often the text repeats it.
//
// The rules do not recurse: formula(), expr() and text() inside a rule queue
// what the rule writes, in order, and the walk takes the queue's items from
// a stack of its own, so that a sum of thousands of terms needs no deeper
// machine stack than a sum of two (the browser's is small).
class Printer {
  public:
    Printer(Sink& out, size_t maxChars) : out_(&out), maxChars_(maxChars) {}
    Printer() = default;

    void printFormula(int level, Term f) {
        formula(level, f);
        walk();
    }
    void printExpr(int level, Term e) {
        expr(level, e);
        walk();
    }
    void printList(Term list) {
        exprList(list);
        walk();
    }
    bool cut() const { return cut_; }
    const Length& length() const { return length_; }

  private:
    // What a rule writes: a text, a formula or an expression at a level, or
    // (counting) the end of a node's text.
    struct Item {
        enum Kind : uint8_t { Text, Formula, Expr, Done } kind;
        int level = 0;
        Term term = nullptr;
        std::string text;
    };

    void text(std::string_view s) {
        queued_.push_back(Item{Item::Text, 0, nullptr, std::string(s)});
    }
    void formula(int level, Term f) { queued_.push_back(Item{Item::Formula, level, f, {}}); }
    void expr(int level, Term e) { queued_.push_back(Item{Item::Expr, level, e, {}}); }
    void exprList(Term list) {
        for (bool first = true; list->isCons(); list = list->tail(), first = false) {
            if (!first) text(",");
            expr(0, list->head());
        }
    }

    void write(std::string_view s) {
        if (!out_) {
            length_.add(s.size());
        } else if (!cut_) {
            out_->write(s);
            written_ += s.size();
        }
    }

    // The queued items, then what each formula and expression queues in its
    // place, depth first and left to right, as the rules read.
    void walk() {
        std::vector<Item> todo;
        moveQueued(todo);
        while (!todo.empty()) {
            Item it = std::move(todo.back());
            todo.pop_back();
            switch (it.kind) {
            case Item::Text: write(it.text); break;
            case Item::Done: done(it.term, it.level); break;
            case Item::Formula:
            case Item::Expr:
                if (!enter(it.level, it.term, todo)) break;
                if (it.kind == Item::Formula)
                    showFormulaRows(it.level, it.term);
                else
                    showExprRows(it.level, it.term);
                moveQueued(todo);
                break;
            }
        }
    }
    void moveQueued(std::vector<Item>& todo) {
        for (size_t i = queued_.size(); i-- > 0;)
            todo.push_back(std::move(queued_[i]));
        queued_.clear();
    }

    // Whether to walk t: when writing, until the bound; when counting, only the
    // first time t is met at this level (its length is added either way, at
    // its Done).
    bool enter(int level, Term t, std::vector<Item>& todo) {
        if (out_) {
            if (maxChars_ && written_ >= maxChars_) cut_ = true;
            return !cut_;
        }
        if (auto it = known_.find(Key{t, level}); it != known_.end()) {
            length_.add(it->second);
            return false;
        }
        outer_.push_back(std::move(length_));
        length_ = Length();
        todo.push_back(Item{Item::Done, level, t, {}});
        return true;
    }
    // The end of t's text at this level, counting: its length known, and added
    // to the text around it.
    void done(Term t, int level) {
        known_.emplace(Key{t, level}, length_);
        Length around = std::move(outer_.back());
        outer_.pop_back();
        around.add(length_);
        length_ = std::move(around);
    }

    void showFormulaRows(int level, Term f);
    void showExprRows(int level, Term e);
    void relation(Term f, const char* op) {
        expr(0, f->arg(0));
        text(op);
        expr(0, f->arg(1));
    }
    void binaryExpr(int level, int own, Term e, int left, const char* op, int right) {
        Parens p(*this, level, own);
        expr(left, e->arg(0));
        text(op);
        expr(right, e->arg(1));
    }

    // Writes "(" before and ")" after an operator of own level `own` when the
    // context binds tighter.
    struct Parens {
        Printer& out;
        bool on;
        Parens(Printer& o, int level, int own) : out(o), on(level > own) {
            if (on) out.text("(");
        }
        ~Parens() {
            if (on) out.text(")");
        }
    };

    struct Key {
        Term term;
        int level;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return k.term->hash * 8u + size_t(k.level); }
    };

    Sink* out_ = nullptr;
    size_t maxChars_ = 0;
    size_t written_ = 0;
    bool cut_ = false;
    Length length_;
    std::vector<Length> outer_; // counting: the lengths of the texts around the open nodes
    std::vector<Item> queued_;  // what the rule being read writes, in order
    std::unordered_map<Key, Length, KeyHash> known_;
};

void Printer::showFormulaRows(int level, Term f) {
    // 1: imp(A, imp(B, C)), A no predicate call -> imp(con(A, B), C), at every level
    if (f->is(FormulaTag::Imp) && f->arg(1)->is(FormulaTag::Imp) &&
        !f->arg(0)->is(FormulaTag::Predcall)) {
        Term inner = f->arg(1);
        formula(level, mkImp(mkCon(f->arg(0), inner->arg(0)), inner->arg(1)));
        return;
    }
    if (level == 0) {
        // 2: the outermost implication over three lines
        if (f->is(FormulaTag::Imp)) {
            formula(1, f->arg(0));
            text("\n\t ==> \n\t\t");
            formula(1, f->arg(1));
            return;
        }
        // 3: implications with one hypothesis merged first
        if (Term g = mergeImplications(f)) {
            formula(0, g);
            return;
        }
        // 4: a conjunction as separate blocks
        if (f->is(FormulaTag::Con)) {
            formula(0, f->arg(0));
            text("\n--- and also --- \n");
            formula(0, f->arg(1));
            return;
        }
    }
    switch (static_cast<FormulaTag>(f->tag)) {
    case FormulaTag::Imp: { // 5
        Parens p(*this, level, 0);
        formula(1, f->arg(0));
        text(" ==> ");
        formula(1, f->arg(1));
        return;
    }
    case FormulaTag::Dis: { // 6
        Parens p(*this, level, 2);
        formula(2, f->arg(0));
        text(" OR ");
        formula(2, f->arg(1));
        return;
    }
    case FormulaTag::Con: { // 7
        Parens p(*this, level, 3);
        formula(3, f->arg(0));
        text(" AND ");
        formula(3, f->arg(1));
        return;
    }
    case FormulaTag::Non: { // 8
        Parens p(*this, level, 3);
        text("NOT ");
        formula(4, f->arg(0));
        return;
    }
    case FormulaTag::Predcall: // 9
        text(symText(f->sym));
        text("(");
        exprList(f->arg(0));
        text(")");
        return;
    case FormulaTag::True: text("TRUE"); return;    // 10
    case FormulaTag::False: text("FALSE"); return;  // 11
    case FormulaTag::Eq: relation(f, "="); return;  // 12
    case FormulaTag::Ne: relation(f, "<>"); return; // 13
    case FormulaTag::Lt: relation(f, "<"); return;  // 14
    case FormulaTag::Gt: relation(f, ">"); return;  // 15
    case FormulaTag::Le: relation(f, "<="); return; // 16
    case FormulaTag::Ge: relation(f, ">="); return; // 17
    }
}

// A quotient or remainder right of "*" is enclosed: "a*(b div c)", since
// "a*b div c" reads back as (a*b) div c.
int rightOfProduct(Term b) {
    return b->is(ExprTag::Quot) || b->is(ExprTag::Mod) ? 3 : 2;
}

void Printer::showExprRows(int level, Term e) {
    switch (static_cast<ExprTag>(e->tag)) {
    case ExprTag::Id:
    case ExprTag::Const: text(symText(e->sym)); return;
    case ExprTag::Funcall:
        text(symText(e->sym));
        text("(");
        exprList(e->arg(0));
        text(")");
        return;
    case ExprTag::Aref: // the array part keeps the context level
        expr(level, e->arg(0));
        text("[");
        expr(0, e->arg(1));
        text("]");
        return;
    case ExprTag::Update:
        expr(level, e->arg(0));
        text("{");
        expr(0, e->arg(1));
        text(" --> ");
        expr(0, e->arg(2));
        text("}");
        return;
    case ExprTag::Int: text(std::to_string(e->num)); return;
    case ExprTag::Sum: binaryExpr(level, 1, e, 1, "+", 1); return;
    case ExprTag::Diff: binaryExpr(level, 1, e, 1, "-", 2); return;
    case ExprTag::Prod: binaryExpr(level, 2, e, 2, "*", rightOfProduct(e->arg(1))); return;
    case ExprTag::Quot: binaryExpr(level, 2, e, 2, " div ", 3); return;
    case ExprTag::Mod: binaryExpr(level, 2, e, 2, " mod ", 3); return;
    case ExprTag::Neg: {
        Parens p(*this, level, 2);
        text("-");
        expr(2, e->arg(0));
        return;
    }
    }
}

} // namespace

void showFormula(Sink& out, int level, Term f) {
    Printer(out, 0).printFormula(level, f);
}

void showExpr(Sink& out, int level, Term e) {
    Printer(out, 0).printExpr(level, e);
}

void showExprList(Sink& out, Term list) {
    Printer(out, 0).printList(list);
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

bool showFormulaWithin(Sink& out, int level, Term f, size_t maxChars, std::string_view what) {
    Printer p(out, maxChars);
    p.printFormula(level, f);
    if (!p.cut()) return false;
    out.write("\n... [the whole ");
    out.write(what);
    out.write(" has ");
    out.write(formulaTextLength(level, f));
    out.write(" characters]");
    return true;
}

BoundedText formulaTextWithin(int level, Term f, size_t maxChars) {
    StringSink s;
    Printer p(s, maxChars);
    p.printFormula(level, f);
    return BoundedText{s.text(), p.cut()};
}

std::string formulaTextLength(int level, Term f) {
    Printer count;
    count.printFormula(level, f);
    return count.length().grouped();
}

} // namespace kora
