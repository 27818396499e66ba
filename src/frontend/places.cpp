/*
 * Maps a parsed program back to its text. Statement counts are taken from the term and cached by
 * node, and a list's counts then give each of its statements the index it has in the SourceMap.
 * For an annotation, the text from its brace is tokenized again and cut at the top-level
 * conjunctions. The pieces line up with conjunctsOf because both run left to right, and the
 * overload that is given the formula returns nothing when the two counts differ.
 */
#include "frontend/places.h"

#include <utility>

#include "frontend/lex.h"

namespace kora {

// Counts s and the statements in its parts, so an IF over two assignments gives 3. Results are
// cached by node address, so the terms must outlive this object.
uint32_t StatementNumbers::size(Term s) {
    if (auto it = sizes_.find(s); it != sizes_.end()) return it->second;
    uint32_t n = 1;
    switch (static_cast<StmtTag>(s->tag)) {
    case StmtTag::Assign: break;
    case StmtTag::Block: n += listSize(s->arg(1)); break;
    case StmtTag::It: n += size(s->arg(1)); break;
    case StmtTag::Ite: n += size(s->arg(1)) + size(s->arg(2)); break;
    case StmtTag::While:
    case StmtTag::For: n += size(s->arg(3)); break;
    }
    sizes_.emplace(s, n);
    return n;
}

uint32_t StatementNumbers::listSize(Term l) {
    uint32_t n = 0;
    // The last statement sits at the top of the spine and the first one inside mklist, which is
    // why the loop leaves one statement to add after it.
    for (; !l->is(StmtListTag::Mklist); l = l->arg(0))
        n += size(l->is(StmtListTag::App) ? l->arg(2) : l->arg(1));
    return n + size(l->arg(0));
}

std::vector<StatementNumbers::Entry> StatementNumbers::listEntries(Term l, uint32_t first) {
    // Sequences nest to the left: the spine is walked, not recursed.
    std::vector<Entry> entries;
    for (; !l->is(StmtListTag::Mklist); l = l->arg(0))
        entries.push_back({l, l->is(StmtListTag::App) ? l->arg(2) : l->arg(1), 0});
    entries.push_back({l, l->arg(0), 0});
    std::vector<Entry> inOrder(entries.rbegin(), entries.rend());
    // Numbers can only be given from the first statement on, hence the reversal above. With first
    // = 5 and sizes 1, 3, 1 the entries get 5, 6 and 9.
    for (Entry& e : inOrder) {
        e.number = first;
        first += size(e.statement);
    }
    return inOrder;
}

std::vector<Term> conjunctsOf(Term f) {
    std::vector<Term> out, todo{f};
    while (!todo.empty()) {
        Term g = todo.back();
        todo.pop_back();
        if (g->is(FormulaTag::Con)) {
            // The right side is pushed first so that the left one is popped first: con(con(a, b),
            // c) yields a, b, c.
            todo.push_back(g->arg(1));
            todo.push_back(g->arg(0));
        } else {
            out.push_back(g);
        }
    }
    return out;
}

namespace {

bool opens(Tok t) {
    return t == Tok::Lparen || t == Tok::Lbracket;
}
bool closes(Tok t) {
    return t == Tok::Rparen || t == Tok::Rbracket;
}

// Whether the parenthesis at b closes just before e.
bool enclosed(const std::vector<Token>& t, size_t b, size_t e) {
    int depth = 0;
    for (size_t i = b; i < e; ++i) {
        if (opens(t[i].tag)) ++depth;
        if (closes(t[i].tag) && --depth == 0) return i + 1 == e;
    }
    return false;
}

// The conjuncts of the formula in tokens [b, e), as the grammar groups them:
// formula = conjunction {(or | ==>) conjunction}, conjunction = primary {and
// primary}, and a primary in parentheses is a formula of its own.
void split(const std::vector<Token>& t, size_t b, size_t e,
           std::vector<std::pair<size_t, size_t>>& out) {
    std::vector<size_t> ands;
    int depth = 0;
    for (size_t i = b; i < e; ++i) {
        if (opens(t[i].tag)) ++depth;
        if (closes(t[i].tag)) --depth;
        if (depth != 0) continue;
        // One top-level "or" or "==>" makes the whole range a single conjunct. Nothing has been
        // added to out by this call yet, since the "and" positions are only collected so far.
        if (t[i].tag == Tok::Ortok || t[i].tag == Tok::Imptok) {
            out.push_back({b, e});
            return;
        }
        if (t[i].tag == Tok::Andtok) ands.push_back(i);
    }
    ands.push_back(e);
    size_t from = b;
    for (size_t end : ands) {
        // Parentheses are opened only when they wrap the entire piece. "a and (b and c)" gives
        // three conjuncts, while "(x + 1) * 2 = y" stays whole because its first parenthesis
        // closes early.
        if (from < end && t[from].tag == Tok::Lparen && enclosed(t, from, end)) {
            split(t, from + 1, end - 1, out);
        } else {
            out.push_back({from, end});
        }
        from = end + 1;
    }
}

} // namespace

std::vector<TextSpan> conjunctSpans(std::string_view text, int32_t open, Term formula) {
    std::vector<TextSpan> spans = conjunctSpans(text, open);
    if (spans.size() != conjunctsOf(formula).size()) return {};
    return spans;
}

std::vector<TextSpan> conjunctSpans(std::string_view text, int32_t open) {
    if (open < 0 || size_t(open) >= text.size() || text[size_t(open)] != '{') return {};
    NullSink quiet;
    auto tokens = tokenize(text.substr(size_t(open)), quiet);
    if (!tokens || tokens->empty() || tokens->front().tag != Tok::Lcurly) return {};
    size_t close = 1;
    while (close < tokens->size() && (*tokens)[close].tag != Tok::Rcurly)
        ++close;
    // An annotation that never closes, or that has nothing between its braces, has no conjuncts.
    if (close >= tokens->size() || close == 1) return {};
    std::vector<std::pair<size_t, size_t>> pieces;
    split(*tokens, 1, close, pieces);
    std::vector<TextSpan> spans;
    std::string_view rest = text.substr(size_t(open));
    for (auto [b, e] : pieces) {
        // A conjunct ends with an operand: one piece of text, whatever follows it.
        size_t begin = (*tokens)[b].offset, last = (*tokens)[e - 1].offset;
        // A token's offset only says where it starts, so the end of the last one is looked up in
        // the text. For "{ x = 12 and y = 3 }" at offset 40 the spans are [42, 48) and [53, 58).
        auto piece = nextPiece(rest, last);
        size_t end = piece ? piece->second : last;
        spans.push_back({open + int32_t(begin), open + int32_t(end)});
    }
    return spans;
}

} // namespace kora
