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

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdULL;
    return h ^ (h >> 33);
}

struct Store {
    std::vector<std::unique_ptr<Term[]>> chunks;
    // Chunks a release emptied, kept for the nodes made next: a long reduction
    // releases every few megabytes, and would otherwise hand its chunks back to
    // the system and take page faults to have them again.
    std::vector<std::unique_ptr<Term[]>> spare;
    size_t used = kChunk; // nodes used in the last chunk; kChunk forces a first chunk
    size_t count = 0;
    // Open addressing, linear probing, power-of-two size. A slot is the node's
    // address (user addresses have 48 bits) with 8 bits of its hash above it,
    // so that a probe past another node seldom reads that node, and the
    // table's generation: a slot of another generation is empty, so that the
    // table is emptied for a rehash without writing it whole.
    static_assert(sizeof(uintptr_t) == 8);
    struct Slot {
        uint64_t bits = 0; // generation 0: empty in every generation
        static Slot of(T t, uint8_t generation) {
            // Checked in every build: a node above 2^48 would lose its address.
            if (reinterpret_cast<uintptr_t>(t) >> 48) std::abort();
            return Slot{reinterpret_cast<uintptr_t>(t) | uint64_t(t->hash >> 24) << 48 |
                        uint64_t(generation) << 56};
        }
        bool live(uint8_t generation) const { return (bits >> 56) == generation; }
        T node() const { return reinterpret_cast<T>(bits & ((uint64_t(1) << 48) - 1)); }
        bool mayBe(uint32_t hash) const { return ((bits >> 48) & 0xff) == (hash >> 24); }
    };
    std::vector<Slot> table;
    uint8_t generation = 1;
    size_t tableCount = 0;
    uint64_t epoch = 0;

    Store() { table.assign(1024, Slot{}); }
    ~Store() {
        for (const auto& chunk : spare)
            ASAN_UNPOISON_MEMORY_REGION(chunk.get(), kChunk * sizeof(Term));
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // An empty table of `size` slots.
    void emptyTable(size_t size) {
        if (size == table.size() && generation < 255) {
            ++generation;
        } else {
            table.assign(size, Slot{});
            generation = 1;
        }
        tableCount = 0;
    }

    static bool same(const Term& a, const Term& b) {
        if (a.hash != b.hash || a.sort != b.sort || a.tag != b.tag || a.num != b.num ||
            a.sym != b.sym || a.arity != b.arity)
            return false;
        for (int i = 0; i < a.arity; ++i)
            if (a.kids[i] != b.kids[i]) return false;
        return true;
    }

    void insertSlot(T t) {
        size_t mask = table.size() - 1;
        size_t i = t->hash & mask;
        while (table[i].live(generation))
            i = (i + 1) & mask;
        table[i] = Slot::of(t, generation);
        ++tableCount;
    }

    void rehash(size_t size) {
        emptyTable(size);
        forEachNode([this](T t) { insertSlot(t); });
    }

    template <class Fn> void forEachNode(Fn fn) const {
        for (size_t c = 0; c < chunks.size(); ++c) {
            size_t n = c + 1 == chunks.size() ? used : kChunk;
            for (size_t i = 0; i < n; ++i)
                fn(&chunks[c][i]);
        }
    }

    T findOrInsert(const Term& key) {
        size_t mask = table.size() - 1;
        size_t i = key.hash & mask;
        while (table[i].live(generation)) {
            if (table[i].mayBe(key.hash)) {
                T t = table[i].node();
                if (same(*t, key)) return t;
            }
            i = (i + 1) & mask;
        }
        if (used == kChunk) {
            if (spare.empty()) {
                chunks.push_back(std::make_unique_for_overwrite<Term[]>(
                    kChunk)); // every node is written whole before use
            } else {
                chunks.push_back(std::move(spare.back()));
                spare.pop_back();
                ASAN_UNPOISON_MEMORY_REGION(chunks.back().get(), kChunk * sizeof(Term));
            }
            used = 0;
        }
        Term* node = &chunks.back()[used++];
        *node = key;
        ++count;
        table[i] = Slot::of(node, generation);
        ++tableCount;
        if (tableCount * 2 > table.size()) rehash(table.size() * 2);
        return node;
    }
};

Store& store() {
    static Store s;
    return s;
}

} // namespace

