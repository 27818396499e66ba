#pragma once
// Runs a program in the system's own arithmetic and checks every annotation
// where control reaches it.
//
// Values are 16-bit: + - * wrap around, div truncates toward zero, mod has the
// sign of the dividend (m - n * (m div n)). A division by zero, a function or
// predicate that the program does not define (all but length, enQ and Prefix
// over Null), and the step limit stop the run. Checked: the precondition
// first, each intermediate assertion, a loop's invariant on entry and after
// every iteration, a variant not negative on entry and after every iteration
// and smaller after it than before, the postcondition at the end.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/parser.h"
#include "prover/budget.h"
#include "terms/term.h"

namespace kora {

struct RunValue {
    enum class Kind : uint8_t { Int, Array, Seq };
    Kind kind = Kind::Int;
    int16_t num = 0;                  // Int; Array: every element not in elems
    std::map<int16_t, int16_t> elems; // Array: the elements that differ from num
    std::vector<int16_t> seq;         // Seq
    bool operator==(const RunValue&) const = default;
};

// Variables, arrays, sequences and logical constants, in name order.
using RunState = std::map<Symbol, RunValue, ByName>;

enum class ExecEnd : uint8_t {
    Held,              // every annotation held; `state` is the final state
    AnnotationFailed,  // an annotation is false in `state`
    PreconditionFalse, // the precondition is false for the initial values
    Stopped,           // the run cannot go on: `message` says why
};

struct ExecResult {
    ExecEnd end = ExecEnd::Held;
    int32_t at = -1;        // the failing annotation (its first false conjunct), or the statement
    std::string message;    // "the invariant i <= n is not kept by an iteration of the loop"
    std::string annotation; // the text of the failing annotation or conjunct, as written
    RunState state;         // at the end, or where the run failed
    long steps = 0;
};

// The kind each name of the program has (an array where it is indexed, a
// sequence where the sequence names take it, else an integer), and so its
// starting value: 0, all 0, empty.
RunState startingState(Term prog);

// The run of mkprog term `prog` from `initial` (names it does not give start as
// startingState says). `text` and `where` are the program's text and places.
// Told of the state at the start of every iteration of a loop (the loop's
// keyword, the state after the test and before the body).
using IterationObserver = std::function<void(int32_t loop, const RunState& state)>;

ExecResult executeProgram(Term prog, std::string_view text, const SourceMap& where,
                          const RunState& initial, long maxSteps = kDefaultMaxSteps,
                          const IterationObserver& atIteration = {});

// "i = 3, n = 3, s = 6, a = {1 --> 5, others --> 0}, q = [1, 2]", in name order.
std::string formatRunState(const RunState& state);

} // namespace kora
