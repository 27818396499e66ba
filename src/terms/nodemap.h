#pragma once
// A map keyed by term nodes, for the caches of one computation: the prover's
// memo tables, a substitution's results, the places of the nodes kept across a
// release. Nodes are hash-consed, so the node pointer is the whole key and the
// node's structural hash places it; a look-up allocates nothing. A key may
// also be a pair of nodes: a question about a node not built, such as
// imp(a, b) asked of a and b.

#include <cstddef>
#include <vector>

#include "terms/term.h"

namespace kora {

struct NodePair {
    Term a = nullptr, b = nullptr;
    bool operator==(const NodePair&) const = default;
};

inline size_t nodeKeyHash(Term t) {
    return t->hash;
}
inline size_t nodeKeyHash(const NodePair& p) {
    return (p.a->hash * size_t(0x9E3779B1) + p.b->hash) ^ (size_t(p.b->hash) << 7);
}
inline bool nodeKeyEmpty(Term t) {
    return t == nullptr;
}
inline bool nodeKeyEmpty(const NodePair& p) {
    return p.a == nullptr;
}

// Open addressing, linear probing, a power-of-two size kept at most half full.
// The slots in use are listed, so that emptying a large table that holds few
// entries costs only those.
template <class K, class V> class NodeTable {
  public:
    explicit NodeTable(size_t expected = 0) {
        if (expected) resize(expected * 2);
    }

    const V* find(const K& key) const { return const_cast<NodeTable*>(this)->find(key); }
    V* find(const K& key) {
        if (slots_.empty()) return nullptr;
        for (size_t i = nodeKeyHash(key) & mask();; i = (i + 1) & mask()) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (nodeKeyEmpty(slots_[i].key)) return nullptr;
        }
    }
    // The value for key, made (value-initialised) when missing. The reference
    // holds until the next entry is made.
    V& slot(const K& key) { return slots_[place(key)].value; }
    // Adds key with value when missing; false (and the value left) when present.
    bool insert(const K& key, const V& value) {
        const size_t before = used_.size();
        const size_t i = place(key);
        if (used_.size() == before) return false;
        slots_[i].value = value;
        return true;
    }
    void clear() {
        if (used_.size() * 4 < slots_.size()) {
            for (size_t i : used_)
                slots_[i] = Slot{};
        } else {
            slots_.assign(slots_.size(), Slot{});
        }
        used_.clear();
    }
    size_t size() const { return used_.size(); }

  private:
    struct Slot {
        K key{};
        V value{};
    };
    size_t mask() const { return slots_.size() - 1; }
    // The slot of key, made when missing.
    size_t place(const K& key) {
        if ((used_.size() + 1) * 2 > slots_.size()) resize(slots_.size() * 2);
        size_t i = nodeKeyHash(key) & mask();
        while (!nodeKeyEmpty(slots_[i].key)) {
            if (slots_[i].key == key) return i;
            i = (i + 1) & mask();
        }
        slots_[i].key = key;
        used_.push_back(i);
        return i;
    }
    void resize(size_t at_least) {
        size_t size = 64;
        while (size < at_least)
            size *= 2;
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(size, Slot{});
        std::vector<size_t> wasUsed;
        wasUsed.swap(used_);
        for (size_t i : wasUsed)
            slots_[place(old[i].key)].value = old[i].value;
    }
    std::vector<Slot> slots_;
    std::vector<size_t> used_;
};

template <class V> using NodeMap = NodeTable<Term, V>;

} // namespace kora