T mkTerm(Sort sort, uint8_t tag, int16_t num, Symbol sym, std::initializer_list<T> kids) {
    assert(kids.size() <= 4);
    Term key{};
    key.sort = sort;
    key.tag = tag;
    key.num = num;
    key.sym = sym;
    key.arity = static_cast<uint8_t>(kids.size());
    uint64_t h = mix(static_cast<uint64_t>(sort) * 131 + tag, static_cast<uint16_t>(num));
    if (sym) h = mix(h, sym->hash);
    uint32_t depth = 0;
    int i = 0;
    for (T k : kids) {
        assert(k);
        key.kids[i++] = k;
        h = mix(h, k->hash);
        depth = std::max(depth, k->depth);
    }
    key.hash = static_cast<uint32_t>(h ^ (h >> 32));
    key.depth = depth + 1;
    return store().findOrInsert(key);
}

namespace {
T ex(E tag, std::initializer_list<T> kids) {
    return mkTerm(Sort::Expr, static_cast<uint8_t>(tag), 0, nullptr, kids);
}
T fo(F tag, std::initializer_list<T> kids) {
    return mkTerm(Sort::Formula, static_cast<uint8_t>(tag), 0, nullptr, kids);
}
T st(S tag, Symbol sym, std::initializer_list<T> kids) {
    return mkTerm(Sort::Stmt, static_cast<uint8_t>(tag), 0, sym, kids);
}
T sl(SL tag, std::initializer_list<T> kids) {
    return mkTerm(Sort::StmtList, static_cast<uint8_t>(tag), 0, nullptr, kids);
}
} // namespace

T mkInt(int16_t n) {
    return mkTerm(Sort::Expr, static_cast<uint8_t>(E::Int), n, nullptr, {});
}
T mkId(Symbol x) {
    return mkTerm(Sort::Expr, static_cast<uint8_t>(E::Id), 0, x, {});
}
T mkConst(Symbol c) {
    return mkTerm(Sort::Expr, static_cast<uint8_t>(E::Const), 0, c, {});
}
T mkNeg(T a) {
    return ex(E::Neg, {a});
}
T mkSum(T a, T b) {
    return ex(E::Sum, {a, b});
}
T mkDiff(T a, T b) {
    return ex(E::Diff, {a, b});
}
T mkProd(T a, T b) {
    return ex(E::Prod, {a, b});
}
T mkQuot(T a, T b) {
    return ex(E::Quot, {a, b});
}
T mkMod(T a, T b) {
    return ex(E::Mod, {a, b});
}
T mkBinary(E tag, T a, T b) {
    assert(tag >= E::Sum && tag <= E::Mod);
    return ex(tag, {a, b});
}
T mkFuncall(Symbol f, T args) {
    return mkTerm(Sort::Expr, static_cast<uint8_t>(E::Funcall), 0, f, {args});
}
T mkAref(T a, T i) {
    return ex(E::Aref, {a, i});
}
T mkUpdate(T a, T i, T v) {
    return ex(E::Update, {a, i, v});
}

T mkTrue() {
    return fo(F::True, {});
}
T mkFalse() {
    return fo(F::False, {});
}
T mkRel(F tag, T a, T b) {
    assert(tag >= F::Eq && tag <= F::Ge);
    return fo(tag, {a, b});
}
T mkEq(T a, T b) {
    return fo(F::Eq, {a, b});
}
T mkNe(T a, T b) {
    return fo(F::Ne, {a, b});
}
T mkLt(T a, T b) {
    return fo(F::Lt, {a, b});
}
T mkGt(T a, T b) {
    return fo(F::Gt, {a, b});
}
T mkLe(T a, T b) {
    return fo(F::Le, {a, b});
}
T mkGe(T a, T b) {
    return fo(F::Ge, {a, b});
}
T mkNon(T a) {
    return fo(F::Non, {a});
}
T mkCon(T a, T b) {
    return fo(F::Con, {a, b});
}
T mkDis(T a, T b) {
    return fo(F::Dis, {a, b});
}
T mkImp(T a, T b) {
    return fo(F::Imp, {a, b});
}
T mkPredcall(Symbol p, T args) {
    return mkTerm(Sort::Formula, static_cast<uint8_t>(F::Predcall), 0, p, {args});
}

