/*
 * Makes, shares and releases term nodes. The named constructors end in mkTerm, which fills a key
 * on the stack with its hash and depth and gives it to the store; the store returns the node it
 * already has or copies the key into the arena. Nodes lie in the order they were made, kids before
 * parents, so cutting the arena back to a mark leaves no survivor pointing at a released node. The
 * hash table is only an index over the arena, rebuilt from it when it grows and after a release.
 */
#include "terms/term.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <memory>

#include <sanitizer/asan_interface.h>

namespace kora {

namespace {

constexpr size_t kChunk = 16384;   // nodes per arena chunk
constexpr size_t kSpareChunks = 8; // emptied chunks kept for reuse: 7 MB

// The result depends on the order of the values, which gives diff(x,y) and diff(y,x) different
// hashes except by chance. The last shift brings high bits down to the low ones, from which the
// table takes its index.
uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdULL;
    return h ^ (h >> 33);
}

// The linear hash of a node (see term.h), computed when it is first made.
uint64_t linearHashOf(const TermNode& n) {
    using namespace linear;
    uint64_t own =
        mix(mix(static_cast<uint64_t>(n.sort) * 131 + n.tag, static_cast<uint16_t>(n.num)),
            n.sym ? n.sym->hash : 0x51ed27a5);
    // linear::add subtracts the prime at most once, so both its operands must already be below it.
    uint64_t h = own % kPrime;
    // The kids carry their linear hashes already, so nothing below them is visited: four kids cost
    // four weighted terms and six pairs.
    for (int i = 0; i < n.arity; ++i) {
        h = add(h, mul(kKidWeight[i], n.kids[i]->linear));
        for (int j = i + 1; j < n.arity; ++j)
            h = add(h, mul(kPairWeight, mul(n.kids[i]->linear, n.kids[j]->linear)));
    }
    return h;
}

// All chunks but the last are full, and `used` counts the nodes in the last. Growing `chunks`
// moves only the owning pointers, so a node keeps its address until it is released.
struct Store {
    std::vector<std::unique_ptr<TermNode[]>> chunks;
    // Chunks a release emptied, kept for the nodes made next: a long reduction
    // releases every few megabytes, and would otherwise hand its chunks back to
    // the system and take page faults to have them again.
    std::vector<std::unique_ptr<TermNode[]>> spare;
    size_t used = kChunk; // nodes used in the last chunk; kChunk forces a first chunk
    size_t count = 0;
    size_t made = 0; // every node ever made
    // Open addressing, linear probing, power-of-two size. A slot is the node's
    // address (user addresses have 48 bits) with 8 bits of its hash above it,
    // so that a probe past another node seldom reads that node, and the
    // table's generation: a slot of another generation is empty, so that the
    // table is emptied for a rehash without writing it whole.
    static_assert(sizeof(uintptr_t) <= 8); // 32-bit addresses (WebAssembly) fit too
    // From the low end: 48 bits of address, 8 of hash, 8 of generation. Hash 0xAB12CD34 in
    // generation 3 puts 0x03AB in the top 16 bits.
    struct Slot {
        uint64_t bits = 0; // generation 0: empty in every generation
        static Slot of(Term t, uint8_t generation) {
            // Checked in every build: a node above 2^48 would lose its address.
            if (uint64_t(reinterpret_cast<uintptr_t>(t)) >> 48) std::abort();
            return Slot{uint64_t(reinterpret_cast<uintptr_t>(t)) | uint64_t(t->hash >> 24) << 48 |
                        uint64_t(generation) << 56};
        }
        bool live(uint8_t generation) const { return (bits >> 56) == generation; }
        Term node() const {
            return reinterpret_cast<Term>(uintptr_t(bits & ((uint64_t(1) << 48) - 1)));
        }
        // Tests the top byte because nodes that meet in a probe tend to agree in the low bits,
        // which chose their index. A chance match only costs a call of same().
        bool mayBe(uint32_t hash) const { return ((bits >> 48) & 0xff) == (hash >> 24); }
    };
    std::vector<Slot> table;
    uint8_t generation = 1;
    size_t tableCount = 0;
    uint64_t epoch = 0;

