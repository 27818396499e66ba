#pragma once
// A term's structure held outside the arena, so that everything made since a
// mark can be released and the one term still needed made again.

#include <cstdint>
#include <vector>

#include "terms/term.h"

namespace kora {

class KeptTerm {
  public:
    explicit KeptTerm(T t);
    // The same term again (the same node while the original still lives).
    T make() const;

  private:
    struct Node {
        Sort sort;
        uint8_t tag;
        uint8_t arity;
        int16_t num;
        Symbol sym;
        uint32_t kids[4];
    };
    std::vector<Node> nodes_; // every node after its kids; the root last
};

// Releases the arena to `mark` and gives t made again above it.
T keepOnly(T t, TermMark mark);

} // namespace kora
