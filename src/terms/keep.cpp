#include "terms/keep.h"

#include <utility>

namespace kora {

namespace {

// The place of each node already copied: open addressing by the node's own
// hash, so a look-up allocates nothing.
class NodeIndex {
  public:
    explicit NodeIndex(size_t expected) {
        size_t size = 64;
        while (size < expected * 2)
            size *= 2;
        slots_.assign(size, Slot{});
    }
    const uint32_t* find(T key) const {
        for (size_t i = key->hash & mask();; i = (i + 1) & mask()) {
            if (slots_[i].key == key) return &slots_[i].index;
            if (!slots_[i].key) return nullptr;
        }
    }
    size_t count(T key) const { return find(key) ? 1 : 0; }
    uint32_t at(T key) const { return *find(key); }
    void emplace(T key, uint32_t index) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        size_t i = key->hash & mask();
        while (slots_[i].key)
            i = (i + 1) & mask();
        slots_[i] = Slot{key, index};
        ++count_;
    }

  private:
    struct Slot {
        T key = nullptr;
        uint32_t index = 0;
    };
    size_t mask() const { return slots_.size() - 1; }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.size() * 2, Slot{});
        count_ = 0;
        for (const Slot& s : old)
            if (s.key) emplace(s.key, s.index);
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

} // namespace

KeptTerm::KeptTerm(T t) {
    // Iterative post-order over the shared nodes: terms may be very deep.
    NodeIndex index(1024);
    std::vector<std::pair<T, int>> stack{{t, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < node->arity) {
            T kid = node->kids[next++];
            if (!index.count(kid)) stack.emplace_back(kid, 0);
            continue;
        }
        if (!index.count(node)) {
            Node n{node->sort, node->tag, node->arity, node->num, node->sym, {}};
            for (int i = 0; i < node->arity; ++i)
                n.kids[i] = index.at(node->kids[i]);
            index.emplace(node, static_cast<uint32_t>(nodes_.size()));
            nodes_.push_back(n);
        }
        stack.pop_back();
    }
}

T KeptTerm::make() const {
    std::vector<T> made;
    made.reserve(nodes_.size());
    for (const Node& n : nodes_) {
        auto kid = [&](int i) { return made[n.kids[i]]; };
        T t = nullptr;
        switch (n.arity) {
        case 0: t = mkTerm(n.sort, n.tag, n.num, n.sym, {}); break;
        case 1: t = mkTerm(n.sort, n.tag, n.num, n.sym, {kid(0)}); break;
        case 2: t = mkTerm(n.sort, n.tag, n.num, n.sym, {kid(0), kid(1)}); break;
        case 3: t = mkTerm(n.sort, n.tag, n.num, n.sym, {kid(0), kid(1), kid(2)}); break;
        default: t = mkTerm(n.sort, n.tag, n.num, n.sym, {kid(0), kid(1), kid(2), kid(3)}); break;
        }
        made.push_back(t);
    }
    return made.back();
}

T keepOnly(T t, TermMark mark) {
    KeptTerm kept(t);
    releaseTerms(mark);
    return kept.make();
}

} // namespace kora
