#include "frontend/parser.h"

#include <algorithm>
#include <vector>

#include "frontend/lex.h"
#include "terms/text.h"
#include "terms/textfile.h"

namespace kora {

namespace {

// Meant for one call of program(): the position, memo table and limit flags are not reset. A
// failing method may leave pos_ in the middle of its construct, so a caller that wants to try
// something else must restore it.
class Parser {
  public:
    Parser(const std::vector<Token>& toks, SourceMap& where)
        : toks_(toks), memo_(toks.size() + 1), where_(where) {}

    // Some part of the text nested deeper than kMaxNesting.
    bool wentTooDeep() const { return everHitLimit_; }

    Term program() {
        Term pre = mkTrue();
        // The place is taken before annotation() runs, since that call moves past the brace. The
        // same order is kept for each annotation and bound below.
        if (at(Tok::Lcurly)) where_.pre = here();
        if (at(Tok::Lcurly) && !(pre = annotation())) return nullptr;
        Term body = statement();
        if (!body) return nullptr;
        Term post = mkTrue();
        // Whatever follows the body must be the postcondition. Leftover tokens, such as a stray
        // semicolon, make the whole parse fail.
        if (!done()) {
            where_.post = here();
            if (!at(Tok::Lcurly) || !(post = annotation())) return nullptr;
            if (!done()) return nullptr; // the final rcurly must be the last token
        }
        return mkProg(pre, body, post);
    }

  private:
    struct Memo {
        // Tells a position not yet read from one where reading failed, as term is null in both
        // cases.
        bool known = false;
        Term term = nullptr;
        size_t end = 0;
    };

    // A reference, so the token vector must outlive the parser.
    const std::vector<Token>& toks_;
    std::vector<Memo> memo_; // the expression read at each token position
    SourceMap& where_;
    size_t pos_ = 0;
    int depth_ = 0;
    bool hitLimit_ = false;     // within the expression being read
    bool everHitLimit_ = false; // anywhere

    // Counts one level of nesting for as long as it lives.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) { ++p.depth_; }
        ~Nest() { --p.depth_; }
        // The destructor lowers the depth on every way out, so the early returns of the grammar
        // methods need no cleanup of their own.
        bool tooDeep() {
            if (p.depth_ <= kMaxNesting) return false;
            p.hitLimit_ = p.everHitLimit_ = true;
            return true;
        }
    };

    bool done() const { return pos_ >= toks_.size(); }
    bool at(Tok t, size_t ahead = 0) const {
        return pos_ + ahead < toks_.size() && toks_[pos_ + ahead].tag == t;
    }
    bool take(Tok t) {
        if (!at(t)) return false;
        ++pos_;
        return true;
    }
    // Takes the next token unchecked: callers first make sure that it is an Id or Upid.
    Symbol name() { return intern(toks_[pos_++].text); }
    // The offset of the next token (the end of the text when none is left).
    int32_t here() const { return done() ? -1 : static_cast<int32_t>(toks_[pos_].offset); }
    // A statement begins at the next token: its entry in the source map.
    size_t beginStatement() {
        where_.statements.push_back({here()});
        // An index is handed out rather than a reference, because nested statements add entries
        // and may move the vector's storage.
        return where_.statements.size() - 1;
    }
    // The reference holds only until the next beginStatement(), so use it at once and do not keep
    // it while a body is read.
    SourceMap::Statement& placeOf(size_t statement) { return where_.statements[statement]; }

    // lcurly rcurly | lcurly formula rcurly
    Term annotation() {
        if (!take(Tok::Lcurly)) return nullptr;
        // An empty annotation "{ }" means true, the same as having none.
        if (take(Tok::Rcurly)) return mkTrue();
        Term f = formula();
        return f && take(Tok::Rcurly) ? f : nullptr;
    }