T mkAssign(Symbol x, T e) {
    return st(S::Assign, x, {e});
}
T mkBlock(T decls, T list) {
    return st(S::Block, nullptr, {decls, list});
}
T mkIt(T b, T s) {
    return st(S::It, nullptr, {b, s});
}
T mkIte(T b, T s1, T s2) {
    return st(S::Ite, nullptr, {b, s1, s2});
}
T mkWhile(T b, T variant, T inv, T body) {
    return st(S::While, nullptr, {b, variant, inv, body});
}
T mkFor(Symbol x, T from, T to, T inv, T body) {
    return st(S::For, x, {from, to, inv, body});
}
T mkMklist(T s) {
    return sl(SL::Mklist, {s});
}
T mkApp(T list, T assertion, T s) {
    return sl(SL::App, {list, assertion, s});
}
T mkAppass(T list, T s) {
    return sl(SL::Appass, {list, s});
}
T mkProg(T pre, T body, T post) {
    return mkTerm(Sort::Prog, static_cast<uint8_t>(P::Mkprog), 0, nullptr, {pre, body, post});
}

T nil() {
    return mkTerm(Sort::List, static_cast<uint8_t>(Li::Nil), 0, nullptr, {});
}
T cons(T head, T tail) {
    return mkTerm(Sort::List, static_cast<uint8_t>(Li::Cons), 0, nullptr, {head, tail});
}
T consSym(Symbol head, T tail) {
    // A symbol list keeps the symbol in `sym`; kid0 is then the tail's placeholder nil
    // so that head()/tail() have the same positions in both kinds of list.
    return mkTerm(Sort::List, static_cast<uint8_t>(Li::Cons), 0, head, {nil(), tail});
}

T listOf(const std::vector<T>& items) {
    T l = nil();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        l = cons(*it, l);
    return l;
}

T symListOf(const std::vector<Symbol>& items) {
    T l = nil();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        l = consSym(*it, l);
    return l;
}

std::vector<T> listItems(T list) {
    std::vector<T> out;
    for (T l = list; l->isCons(); l = l->tail())
        out.push_back(l->head());
    return out;
}

size_t listLength(T list) {
    size_t n = 0;
    for (T l = list; l->isCons(); l = l->tail())
        ++n;
    return n;
}

namespace {

const char* const kExprNames[] = {"",     "int",  "id",  "const",   "neg",  "sum",   "diff",
                                  "prod", "quot", "mod", "funcall", "aref", "update"};
const char* const kFormulaNames[] = {"",   "true", "false", "eq",  "ne",  "lt",  "gt",
                                     "le", "ge",   "non",   "con", "dis", "imp", "predcall"};
const char* const kStmtNames[] = {"", "assign", "block", "it", "ite", "while", "for"};
const char* const kListNames[] = {"", "mklist", "app", "appass"};

void dump(T t, std::string& out) {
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
        if (t->is(E::Int))
            out += std::to_string(t->num);
        else if (t->sym) {
            out += t->sym->text;
            if (t->arity) out += ',';
        }
        kidsFrom(0);
        out += ')';
        return;
    case Sort::Formula:
        out += kFormulaNames[t->tag];
        if (t->is(F::True) || t->is(F::False)) return;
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
        for (T l = t; l->isCons(); l = l->tail()) {
            if (!first) out += ',';
            first = false;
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

std::string termToString(T t) {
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
    if (m.nodes >= s.count) return;
    const size_t released = s.count - m.nodes;
    while (s.chunks.size() > m.chunks) {
        if (s.spare.size() < kSpareChunks) {
            // A node still used after its release is caught in the checked build.
            ASAN_POISON_MEMORY_REGION(s.chunks.back().get(), kChunk * sizeof(Term));
            s.spare.push_back(std::move(s.chunks.back()));
        }
        s.chunks.pop_back();
    }
    s.used = m.chunks == 0 ? kChunk : m.used;
    s.count = m.nodes;
    ++s.epoch;
    // Room for the survivors and as many new nodes as were released: the work
    // after a release is often like the work before it, and the table need not
    // grow again.
    size_t size = 1024;
    while (size < (s.count + released) * 2 + 2)
        size *= 2;
    s.rehash(size);
}

MadeSince::MadeSince(TermMark m) {
    const Store& s = store();
    for (size_t c = m.chunks == 0 ? 0 : m.chunks - 1; c < s.chunks.size(); ++c) {
        const Term* chunk = s.chunks[c].get();
        const size_t from = c + 1 == m.chunks ? m.used : 0;
        const size_t to = c + 1 == s.chunks.size() ? s.used : kChunk;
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
size_t termBytes() {
    return store().chunks.size() * kChunk * sizeof(Term);
}

} // namespace kora
