#pragma once
// Terms' structure held outside the arena, so that everything made since a
// mark can be released and the terms still needed made again.

#include <cstdint>
#include <vector>

#include "terms/term.h"

namespace kora {

class KeptTerm {
  public:
    // Several terms at once: what they share is held once. Only the nodes
    // made since `since` are copied; older ones outlive a release to it and
    // are held as they are.
    explicit KeptTerm(const std::vector<Term>& roots, TermMark since = TermMark{0, 0, 0});
    explicit KeptTerm(Term t, TermMark since = TermMark{0, 0, 0})
        : KeptTerm(std::vector<Term>{t}, since) {}
    // The (first) term again (the same node while the original still lives).
    Term make() const { return make(0); }
    Term make(size_t root) const;
    size_t roots() const { return roots_.size(); }

  private:
    struct Node {
        Term old; // a node older than the mark, or null for a copy
        Sort sort;
        uint8_t tag;
        uint8_t arity;
        int16_t num;
        Symbol sym;
        uint32_t kids[4];
    };
    std::vector<Node> nodes_;     // every node after its kids
    std::vector<uint32_t> roots_; // the place of each root
};

// Releases the arena to `mark` and gives t made again above it.
Term keepOnly(Term t, TermMark mark);

} // namespace kora
