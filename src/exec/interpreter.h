#pragma once
// Runs a program and checks every annotation where control reaches it.
//
// Values are those of the arithmetic the run is given. 16-bit (the default):
// + - * wrap around. Unbounded: values are mathematical integers, held in 64
// bits; a result beyond them stops the run. In both, div truncates toward
// zero and mod has the sign of the dividend (m - n * (m div n)), whatever the
// divisor's sign: 7 mod -2 = 1, -7 mod 2 = -1. The operands of an operator and
// the two sides of a comparison are evaluated left to right.
//
// A division by zero, a function or predicate that the program does not define
// (all but length, enQ and Prefix over Null), and the step limit stop the run.
// A step is one statement started, and each test of a loop's condition after
// an iteration. Checked: the precondition first, each intermediate assertion,
// a loop's invariant on entry and after every iteration, a variant not
// negative on entry and after every iteration and smaller after it than
// before, the postcondition at the end. The checks that follow a finished
// statement come before the next step, so the step limit never hides them. A
// variant written as a number (`[5]`) is no variant, as in the conditions.
//
// Each name has the kind that terms/kinds.h gives it over the whole program.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/parser.h"
#include "prover/budget.h"
#include "terms/arithmetic.h"
#include "terms/term.h"

namespace kora {

struct RunValue {
    enum class Kind : uint8_t { Int, Array, Seq };
    Kind kind = Kind::Int;
    int64_t num = 0;                  // Int; Array: every element not in elems
    std::map<int64_t, int64_t> elems; // Array: the elements that differ from num
    std::vector<int64_t> seq;         // Seq
    bool operator==(const RunValue&) const = default;
};

// Variables, arrays, sequences and logical constants, in name order.
using RunState = std::map<Symbol, RunValue, ByName>;

enum class ExecEnd : uint8_t {
    Held,              // every annotation held; `state` is the final state
    AnnotationFailed,  // an annotation is false in `state`
    PreconditionFalse, // the precondition is false for the initial values
    Stopped,           // the run cannot go on: `message` says why
    Rejected,          // the program cannot be run: `message` is the generator's line
};

// Which check an annotation failed.
enum class ExecCheck : uint8_t {
    None,
    Precondition,
    Assertion, // an intermediate assertion
    Postcondition,
    InvariantOnEntry, // a WHILE's on entry, a FOR's for the first value
    InvariantKept,    // after an iteration
    VariantOnEntry,   // negative on entry
    VariantAfter,     // negative after an iteration
    VariantDecreases, // not smaller after an iteration
};

struct ExecResult {
    ExecEnd end = ExecEnd::Held;
    ExecCheck check = ExecCheck::None;
    int32_t at = -1;        // the failing annotation (its first false conjunct), or the statement
    std::string message;    // "the invariant i <= n is not kept by an iteration of the loop"
    std::string annotation; // the text of the failing annotation or conjunct, as written
    RunState state;         // at the end, or where the run failed
    long steps = 0;
    long work = 0; // steps and elements, as ExecOptions::maxWork counts them
    // Stopped by the step limit, the deadline or the cancel flag, not by the program.
    bool limit = false;
    // The names whose starting values the run read before it assigned them (the
    // precondition's names included): the run from only those values is this run.
    std::vector<Symbol> readAtStart;
};

// The kind each name of the program has, and so its starting value: 0, all 0,
// empty.
RunState startingState(Term prog);

// Told at the start of every iteration of a loop (the loop's keyword; the state
// after the test and before the body): the values of the state's integer names,
// in name order.
using IterationObserver = std::function<void(int32_t loop, const std::vector<int64_t>& ints)>;

struct ExecOptions {
    long maxSteps = kDefaultMaxSteps; // 0: no limit
    Arithmetic arithmetic = Arithmetic::Bits16;
    IterationObserver atIteration;
    // The run stops (as at the step limit) at this time, or once the flag is set.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const std::atomic<bool>* cancel = nullptr;
    // The elements of all arrays and sequences together; past it the run stops.
    size_t maxElements = 0; // 0: no limit
    // The run's work: its steps and the elements it compares, copies or reads
    // through whole (an array compared, a Prefix); past it the run stops.
    long maxWork = 0; // 0: no limit
};

// The run of mkprog term `prog` from `initial` (names it does not give start as
// startingState says). `text` and `where` are the program's text and places.
ExecResult executeProgram(Term prog, std::string_view text, const SourceMap& where,
                          const RunState& initial, const ExecOptions& options);

inline ExecResult executeProgram(Term prog, std::string_view text, const SourceMap& where,
                                 const RunState& initial, long maxSteps = kDefaultMaxSteps) {
    ExecOptions options;
    options.maxSteps = maxSteps;
    return executeProgram(prog, text, where, initial, options);
}

// "i = 3, n = 3, s = 6, a = {1 --> 5, others --> 0}, q = [1, 2]", in name order.
std::string formatRunState(const RunState& state);
// At most about maxText characters: an array's or a sequence's elements past
// that are left out, and "... (N elements)" says how many it has.
std::string formatRunState(const RunState& state, size_t maxText);

} // namespace kora
