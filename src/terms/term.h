#pragma once
// The term model: immutable, hash-consed trees for expressions, formulas,
// statements, statement sequences, programs and lists.
//
// Every term is made by the one term store, which hands out the same node for
// the same structure ("find or insert"). Term identity is therefore pointer
// identity, and a cache keyed by the node pointer is sound for any pure
// function, for as long as the nodes live.
//
// The store is a per-command arena: markTerms() before a command,
// releaseTerms(mark) after it frees every node made since. termEpoch() changes
// at every release, so a cache that outlives a command can tell that its keys
// are stale. The store is process-wide and not thread-safe: one command at a
// time uses it (the prover may run on a thread of its own while the caller waits).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "terms/symbol.h"

namespace kora {

enum class Sort : uint8_t { Expr, Formula, Stmt, StmtList, Prog, List };

// Tags are the 1-based positions of the alternatives within their type.
enum class ExprTag : uint8_t {
    Int = 1,
    Id,
    Const,
    Neg,
    Sum,
    Diff,
    Prod,
    Quot,
    Mod,
    Funcall,
    Aref,
    Update
};
enum class FormulaTag : uint8_t {
    True = 1,
    False,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Non,
    Con,
    Dis,
    Imp,
    Predcall
};
enum class StmtTag : uint8_t { Assign = 1, Block, It, Ite, While, For };
enum class StmtListTag : uint8_t { Mklist = 1, App, Appass };
enum class ProgTag : uint8_t { Mkprog = 1 };
enum class ListTag : uint8_t { Cons = 1, Nil };

struct TermNode;
using Term = const TermNode*;

// Argument layout by alternative (kid = term argument):
//   int: num            id, const: sym          neg: kid0
//   sum..mod: kid0, kid1                        funcall: sym, kid0 = list of expr
//   aref: kid0 array, kid1 index                update: kid0 array, kid1 index, kid2 value
//   eq..ge, con, dis, imp: kid0, kid1           non: kid0      predcall: sym, kid0 = list
//   assign: sym, kid0                           block: kid0 = list of symbol, kid1 stmtlist
//   it: kid0 cond, kid1 stmt                    ite: kid0 cond, kid1, kid2
//   while: kid0 cond, kid1 variant, kid2 invariant, kid3 body
//   for: sym, kid0 from, kid1 to, kid2 invariant, kid3 body
//   mklist: kid0        app: kid0 list, kid1 assertion, kid2 stmt      appass: kid0, kid1
//   mkprog: kid0 pre, kid1 body, kid2 post
//   cons: kid0 head (or sym for a list of symbols), kid1 tail          nil: nothing
struct TermNode {
    Sort sort;
    uint8_t tag;
    uint8_t arity; // number of kids
    // Not part of the structure: bits a user of the node may set, 0 when made
    // (the prover marks the questions it has been asked about the node).
    mutable uint8_t marks;
    int16_t num;    // the integer of `int`, 0 elsewhere
    Symbol sym;     // the name of id, const, funcall, predcall, assign, for, a symbol cons
    uint32_t hash;  // structural hash, computed once
    uint32_t depth; // 1 for a leaf
    Term kids[4];
    // A second structural hash, linear in each kid's (see linearHash below).
    uint64_t linear;