    Term statement() {
        Nest nest(*this);
        if (nest.tooDeep()) return nullptr;
        // The entry is made before any part is read, so a statement comes before the statements
        // nested in it, in text order.
        const size_t self = beginStatement();
        if (take(Tok::Begin)) {
            Term decls = declarations();
            if (!decls) return nullptr;
            Term list = sequence();
            return list && take(Tok::End) ? mkBlock(decls, list) : nullptr;
        }
        if (take(Tok::Iftok)) {
            Term b = formula();
            if (!b || !take(Tok::Then)) return nullptr;
            Term s1 = statement();
            if (!s1) return nullptr;
            // An else goes to the nearest if: in "if p then if q then s1 else s2" the inner call
            // takes it before the outer one can look.
            if (!take(Tok::Else)) return mkIt(b, s1);
            Term s2 = statement();
            return s2 ? mkIte(b, s1, s2) : nullptr;
        }
        if (take(Tok::While)) {
            Term b = formula();
            if (!b || !take(Tok::Do)) return nullptr;
            // A loop without a bound gets variant 0, and one without an annotation gets invariant
            // true. Their places in the map are then left unset.
            Term variant = mkInt(0);
            if (at(Tok::Lbracket)) placeOf(self).variant = here();
            if (at(Tok::Lbracket) && !(variant = bound())) return nullptr;
            Term inv = mkTrue();
            if (at(Tok::Lcurly)) placeOf(self).invariant = here();
            if (at(Tok::Lcurly) && !(inv = annotation())) return nullptr;
            Term body = statement();
            // The argument order matters to sequence(), which picks the invariant out of the
            // finished term by its index.
            return body ? mkWhile(b, variant, inv, body) : nullptr;
        }
        if (take(Tok::For)) {
            if (!at(Tok::Id)) return nullptr;
            Symbol x = name();
            if (!take(Tok::Assign)) return nullptr;
            Term lo = expression();
            if (!lo || !take(Tok::To)) return nullptr;
            Term hi = expression();
            if (!hi || !take(Tok::Do)) return nullptr;
            Term inv = mkTrue();
            if (at(Tok::Lcurly)) placeOf(self).invariant = here();
            if (at(Tok::Lcurly) && !(inv = annotation())) return nullptr;
            Term body = statement();
            return body ? mkFor(x, lo, hi, inv, body) : nullptr;
        }
        // Two tokens are enough to recognize an assignment; an identifier followed by anything
        // else is not a statement.
        if (at(Tok::Id) && (at(Tok::Assign, 1) || at(Tok::Lbracket, 1))) return assignment();
        return nullptr;
    }

    // id assign expression | id lbracket expression rbracket assign expression
    Term assignment() {
        Symbol x = name();
        if (take(Tok::Assign)) {
            Term e = expression();
            return e ? mkAssign(x, e) : nullptr;
        }
        if (!take(Tok::Lbracket)) return nullptr;
        Term index = expression();
        if (!index || !take(Tok::Rbracket) || !take(Tok::Assign)) return nullptr;
        Term value = expression();
        // An element assignment is turned into an assignment to the whole array: a[2] := 5 becomes
        // a := the update of a at 2 with 5.
        return value ? mkAssign(x, mkUpdate(mkId(x), index, value)) : nullptr;
    }

    // vartok id {comma id} colon inttok semicolon, or nothing
    Term declarations() {
        // nil() stands for no declarations, while nullptr is kept for a syntax error; the caller
        // relies on the difference.
        if (!take(Tok::Vartok)) return nil();
        std::vector<Symbol> names;
        do {
            if (!at(Tok::Id)) return nullptr;
            names.push_back(name());
        } while (take(Tok::Comma));
        if (!take(Tok::Colon) || !take(Tok::Inttok) || !take(Tok::Semicolon)) return nullptr;
        // At most one var line is accepted per block, since the caller goes on to statements right
        // after it.
        return symListOf(names);
    }

    // statement { continuation }; the caller consumes the closing end.
    Term sequence() {
        Term s = statement();
        if (!s) return nullptr;
        // The list grows to the left: each continuation wraps the list so far together with the
        // new statement.
        Term list = mkMklist(s);
        while (at(Tok::Semicolon)) {
            if (at(Tok::Id, 1) && (at(Tok::Assign, 2) || at(Tok::Lbracket, 2))) {
                // 1, 2: an assignment needs no assertion before it
                ++pos_;
                // assignment() is called directly here, bypassing statement(), so the map entry
                // has to be made by hand.
                beginStatement();
                Term a = assignment();
                if (!a) return nullptr;
                list = mkAppass(list, a);
                continue;
            }
            if (at(Tok::While, 1)) {
                // 3: a WHILE's own invariant is the assertion before it. When the
                // WHILE is incomplete, kind 4 would read the very same statement
                // from the very same token and fail the same way; trying it again
                // would only make nested loops cost exponential time.
                ++pos_;
                // The loop's entry will get this index, as statement() adds its own entry before
                // those of its body.
                const size_t loop = where_.statements.size();
                Term w = statement();
                if (!w) return nullptr;
                // Done after the loop has been read, when its invariant's place is known; it stays
                // unset if the loop has none.
                placeOf(loop).assertion = placeOf(loop).invariant;
                // arg(2) is the invariant, the third argument given to mkWhile.
                list = mkApp(list, w->arg(2), w);
                continue;
            }
            // 4: semicolon [annotation] statement
            ++pos_;
            Term a = mkTrue();
            const int32_t assertion = at(Tok::Lcurly) ? here() : -1;
            if (at(Tok::Lcurly) && !(a = annotation())) return nullptr;
            // Noted before statement() for the same reason as above: afterwards the last entry may
            // belong to a nested statement.
            const size_t next = where_.statements.size();
            Term st = statement();
            if (!st) return nullptr;
            placeOf(next).assertion = assertion;
            list = mkApp(list, a, st);
        }
        return list;
    }

