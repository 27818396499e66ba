#include "terms/keep.h"

#include <unordered_map>
#include <utility>

namespace kora {

KeptTerm::KeptTerm(T t) {
    // Iterative post-order over the shared nodes: terms may be very deep.
    std::unordered_map<T, uint32_t> index;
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