    Term arg(int i) const { return kids[i]; }
    bool is(ExprTag t) const { return sort == Sort::Expr && tag == static_cast<uint8_t>(t); }
    bool is(FormulaTag t) const { return sort == Sort::Formula && tag == static_cast<uint8_t>(t); }
    bool is(StmtTag t) const { return sort == Sort::Stmt && tag == static_cast<uint8_t>(t); }
    bool is(StmtListTag t) const {
        return sort == Sort::StmtList && tag == static_cast<uint8_t>(t);
    }
    bool isNil() const { return sort == Sort::List && tag == static_cast<uint8_t>(ListTag::Nil); }
    bool isCons() const { return sort == Sort::List && tag == static_cast<uint8_t>(ListTag::Cons); }
    Term head() const { return kids[0]; }
    Symbol headSym() const { return sym; }
    Term tail() const { return kids[1]; }
};

// The linear hash, modulo the prime 2^61 - 1, of a node with kids k0, k1, ...:
//   own + sum of kKidWeight[i] * k_i + kPairWeight * sum over i < j of k_i * k_j
// where own mixes the node's alternative, number and name. With every other
// kid fixed it is linear in each kid's: replacing a subterm s by s' changes
// the hash of a term by w * (s' - s), where w is the product of the kids'
// weights on the path down to s. A reduction keeps the hash of a
// formula it does not make that way.
namespace linear {
constexpr uint64_t kPrime = (uint64_t(1) << 61) - 1;
constexpr uint64_t kKidWeight[4] = {0x0a3b5c2f9d7e6f01ULL % kPrime, 0x1c4d9e8f7a6b5c43ULL % kPrime,
                                    0x05e7f9a1b3c5d787ULL % kPrime, 0x17f1e3d5c7b9a0cbULL % kPrime};
constexpr uint64_t kPairWeight = 0x0d1e2f3a4b5c6d7fULL % kPrime;
__extension__ using Wide = unsigned __int128;
inline uint64_t mul(uint64_t a, uint64_t b) {
    Wide p = static_cast<Wide>(a) * b;
    uint64_t lo = static_cast<uint64_t>(p) & kPrime, hi = static_cast<uint64_t>(p >> 61);
    uint64_t r = lo + hi;
    return r >= kPrime ? r - kPrime : r;
}
inline uint64_t add(uint64_t a, uint64_t b) {
    uint64_t r = a + b;
    return r >= kPrime ? r - kPrime : r;
}
inline uint64_t sub(uint64_t a, uint64_t b) {
    return a >= b ? a - b : a + kPrime - b;
}
} // namespace linear

// The generic constructor behind all the named ones.
Term mkTerm(Sort sort, uint8_t tag, int16_t num, Symbol sym, std::initializer_list<Term> kids);

// expr
Term mkInt(int16_t n);
Term mkId(Symbol x);
Term mkConst(Symbol c);
Term mkNeg(Term a);
Term mkSum(Term a, Term b);
Term mkDiff(Term a, Term b);
Term mkProd(Term a, Term b);
Term mkQuot(Term a, Term b);
Term mkMod(Term a, Term b);
Term mkBinary(ExprTag tag, Term a, Term b); // sum .. mod by tag
Term mkFuncall(Symbol f, Term args);
Term mkAref(Term a, Term i);
Term mkUpdate(Term a, Term i, Term v);

// formula
Term mkTrue();
Term mkFalse();
Term mkRel(FormulaTag tag, Term a, Term b); // eq .. ge by tag
Term mkEq(Term a, Term b);
Term mkNe(Term a, Term b);
Term mkLt(Term a, Term b);
Term mkGt(Term a, Term b);
Term mkLe(Term a, Term b);
Term mkGe(Term a, Term b);
Term mkNon(Term a);
Term mkCon(Term a, Term b);
Term mkDis(Term a, Term b);
Term mkImp(Term a, Term b);
Term mkPredcall(Symbol p, Term args);

// stmt, stmtlist, prog
Term mkAssign(Symbol x, Term e);
Term mkBlock(Term decls, Term list);
Term mkIt(Term b, Term s);
Term mkIte(Term b, Term s1, Term s2);
Term mkWhile(Term b, Term variant, Term inv, Term body);
Term mkFor(Symbol x, Term from, Term to, Term inv, Term body);
Term mkMklist(Term s);
Term mkApp(Term list, Term assertion, Term s);
Term mkAppass(Term list, Term s);
Term mkProg(Term pre, Term body, Term post);

// lists
Term nil();
Term cons(Term head, Term tail);
Term consSym(Symbol head, Term tail);
Term listOf(const std::vector<Term>& items);
Term symListOf(const std::vector<Symbol>& items);
std::vector<Term> listItems(Term list);
size_t listLength(Term list);

// A term in the notation of the tables, e.g. "sum(id(x),int(1))"; for tests and traces.
std::string termToString(Term t);

// The arena.
struct TermMark {
    size_t chunks;
    size_t used;
    size_t nodes;
};
TermMark markTerms();
void releaseTerms(TermMark m);
// Tells whether a node was made since a mark, and so goes at a release to it.
// It holds while no chunk of the arena is added or released.
class MadeSince {
  public:
    explicit MadeSince(TermMark m);
    bool operator()(Term t) const {
        const auto at = reinterpret_cast<uintptr_t>(t);
        for (const Range& r : ranges_)
            if (at >= r.begin && at < r.end) return true;
        return false;
    }

  private:
    struct Range {
        uintptr_t begin, end;
    };
    std::vector<Range> ranges_; // the chunks made since, few
};
uint64_t termEpoch();
size_t termCount(); // live nodes
size_t termsMade(); // nodes made since the process began, released ones included
size_t termBytes(); // bytes held by the arena's chunks

} // namespace kora