    // lbracket expression rbracket
    Term bound() {
        if (!take(Tok::Lbracket)) return nullptr;
        Term e = expression();
        return e && take(Tok::Rbracket) ? e : nullptr;
    }

    // conjunction { (ortok | imptok) conjunction }
    Term formula() {
        // "or" and "==>" have equal rank and group to the left, so p ==> q ==> r is read as (p ==>
        // q) ==> r.
        Term f = conjunction();
        while (f) {
            if (take(Tok::Ortok)) {
                Term g = conjunction();
                f = g ? mkDis(f, g) : nullptr;
            } else if (take(Tok::Imptok)) {
                Term g = conjunction();
                f = g ? mkImp(f, g) : nullptr;
            } else {
                break;
            }
        }
        return f;
    }

    // primary { andtok primary }
    Term conjunction() {
        Term f = primary();
        // "and" binds tighter than both: p or q and r is read as p or (q and r).
        while (f && take(Tok::Andtok)) {
            Term g = primary();
            f = g ? mkCon(f, g) : nullptr;
        }
        return f;
    }

    Term primary() {
        Nest nest(*this);
        if (nest.tooDeep()) return nullptr;
        if (take(Tok::True)) return mkTrue();
        if (take(Tok::False)) return mkFalse();
        if (take(Tok::Nottok)) {
            // "not" covers just one primary: not x = 1 and y = 2 means (not x = 1) and y = 2.
            Term f = primary();
            return f ? mkNon(f) : nullptr;
        }
        // First fall-back point: a relation, else a predicate call, else a
        // parenthesised formula.
        size_t save = pos_;
        // An opening parenthesis may start an expression or a formula. "(x + 1) > y" succeeds
        // here; for "(x > 1)" the expression fails at ">", pos_ is restored, and the parenthesised
        // formula below reads it.
        if (Term r = relation()) return r;
        pos_ = save;
        // relation() has already tried the name as a constant, so P(x) gets here because "(" is
        // not a relation operator.
        if (at(Tok::Upid) && at(Tok::Lparen, 1)) {
            Symbol p = name();
            ++pos_;
            Term args = arguments();
            if (args && take(Tok::Rparen)) return mkPredcall(p, args);
            pos_ = save;
        }
        if (take(Tok::Lparen)) {
            Term f = formula();
            if (f && take(Tok::Rparen)) return f;
        }
        return nullptr;
    }

    // expression relation-operator expression
    Term relation() {
        Term a = expression();
        if (!a || done()) return nullptr;
        // Relations do not chain: a < b < c leaves the second "<" unread, and the parse fails on
        // it further up.
        FormulaTag rel;
        switch (toks_[pos_].tag) {
        case Tok::Eq: rel = FormulaTag::Eq; break;
        case Tok::Ne: rel = FormulaTag::Ne; break;
        case Tok::Lt: rel = FormulaTag::Lt; break;
        case Tok::Gt: rel = FormulaTag::Gt; break;
        case Tok::Le: rel = FormulaTag::Le; break;
        case Tok::Ge: rel = FormulaTag::Ge; break;
        default: return nullptr;
        }
        ++pos_;
        Term b = expression();
        return b ? mkRel(rel, a, b) : nullptr;
    }

    // An expression read at a position is the same wherever the reading starts
    // from, so it is kept: the first fall-back point reads the expressions inside
    // nested parentheses again at every level, which would otherwise cost time
    // quadratic in the nesting. A result cut short by the nesting limit depends on
    // the depth and is not kept.
    Term expression() {
        size_t start = pos_;
        Memo& m = memo_[start];
        // Failures are kept too. The stored end position is restored with the term, so a hit
        // leaves the parser just where the first reading did.
        if (m.known) {
            pos_ = m.end;
            return m.term;
        }
        // The flag is cleared so that it shows whether this expression itself met the limit. The
        // old value is merged back afterwards, so an enclosing expression cut short is not kept
        // either.
        bool limitBefore = hitLimit_;
        hitLimit_ = false;
        Term e = sum();
        if (!hitLimit_) memo_[start] = Memo{true, e, pos_};
        hitLimit_ = hitLimit_ || limitBefore;
        return e;
    }

