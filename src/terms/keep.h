#pragma once
// Terms' structure held outside the arena, so that everything made since a
// mark can be released and the terms still needed made again, or recognised.

#include <cstdint>
#include <vector>

#include "terms/term.h"

namespace kora {

class KeptTerm {
  public:
    explicit KeptTerm(T t) : KeptTerm(std::vector<T>{t}) {}
    // Several terms at once: what they share is held once.
    explicit KeptTerm(const std::vector<T>& roots);
    // The (first) term again (the same node while the original still lives).
    T make() const { return make(0); }
    T make(size_t root) const;
    size_t roots() const { return roots_.size(); }
    // Whether some kept term has the structure of t, a release in between or not.
    bool holds(T t) const;

  private:
    struct Node {
        Sort sort;
        uint8_t tag;
        uint8_t arity;
        int16_t num;
        Symbol sym;
        uint32_t kids[4];
    };
    struct Root {
        uint32_t node, hash, depth;
    };
    bool same(uint32_t node, T t) const;
    std::vector<Node> nodes_; // every node after its kids
    std::vector<Root> roots_;
};

// Releases the arena to `mark` and gives t made again above it.
T keepOnly(T t, TermMark mark);

} // namespace kora
