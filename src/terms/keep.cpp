#include "terms/keep.h"

#include <cstdint>
#include <utility>

#include "terms/nodemap.h"

namespace kora {

KeptTerm::KeptTerm(const std::vector<Term>& roots, TermMark since) {
    // Iterative post-order over the shared nodes: terms may be very deep. A
    // node is copied once its kids are, whose places its frame collects.
    const MadeSince copied(since);
    NodeMap<uint32_t> index; // the place of each node already copied
    struct Frame {
        Term node;
        int next;
        Node copy;
    };
    std::vector<Frame> stack;
    // The place of t if it needs no copy of its kids first: an older node
    // (held as it is), or one copied already; otherwise kNone.
    constexpr uint32_t kNone = UINT32_MAX;
    auto placed = [&](Term t) {
        if (!copied(t)) {
            nodes_.push_back(Node{t, {}, 0, 0, 0, nullptr, {}});
            return static_cast<uint32_t>(nodes_.size() - 1);
        }
        const uint32_t* at = index.find(t);
        return at ? *at : kNone;
    };
    auto enter = [&](Term t) {
        stack.push_back(Frame{t, 0, Node{nullptr, t->sort, t->tag, t->arity, t->num, t->sym, {}}});
    };
    for (Term root : roots) {
        uint32_t at = placed(root);
        if (at == kNone) {
            enter(root);
            while (!stack.empty()) {
                Frame& top = stack.back();
                if (top.next < top.node->arity) {
                    Term kid = top.node->kids[top.next];
                    if (uint32_t kidAt = placed(kid); kidAt != kNone) {
                        top.copy.kids[top.next++] = kidAt;
                    } else {
                        enter(kid); // top is not used again before kid is copied
                    }
                    continue;
                }
                at = static_cast<uint32_t>(nodes_.size());
                nodes_.push_back(top.copy);
                index.insert(top.node, at);
                stack.pop_back();
                if (!stack.empty()) stack.back().copy.kids[stack.back().next++] = at;
            }
        }
        roots_.push_back(at);
    }
}

Term KeptTerm::make(size_t root) const {
    // Only the nodes below the root, each once, kids first.
    std::vector<Term> made(nodes_.size(), nullptr);
    std::vector<uint32_t> stack{roots_[root]};
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        const Node& n = nodes_[at];
        if (made[at]) {
            stack.pop_back();
            continue;
        }
        if (n.old) {
            made[at] = n.old;
            stack.pop_back();
            continue;
        }
        bool ready = true;
        for (int i = 0; i < n.arity; ++i)
            if (!made[n.kids[i]]) {
                stack.push_back(n.kids[i]);
                ready = false;
            }
        if (!ready) continue;
        auto kid = [&](int i) { return made[n.kids[i]]; };
        switch (n.arity) {
        case 0: made[at] = mkTerm(n.sort, n.tag, n.num, n.sym, {}); break;
        case 1: made[at] = mkTerm(n.sort, n.tag, n.num, n.sym, {kid(0)}); break;
        case 2: made[at] = mkTerm(n.sort, n.tag, n.num, n.sym, {kid(0), kid(1)}); break;
        case 3: made[at] = mkTerm(n.sort, n.tag, n.num, n.sym, {kid(0), kid(1), kid(2)}); break;
        default:
            made[at] = mkTerm(n.sort, n.tag, n.num, n.sym, {kid(0), kid(1), kid(2), kid(3)});
            break;
        }
        stack.pop_back();
    }
    return made[roots_[root]];
}

Term keepOnly(Term t, TermMark mark) {
    KeptTerm kept(t, mark);
    releaseTerms(mark);
    return kept.make();
}

} // namespace kora