    Store() { table.assign(1024, Slot{}); }
    // Spare chunks wait poisoned; the poison is lifted before the members' destructors give the
    // memory back.
    ~Store() {
        for (const auto& chunk : spare)
            ASAN_UNPOISON_MEMORY_REGION(chunk.get(), kChunk * sizeof(TermNode));
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // An empty table of `size` slots.
    void emptyTable(size_t size) {
        // Generation 255 cannot step on: it would wrap to 0, the mark of a never-used slot, and
        // later reach numbers still standing in old slots, which would then look live. So the
        // table is written whole and counting restarts at 1.
        if (size == table.size() && generation < 255) {
            ++generation;
        } else {
            table.assign(size, Slot{});
            generation = 1;
        }
        tableCount = 0;
    }

    // Comparing kids by address is enough, since they are hash-consed themselves. Depth and linear
    // hash follow from the compared fields, and marks are no part of the structure.
    static bool same(const TermNode& a, const TermNode& b) {
        if (a.hash != b.hash || a.sort != b.sort || a.tag != b.tag || a.num != b.num ||
            a.sym != b.sym || a.arity != b.arity)
            return false;
        for (int i = 0; i < a.arity; ++i)
            if (a.kids[i] != b.kids[i]) return false;
        return true;
    }

    // Does not look for an equal node, so t must not be in the table yet; rehash meets that by
    // emptying the table first and visiting each arena node once.
    void insertSlot(Term t) {
        size_t mask = table.size() - 1;
        size_t i = t->hash & mask;
        while (table[i].live(generation))
            i = (i + 1) & mask;
        table[i] = Slot::of(t, generation);
        ++tableCount;
    }

    // Reads the arena, not the old table, so the nodes included are those that `chunks` and `used`
    // cover at this moment. The size must be a power of two and larger than their number, or
    // probing would not end.
    void rehash(size_t size) {
        emptyTable(size);
        forEachNode([this](Term t) { insertSlot(t); });
    }

    template <class Fn> void forEachNode(Fn fn) const {
        for (size_t c = 0; c < chunks.size(); ++c) {
            size_t n = c + 1 == chunks.size() ? used : kChunk;
            for (size_t i = 0; i < n; ++i)
                fn(&chunks[c][i]);
        }
    }

    Term findOrInsert(const TermNode& key) {
        size_t mask = table.size() - 1;
        size_t i = key.hash & mask;
        while (table[i].live(generation)) {
            if (table[i].mayBe(key.hash)) {
                Term t = table[i].node();
                if (same(*t, key)) return t;
            }
            i = (i + 1) & mask;
        }
        if (used == kChunk) {
            if (spare.empty()) {
                // Default-initialised: every node is written whole before use.
                chunks.push_back(std::unique_ptr<TermNode[]>(new TermNode[kChunk]));
            } else {
                chunks.push_back(std::move(spare.back()));
                spare.pop_back();
                ASAN_UNPOISON_MEMORY_REGION(chunks.back().get(), kChunk * sizeof(TermNode));
            }
            used = 0;
        }
        TermNode* node = &chunks.back()[used++];
        *node = key;
        // Computed only for a new node; a look-up that finds its node does not pay for it.
        node->linear = linearHashOf(key);
        ++count;
        ++made;
        // i is still the free slot where the probe ended, so the table must not be rebuilt between
        // the probe and this line.
        table[i] = Slot::of(node, generation);
        ++tableCount;
        // With 1024 slots the 513th node doubles the table. The rehash includes that node, already
        // in the arena and counted in `used`.
        if (tableCount * 2 > table.size()) rehash(table.size() * 2);
        return node;
    }
};

Store& store() {
    static Store s;
    return s;
}

} // namespace

// The kids must be live nodes of this store, because they are hashed by their stored values and
// later compared by address.
Term mkTerm(Sort sort, uint8_t tag, int16_t num, Symbol sym, std::initializer_list<Term> kids) {
    assert(kids.size() <= 4);
    TermNode key{};
    key.sort = sort;
    key.tag = tag;
    key.num = num;
    key.sym = sym;
    key.arity = static_cast<uint8_t>(kids.size());
    // Tags stay below 131, so sort and tag give distinct numbers: sum is 0 * 131 + 5 = 5, eq is 1
    // * 131 + 3 = 134. The cast makes num -1 count as 65535 instead of filling the upper bits with
    // its sign.
    uint64_t h = mix(static_cast<uint64_t>(sort) * 131 + tag, static_cast<uint16_t>(num));
    if (sym) h = mix(h, sym->hash);
    uint32_t depth = 0;
    int i = 0;
    for (Term k : kids) {
        assert(k);
        key.kids[i++] = k;
        h = mix(h, k->hash);
        depth = std::max(depth, k->depth);
    }
    key.hash = static_cast<uint32_t>(h ^ (h >> 32));
    // A leaf gets 0 + 1; in sum(id(x),neg(id(y))) the kids have depths 1 and 2, so the sum has 3.
    key.depth = depth + 1;
    return store().findOrInsert(key);
}

namespace {
Term ex(ExprTag tag, std::initializer_list<Term> kids) {
    return mkTerm(Sort::Expr, static_cast<uint8_t>(tag), 0, nullptr, kids);
}
Term fo(FormulaTag tag, std::initializer_list<Term> kids) {
    return mkTerm(Sort::Formula, static_cast<uint8_t>(tag), 0, nullptr, kids);
}
Term st(StmtTag tag, Symbol sym, std::initializer_list<Term> kids) {
    return mkTerm(Sort::Stmt, static_cast<uint8_t>(tag), 0, sym, kids);
}
Term sl(StmtListTag tag, std::initializer_list<Term> kids) {
    return mkTerm(Sort::StmtList, static_cast<uint8_t>(tag), 0, nullptr, kids);
}
} // namespace

Term mkInt(int16_t n) {
    return mkTerm(Sort::Expr, static_cast<uint8_t>(ExprTag::Int), n, nullptr, {});
}
Term mkId(Symbol x) {
    return mkTerm(Sort::Expr, static_cast<uint8_t>(ExprTag::Id), 0, x, {});
}
Term mkConst(Symbol c) {
    return mkTerm(Sort::Expr, static_cast<uint8_t>(ExprTag::Const), 0, c, {});
}
Term mkNeg(Term a) {
    return ex(ExprTag::Neg, {a});
}
Term mkSum(Term a, Term b) {
    return ex(ExprTag::Sum, {a, b});
}
Term mkDiff(Term a, Term b) {
    return ex(ExprTag::Diff, {a, b});
}
Term mkProd(Term a, Term b) {
    return ex(ExprTag::Prod, {a, b});
}
Term mkQuot(Term a, Term b) {
    return ex(ExprTag::Quot, {a, b});
}
Term mkMod(Term a, Term b) {
    return ex(ExprTag::Mod, {a, b});
}
// The range check relies on Sum to Mod standing together in ExprTag; mkRel relies likewise on Eq
// to Ge in FormulaTag.
Term mkBinary(ExprTag tag, Term a, Term b) {
    assert(tag >= ExprTag::Sum && tag <= ExprTag::Mod);
    return ex(tag, {a, b});
}
// The arguments are one kid, a list: f(x, 1) is funcall(f,[id(x),int(1)]) with arity 1, however
// many arguments there are.
Term mkFuncall(Symbol f, Term args) {
    return mkTerm(Sort::Expr, static_cast<uint8_t>(ExprTag::Funcall), 0, f, {args});
}
Term mkAref(Term a, Term i) {
    return ex(ExprTag::Aref, {a, i});
}
Term mkUpdate(Term a, Term i, Term v) {
    return ex(ExprTag::Update, {a, i, v});
}

Term mkTrue() {
    return fo(FormulaTag::True, {});
}
Term mkFalse() {
    return fo(FormulaTag::False, {});
}
Term mkRel(FormulaTag tag, Term a, Term b) {
    assert(tag >= FormulaTag::Eq && tag <= FormulaTag::Ge);
    return fo(tag, {a, b});
}
Term mkEq(Term a, Term b) {
    return fo(FormulaTag::Eq, {a, b});
}
Term mkNe(Term a, Term b) {
    return fo(FormulaTag::Ne, {a, b});
}
Term mkLt(Term a, Term b) {
    return fo(FormulaTag::Lt, {a, b});
}
Term mkGt(Term a, Term b) {
    return fo(FormulaTag::Gt, {a, b});
}
Term mkLe(Term a, Term b) {
    return fo(FormulaTag::Le, {a, b});
}
Term mkGe(Term a, Term b) {
    return fo(FormulaTag::Ge, {a, b});
}
Term mkNon(Term a) {
    return fo(FormulaTag::Non, {a});
}
Term mkCon(Term a, Term b) {
    return fo(FormulaTag::Con, {a, b});
}
Term mkDis(Term a, Term b) {
    return fo(FormulaTag::Dis, {a, b});
}
Term mkImp(Term a, Term b) {
    return fo(FormulaTag::Imp, {a, b});
}
Term mkPredcall(Symbol p, Term args) {
    return mkTerm(Sort::Formula, static_cast<uint8_t>(FormulaTag::Predcall), 0, p, {args});
}

Term mkAssign(Symbol x, Term e) {
    return st(StmtTag::Assign, x, {e});
}
Term mkBlock(Term decls, Term list) {
    return st(StmtTag::Block, nullptr, {decls, list});
}
Term mkIt(Term b, Term s) {
    return st(StmtTag::It, nullptr, {b, s});
}
Term mkIte(Term b, Term s1, Term s2) {
    return st(StmtTag::Ite, nullptr, {b, s1, s2});
}
Term mkWhile(Term b, Term variant, Term inv, Term body) {
    return st(StmtTag::While, nullptr, {b, variant, inv, body});
}
// Four kids fill TermNode::kids, as in mkWhile; the loop variable has room only because it is kept
// in `sym`.
Term mkFor(Symbol x, Term from, Term to, Term inv, Term body) {
    return st(StmtTag::For, x, {from, to, inv, body});
}
Term mkMklist(Term s) {
    return sl(StmtListTag::Mklist, {s});
}
Term mkApp(Term list, Term assertion, Term s) {
    return sl(StmtListTag::App, {list, assertion, s});
}
Term mkAppass(Term list, Term s) {
    return sl(StmtListTag::Appass, {list, s});
}
Term mkProg(Term pre, Term body, Term post) {
    return mkTerm(Sort::Prog, static_cast<uint8_t>(ProgTag::Mkprog), 0, nullptr, {pre, body, post});
}

Term nil() {
    return mkTerm(Sort::List, static_cast<uint8_t>(ListTag::Nil), 0, nullptr, {});
}
Term cons(Term head, Term tail) {
    return mkTerm(Sort::List, static_cast<uint8_t>(ListTag::Cons), 0, nullptr, {head, tail});
}
Term consSym(Symbol head, Term tail) {
    // A symbol list keeps the symbol in `sym`; kid0 is then the tail's placeholder nil
    // so that head()/tail() have the same positions in both kinds of list.
    return mkTerm(Sort::List, static_cast<uint8_t>(ListTag::Cons), 0, head, {nil(), tail});
}

// Built from the back because a cons needs its finished tail: {a, b} gives nil, then cons(b,nil),
// then cons(a,cons(b,nil)). No items give nil.
Term listOf(const std::vector<Term>& items) {
    Term l = nil();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        l = cons(*it, l);
    return l;
}

Term symListOf(const std::vector<Symbol>& items) {
    Term l = nil();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        l = consSym(*it, l);
    return l;
}

// Stops at the first term that is not a cons, so nil gives no items. On a list of symbols each
// item is the placeholder nil; the names are in headSym().
std::vector<Term> listItems(Term list) {
    std::vector<Term> out;
    for (Term l = list; l->isCons(); l = l->tail())
        out.push_back(l->head());
    return out;
}

size_t listLength(Term list) {
    size_t n = 0;
    for (Term l = list; l->isCons(); l = l->tail())
        ++n;
    return n;
}

namespace {

// These tables are indexed by tag, so their order must follow the enums in term.h. Tags start at
// 1, hence the blank first entry: kExprNames[5] is "sum".
const char* const kExprNames[] = {"",     "int",  "id",  "const",   "neg",  "sum",   "diff",
                                  "prod", "quot", "mod", "funcall", "aref", "update"};
const char* const kFormulaNames[] = {"",   "true", "false", "eq",  "ne",  "lt",  "gt",
                                     "le", "ge",   "non",   "con", "dis", "imp", "predcall"};
const char* const kStmtNames[] = {"", "assign", "block", "it", "ite", "while", "for"};
const char* const kListNames[] = {"", "mklist", "app", "appass"};

// Recurses into kids, so stack use grows with the depth of the term; a list is walked along its
// tails in a loop, so its length adds no recursion.
void dump(Term t, std::string& out) {
    auto kidsFrom = [&](int first) {
        for (int i = first; i < t->arity; ++i) {
            if (i > first) out += ',';
            dump(t->kids[i], out);
        }
    };
    switch (t->sort) {
    case Sort::Expr:
        out += kExprNames[t->tag];
        out += '(';
        if (t->is(ExprTag::Int))
            out += std::to_string(t->num);
        else if (t->sym) {
            out += t->sym->text;
            // A name alone takes no comma, as in id(x); with a kid it does, as in
            // funcall(f,[id(x)]).
            if (t->arity) out += ',';
        }
        kidsFrom(0);
        out += ')';
        return;
    case Sort::Formula:
        out += kFormulaNames[t->tag];
        if (t->is(FormulaTag::True) || t->is(FormulaTag::False)) return;
        out += '(';
        if (t->sym) out += t->sym->text + ",";
        kidsFrom(0);
        out += ')';
        return;
    case Sort::Stmt:
        out += kStmtNames[t->tag];
        out += '(';
        if (t->sym) {
            out += t->sym->text;
            out += ',';
        }
        kidsFrom(0);
        out += ')';
        return;
    case Sort::StmtList:
        out += kListNames[t->tag];
        out += '(';
        kidsFrom(0);
        out += ')';
        return;
    case Sort::Prog:
        out += "mkprog(";
        kidsFrom(0);
        out += ')';
        return;
    case Sort::List: {
        out += '[';
        bool first = true;
        for (Term l = t; l->isCons(); l = l->tail()) {
            if (!first) out += ',';
            first = false;
            // A set `sym` is what marks a symbol cons; its head is only the placeholder and is not
            // printed.
            if (l->sym)
                out += l->sym->text;
            else
                dump(l->head(), out);
        }
        out += ']';
        return;
    }
    }
}

} // namespace

std::string termToString(Term t) {
    std::string out;
    dump(t, out);
    return out;
}

TermMark markTerms() {
    Store& s = store();
    return TermMark{s.chunks.size(), s.used, s.count};
}

void releaseTerms(TermMark m) {
    Store& s = store();
    // Nothing was made since the mark. The epoch stays too, as no node died and caches keyed by
    // nodes still hold.
    if (m.nodes >= s.count) return;
    const size_t released = s.count - m.nodes;
    // The chunk the mark stood in is kept and only cut back. With mark {2, 100, 16484} and five
    // chunks now, the last three go and `used` returns to 100.
    while (s.chunks.size() > m.chunks) {
        if (s.spare.size() < kSpareChunks) {
            // A node still used after its release is caught in the checked build.
            ASAN_POISON_MEMORY_REGION(s.chunks.back().get(), kChunk * sizeof(TermNode));
            s.spare.push_back(std::move(s.chunks.back()));
        }
        // Frees the chunk, or drops just the emptied pointer if the chunk went to `spare`.
        s.chunks.pop_back();
    }
    // A mark without chunks may carry used = 0, as TermMark{0, 0, 0} does. Taken over as it is, it
    // would make findOrInsert write into a last chunk that does not exist; kChunk makes it fetch
    // one first.
    s.used = m.chunks == 0 ? kChunk : m.used;
    s.count = m.nodes;
    ++s.epoch;
    // Room for the survivors and as many new nodes as were released: the work
    // after a release is often like the work before it, and the table need not
    // grow again.
    size_t size = 1024;
    // 1000 survivors and 3000 released nodes ask for 8002 slots and get 8192.
    while (size < (s.count + released) * 2 + 2)
        size *= 2;
    // Must follow the cuts above, which decide what rehash visits. Until it has run, the table
    // still leads to released nodes, and mkTerm could return one.
    s.rehash(size);
}

MadeSince::MadeSince(TermMark m) {
    const Store& s = store();
    // Starts in the chunk the mark stood in, whose rest is new. With mark {2, 100, 16484} and four
    // chunks, the last holding 7 nodes, the ranges are nodes 100 to 16383 of the second chunk, all
    // of the third and the first 7 of the fourth. A mark without chunks covers the whole arena.
    for (size_t c = m.chunks == 0 ? 0 : m.chunks - 1; c < s.chunks.size(); ++c) {
        const TermNode* chunk = s.chunks[c].get();
        const size_t from = c + 1 == m.chunks ? m.used : 0;
        const size_t to = c + 1 == s.chunks.size() ? s.used : kChunk;
        // The range is empty when the mark stood at the very end of its chunk.
        if (from < to)
            ranges_.push_back(Range{reinterpret_cast<uintptr_t>(chunk + from),
                                    reinterpret_cast<uintptr_t>(chunk + to)});
    }
}

uint64_t termEpoch() {
    return store().epoch;
}
size_t termCount() {
    return store().count;
}
size_t termsMade() {
    return store().made;
}
// Spare chunks are not counted, so the figure can fall at a release although their memory is still
// held.
size_t termBytes() {
    return store().chunks.size() * kChunk * sizeof(TermNode);
}

} // namespace kora