    // term { (plus | minus) term }
    Term sum() {
        Term e = term();
        // Grouping is to the left, which matters for minus: 7 - 2 - 1 is (7 - 2) - 1 = 4, not 6.
        while (e) {
            if (take(Tok::Plus)) {
                Term b = term();
                e = b ? mkSum(e, b) : nullptr;
            } else if (take(Tok::Minus)) {
                Term b = term();
                e = b ? mkDiff(e, b) : nullptr;
            } else {
                break;
            }
        }
        return e;
    }

    // factor { (times | div | modtok) factor }
    Term term() {
        Term e = factor();
        // Also grouped to the left with equal rank: 12 div 3 * 2 is (12 div 3) * 2 = 8, not 2.
        while (e) {
            ExprTag op;
            if (at(Tok::Times))
                op = ExprTag::Prod;
            else if (at(Tok::Div))
                op = ExprTag::Quot;
            else if (at(Tok::Modtok))
                op = ExprTag::Mod;
            else
                break;
            ++pos_;
            Term b = factor();
            e = b ? mkBinary(op, e, b) : nullptr;
        }
        return e;
    }

    Term factor() {
        Nest nest(*this);
        if (nest.tooDeep() || done()) return nullptr;
        // The reference is to the token itself, so it stays valid when pos_ moves on, as the Int
        // case needs.
        const Token& t = toks_[pos_];
        switch (t.tag) {
        case Tok::Id: {
            Symbol x = name();
            // What follows the name decides its meaning: "(" makes a function call, "[" an array
            // element, and anything else leaves a plain variable.
            if (take(Tok::Lparen)) {
                Term args = arguments();
                return args && take(Tok::Rparen) ? mkFuncall(x, args) : nullptr;
            }
            if (take(Tok::Lbracket)) {
                Term i = expression();
                return i && take(Tok::Rbracket) ? mkAref(mkId(x), i) : nullptr;
            }
            return mkId(x);
        }
        case Tok::Upid: return mkConst(name());
        case Tok::Int: ++pos_; return mkInt(t.value);
        case Tok::Minus: {
            ++pos_;
            // A minus applies to one factor only, so -a * b is read as (-a) * b.
            Term a = factor();
            return a ? mkNeg(a) : nullptr;
        }
        case Tok::Lparen: {
            ++pos_;
            Term e = expression();
            // Parentheses leave no trace in the term; they only shape how it is grouped.
            return e && take(Tok::Rparen) ? e : nullptr;
        }
        default: return nullptr;
        }
    }

    // expression { comma expression }: at least one
    Term arguments() {
        std::vector<Term> items;
        do {
            Term e = expression();
            // At least one argument is needed, so f() fails here at the closing parenthesis.
            if (!e) return nullptr;
            items.push_back(e);
        } while (take(Tok::Comma));
        return listOf(items);
    }
};

} // namespace

Term parseProgramText(std::string_view text, Sink& out, SourceMap* where) {
    auto tokens = tokenize(text, out);
    if (!tokens) return nullptr;
    SourceMap unused;
    SourceMap& map = where ? *where : unused;
    map = SourceMap{};
    if (where) map.lineStarts = lineStarts(text);
    Parser parser(*tokens, map);
    Term prog = parser.program();
    if (!prog && parser.wentTooDeep())
        out.write("nesting deeper than " + std::to_string(kMaxNesting) + " levels\n");
    return prog;
}

SourceMap::Place SourceMap::place(int32_t offset) const {
    if (offset < 0 || lineStarts.empty()) return {};
    size_t line = lineOf(lineStarts, static_cast<size_t>(offset));
    return {static_cast<int>(line) + 1, static_cast<int>(size_t(offset) - lineStarts[line]) + 1};
}

ParseFileResult parseProgram(const std::string& fileName, Sink& out, SourceMap* where) {
    ParseFileResult r;
    ReadResult file = readTextFile(fileName);
    // An unreadable file is reported through readable and error, whereas a text that does not
    // parse shows as a null prog, so callers should test readable first.
    if (!file.text) {
        r.readable = false;
        r.error = file.error;
        return r;
    }
    r.prog = parseProgramText(*file.text, out, where);
    return r;
}

} // namespace kora
