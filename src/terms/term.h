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
enum class E : uint8_t {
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
enum class F : uint8_t { True = 1, False, Eq, Ne, Lt, Gt, Le, Ge, Non, Con, Dis, Imp, Predcall };
enum class S : uint8_t { Assign = 1, Block, It, Ite, While, For };
enum class SL : uint8_t { Mklist = 1, App, Appass };
enum class P : uint8_t { Mkprog = 1 };
enum class Li : uint8_t { Cons = 1, Nil };

struct Term;
using T = const Term*;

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
struct Term {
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
    T kids[4];

    T arg(int i) const { return kids[i]; }
    bool is(E t) const { return sort == Sort::Expr && tag == static_cast<uint8_t>(t); }
    bool is(F t) const { return sort == Sort::Formula && tag == static_cast<uint8_t>(t); }
    bool is(S t) const { return sort == Sort::Stmt && tag == static_cast<uint8_t>(t); }
    bool is(SL t) const { return sort == Sort::StmtList && tag == static_cast<uint8_t>(t); }
    bool isNil() const { return sort == Sort::List && tag == static_cast<uint8_t>(Li::Nil); }
    bool isCons() const { return sort == Sort::List && tag == static_cast<uint8_t>(Li::Cons); }
    T head() const { return kids[0]; }
    Symbol headSym() const { return sym; }
    T tail() const { return kids[1]; }
};

// The generic constructor behind all the named ones.
T mkTerm(Sort sort, uint8_t tag, int16_t num, Symbol sym, std::initializer_list<T> kids);

// expr
T mkInt(int16_t n);
T mkId(Symbol x);
T mkConst(Symbol c);
T mkNeg(T a);
T mkSum(T a, T b);
T mkDiff(T a, T b);
T mkProd(T a, T b);
T mkQuot(T a, T b);
T mkMod(T a, T b);
T mkBinary(E tag, T a, T b); // sum .. mod by tag
T mkFuncall(Symbol f, T args);
T mkAref(T a, T i);
T mkUpdate(T a, T i, T v);

// formula
T mkTrue();
T mkFalse();
T mkRel(F tag, T a, T b); // eq .. ge by tag
T mkEq(T a, T b);
T mkNe(T a, T b);
T mkLt(T a, T b);
T mkGt(T a, T b);
T mkLe(T a, T b);
T mkGe(T a, T b);
T mkNon(T a);
T mkCon(T a, T b);
T mkDis(T a, T b);
T mkImp(T a, T b);
T mkPredcall(Symbol p, T args);

// stmt, stmtlist, prog
T mkAssign(Symbol x, T e);
T mkBlock(T decls, T list);
T mkIt(T b, T s);
T mkIte(T b, T s1, T s2);
T mkWhile(T b, T variant, T inv, T body);
T mkFor(Symbol x, T from, T to, T inv, T body);
T mkMklist(T s);
T mkApp(T list, T assertion, T s);
T mkAppass(T list, T s);
T mkProg(T pre, T body, T post);

// lists
T nil();
T cons(T head, T tail);
T consSym(Symbol head, T tail);
T listOf(const std::vector<T>& items);
T symListOf(const std::vector<Symbol>& items);
std::vector<T> listItems(T list);
size_t listLength(T list);

// A term in the notation of the tables, e.g. "sum(id(x),int(1))"; for tests and traces.
std::string termToString(T t);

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
    bool operator()(T t) const {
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
size_t termBytes(); // bytes held by the arena's chunks

} // namespace kora
