#pragma once
// Finding the parts of a parsed program in its text: the numbers of its
// statements (as the SourceMap counts them) and the conjuncts of an annotation.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "terms/term.h"

namespace kora {

// Statements are numbered in the order they begin in the text: a statement,
// then the statements inside it in text order. A statement's parts follow from
// the number of statements in each part, kept here per node.
class StatementNumbers {
  public:
    // The number of statements in s, s included.
    uint32_t size(Term s);
    // The number of statements in a statement list.
    uint32_t listSize(Term l);
    // The statements of a list, left to right, each with its number when the
    // list's first statement has number `first`; the node of the spine too (mklist,
    // app or appass) for its assertion.
    struct Entry {
        Term node, statement;
        uint32_t number;
    };
    std::vector<Entry> listEntries(Term l, uint32_t first);

  private:
    std::unordered_map<Term, uint32_t> sizes_;
};

// The conjuncts of a formula: con(A, B) gives those of A, then those of B.
std::vector<Term> conjunctsOf(Term f);

// Where the conjuncts of the annotation whose "{" is at offset `open` stand in
// the text, as [begin, end) offsets in the order of conjunctsOf(formula), the
// annotation's parsed formula. Empty when the text does not split into as many
// (the caller then takes the annotation whole).
struct TextSpan {
    int32_t begin = -1, end = -1;
};
std::vector<TextSpan> conjunctSpans(std::string_view text, int32_t open, Term formula);
// The same, however many there are.
std::vector<TextSpan> conjunctSpans(std::string_view text, int32_t open);

} // namespace kora
