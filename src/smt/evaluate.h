#pragma once
// The evaluator of terms: the value of a condition under one interpretation of
// its names, in unbounded integers or in the system's own 16-bit arithmetic.
//
// It is the judge of every counterexample the solver proposes: a model is shown
// to the student only when this evaluator, which knows nothing of the solver,
// finds the condition false under it.
//
// Arithmetic, in both modes: `quot` truncates toward zero and `mod` is
// m - n * (m div n), so it has the sign of the dividend. In 16-bit mode every
// result keeps its low 16 bits (-32768 div -1 is -32768, its mod is 0). A
// quotient or remainder by zero is not defined by the program; the
// interpretation gives it a value per dividend (its division-by-zero tables), so
// a counterexample that relies on one says so.
//
// The sequence names mean: `Null` the empty sequence, enQ(q, x) q with x
// appended, length(q) the number of elements, Prefix(q, a) "element k of q
// equals a[k] for k = 1 .. length(q)".

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "terms/term.h"

namespace kora::smt {

enum class Arith : uint8_t { Unbounded, Bits16 };
enum class Kind : uint8_t { Int, Array, Seq };

// An integer, an array (explicit elements over a default element) or a
// sequence. Arrays are kept canonical (no explicit element equals the default),
// so two arrays are equal as functions exactly when they are equal values.
struct Value {
    Kind kind = Kind::Int;
    int64_t num = 0;                  // Int: the integer; Array: the default element
    std::map<int64_t, int64_t> elems; // Array: the elements that differ from the default
    std::vector<int64_t> seq;         // Seq: the elements, first first

    static Value integer(int64_t n);
    static Value array(int64_t otherwise, const std::map<int64_t, int64_t>& elems = {});
    static Value sequence(std::vector<int64_t> items);

    int64_t at(int64_t k) const; // Array: element k
    void set(int64_t k, int64_t v);

    // Member by member, as the maps of values need them (written out: not
    // every standard library compares maps and vectors with <=>).
    bool operator<(const Value& o) const {
        return std::tie(kind, num, elems, seq) < std::tie(o.kind, o.num, o.elems, o.seq);
    }
    bool operator==(const Value&) const = default;
};

// A function's (or predicate's) values: explicit entries, and one value for
// every other argument tuple. Predicates hold 0 or 1.
struct Table {
    std::map<std::vector<Value>, Value> entries;
    Value otherwise;
};

using FnKey = std::pair<Symbol, int>; // name and arity

// One interpretation of every name a condition uses.
struct Interpretation {
    std::map<Symbol, Value> ids;    // variables and arrays (`id`)
    std::map<Symbol, Value> consts; // logical constants (`const`)
    std::map<FnKey, Table> funcs;   // `funcall`, per name and arity
    std::map<FnKey, Table> preds;   // `predcall`, per name and arity
    Table quotByZero;               // m div 0, by the dividend m
    Table modByZero;                // m mod 0, by the dividend m
    // Arrays known only at the elements the condition reads (the solver gave a
    // rule for them, not a table); their other elements are not their own.
    std::set<Symbol> partialArrays;
};

// What an evaluation looked at, for the counterexample: exactly the elements,
// applications and divisions by zero it needed.
struct Reads {
    std::set<Symbol> ids; // read whole (scalars, whole arrays)
    std::set<Symbol> consts;
    std::set<std::pair<Symbol, int64_t>> elems; // a[k] read through aref
    std::set<std::pair<FnKey, std::vector<Value>>> funcs;
    std::set<std::pair<FnKey, std::vector<Value>>> preds;
    std::set<int64_t> quotByZero;
    std::set<int64_t> modByZero;
};

// The truth of formula f under `in`, or nothing when f cannot be evaluated there
// (a name without a value, a value of the wrong kind, an unbounded integer out of
// range, a sequence too long to walk).
std::optional<bool> evalFormula(Term f, const Interpretation& in, Arith arith,
                                Reads* reads = nullptr);
std::optional<Value> evalExpr(Term e, const Interpretation& in, Arith arith,
                              Reads* reads = nullptr);

// Many evaluations under one interpretation, each node's value computed once
// however often it is asked for: the values of every operation of a long
// condition in linear time.
class Evaluation {
  public:
    Evaluation(const Interpretation& in, Arith arith, Reads* reads = nullptr);
    ~Evaluation();
    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;
    std::optional<Value> expr(Term e);
    std::optional<bool> formula(Term f);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The low 16 bits of n as a signed value.
int64_t wrap16(int64_t n);

// "x = 3, y = -1, a[2] = 0, f(2) = 7": the values `reads` names, in name order,
// then the divisions by zero the values rely on ("if 7 div 0 = 1").
std::string formatCounterexample(const Interpretation& in, const Reads& reads);

// The same values as a JSON object: {"x": 3, "a": {"2": 0, "else": 0},
// "f(2)": 7, "q": [4, 5], "Sorted(3)": false, "7 div 0": 1}. An array read
// element by element lists those elements, with "else" only when the model
// fixes all the others.
std::string modelJson(const Interpretation& in, const Reads& reads);

// Every value `reads` names lies in -32768 .. 32767 (elements of sequences,
// arguments of functions and the dividends of divisions by zero included).
bool inRange16(const Interpretation& in, const Reads& reads);

// A value as the counterexample shows it: 3, [1, 2], {1 --> 5, others --> 0}.
std::string formatValue(const Value& v);

} // namespace kora::smt
