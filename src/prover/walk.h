#pragma once
// The walk of a reduction: how `kora prove` takes one proof step after another
// without searching the whole formula again from its root each time.
//
// A step's search from the root goes down through the rules that pass the step
// of a kid on (proof rules 3, 4 and 6, formula rules 8, 9, 47, 48, ...,
// expression rule 36, ...) to its redex. The walk keeps that way down, a frame
// per pass, and the next step's search starts where the last one rewrote.
// That gives the step the search from the root would give only because, at
// each frame on the way down, the rules that come before the pass failed when
// the walk went through, and fail again as long as what they read of the kid
// is unchanged. The walk must therefore know, of every pass, what those
// earlier rules read of the kid: that is its Sight. The walk takes a frame's
// earlier rules again when the rewrite lies within their sight, when a kid on
// the way down became equal to a term they compare it with, or always when
// they are Deep (or counted a step of their own).
//
// What a rule author must know. A rule that rewrites one kid in place is
// written with a TableKid (rules.h), `kid(n, node, i, s, sight)`, or
// `kid.same(n, node, s, sight)` when it passes on the step of the same node in
// another table. Its last argument says what the rules before it in the table,
// for that node, read of the kid i (of the node, for `same`). Choose the
// smallest that is true; when in doubt, Deep, which is always right and only
// slower. A Sight too small makes the resumed steps differ from the search
// from the root (ProverOptions::resume off). The test
//   Reduction.ResumingGivesTheStepsOfTheSearchFromTheRoot
// in tests/prover/prove_test.cpp compares the two over a thousand random
// programs: it finds a wrong Sight only when those programs reach the rule,
// so a rule for a new shape of term wants that shape in their generator.
//
// | Sight | the rules before the pass                                     | example |
// |-------|---------------------------------------------------------------|----------------------------------------------|
// | None  | do not read the node at all                                   | proof rules 3, 4 (con),
// formula rule 66      | | Kids  | read the roots of the node and of its kids only, and compare  |
// formula rules 8, 9 (imp rules 3 to 7 before) | |       | the kids with the other kids and their
// kids                   |                                              | | Near  | read at most
// the roots of the node's first three levels,      | the default: expression rule 43, relation    |
// |       | compare kids and grandkids, ask for the steps of other kids   | rule 32 of a sum | |
// Deep  | ask for a step of a term made of the kid, or read it to any   | proof rule 6 of imp(eq,
// ...), expression     | |       | depth                                                         |
// rule 47 after 44 and 45                      |
//
// A rewrite below the kid, or of the kid into a term with the same root,
// leaves what Kids rules read as it was; Near rules see a rewrite within three
// levels of the node (kSight in walk.cpp). The walk's own machinery (the
// frames, the keys it watches, passing frames over and binding the walk again
// after a release of the arena) is in walk.cpp, as members of the Engine.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "prover/prove.h"
#include "terms/term.h"

namespace kora {

// How far the rules before a pass read the kid whose step it passes on (see
// the table above). As the tables are written, they read at most the roots of
// the node's first three levels (con rule 37 reads con(A, con(eq(id(x), e),
// B))), compare kids and grandkids with each other, and ask for the steps of
// the node's other kids: Near.
enum class Sight : uint8_t { None, Kids, Near, Deep };

// A multiset of 64-bit keys below 2^64 - 1: open addressing, linear probing,
// a power-of-two size kept at most half full, deletion by moving back.
class KeyCounts {
  public:
    bool contains(uint64_t key) const {
        ++key; // 0: an empty slot
        if (slots_.empty()) return false;
        for (size_t i = key & mask();; i = (i + 1) & mask()) {
            if (slots_[i].key == key) return true;
            if (slots_[i].key == 0) return false;
        }
    }
    void add(uint64_t key) {
        ++key;
        if ((used_ + 1) * 2 > slots_.size()) grow();
        size_t i = key & mask();
        while (slots_[i].key != 0 && slots_[i].key != key)
            i = (i + 1) & mask();
        if (slots_[i].key == 0) ++used_;
        slots_[i].key = key;
        ++slots_[i].count;
    }
    void remove(uint64_t key) {
        ++key;
        size_t i = key & mask();
        while (slots_[i].key != key)
            i = (i + 1) & mask();
        if (--slots_[i].count > 0) return;
        // Move back the entries after it that belong at or before the hole.
        for (size_t j = (i + 1) & mask(); slots_[j].key != 0; j = (j + 1) & mask()) {
            const size_t home = slots_[j].key & mask();
            if (((j - home) & mask()) >= ((j - i) & mask())) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        --used_;
    }

  private:
    struct Slot {
        uint64_t key = 0;
        uint32_t count = 0;
    };
    size_t mask() const { return slots_.size() - 1; }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        used_ = 0;
        for (const Slot& o : old)
            if (o.key != 0) {
                size_t i = o.key & mask();
                while (slots_[i].key != 0)
                    i = (i + 1) & mask();
                slots_[i] = o;
                ++used_;
            }
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// A reduction's place in its formula: the nodes on the way down from the root
// to the subterm in focus, each with the question asked of it (its table) and
// the rule that passed the step of a kid on (or, for a rule such as proof rule
// 6, the step of the same node in another table). Above the focus the formula
// is what the last step left; the walk keeps the search under way from one
// step to the next instead of starting it again, and makes the formula only
// when it is asked for.
struct WalkFrame {
    Term node;       // as the last step left it: its kid `kid` may have been rewritten since
    uint64_t weight; // the linear-hash weight of the path from the root down to the kid
    uint32_t level;  // the node's depth in the formula, the root's 0
    Table table;     // the question asked of the node
    Table kidTable;  // the question asked of the kid
    uint8_t rule;    // the rule that passed the kid's step on
    int8_t kid;      // the kid's index; -1: the same node, asked of another table
    Sight sight;     // of the rules before `rule`
    // The rules before `rule` may see a change at any depth (Deep, or
    // they counted steps): the search takes them again at every step.
    bool sticky;
    // The rules before `rule` asked the first kid for its step (in
    // kidTable), it had none, and they counted no step.
    bool passedFirst;
    // They counted no step and found no answer in the memo tables: the
    // search from the root takes them again the same once the tables are
    // dropped (at a release of the arena).
    bool pure;
    // Made by the last step, whose rewrite made its kid equal to a term
    // that the rules above compare it with (see Engine::watch).
    bool hit;
    uint8_t targets; // how many entries of Walk::targets it added
};

struct Walk {
    std::vector<WalkFrame> frames;
    std::vector<uint32_t> sticky; // the sticky frames, from the top
    // The keys the formula would have if a kid on the way down became
    // equal to a term that the rules above it compare it with; see
    // Engine::watch. Only the first `watched` frames from the root have
    // theirs: a frame made by the last step is watched once a step is taken
    // below it (most are left before: the next search starts above them, or
    // finds nothing below them); until then its kid is compared with those
    // terms directly (WalkFrame::hit).
    std::vector<uint64_t> targets;
    KeyCounts targetCount;
    size_t watched = 0;
    // The frames the search of this step passed over (see Engine::passOver).
    size_t passedFrom = 0, passedTo = 0;
    Term focus = nullptr; // the subterm below the frames
    Table focusTable = Table::Proof;
    uint32_t focusLevel = 0;
    Term redex = nullptr; // the focus before the last step
    uint64_t key = 0;     // the linear hash of the whole formula
    bool resumed = false; // the focus is what the last step made
};

} // namespace kora
