#pragma once
// The Hoare rules: a program's verification conditions in generation order,
// and beside them where each one comes from.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frontend/parser.h"
#include "terms/sink.h"
#include "terms/term.h"

namespace kora {

// The innermost rule that made a condition.
enum class Role : uint8_t {
    Assign,           // straight-line code between an assertion and the next
    IfFalse,          // an IF without ELSE, its condition false
    Entry,            // the invariant holds on entry
    VariantBound,     // the variant is not negative on entry
    Exit,             // the invariant and the exit condition give what follows
    Preserved,        // a loop body keeps the invariant (WHILE and FOR)
    VariantDecreases, // a loop body makes the variant smaller
    ForFirst,         // the invariant holds for the first value
    ForLast,          // the invariant after the last value gives what follows
    ForEmpty,         // an empty range gives what follows
};

// "assign", "if-false", "entry", ...: the role as scripts read it.
std::string_view roleName(Role role);

// Which state a condition's hypothesis speaks of, and so a counterexample.
enum class StateAt : uint8_t {
    Start,     // when the program starts (the hypothesis is the precondition)
    Before,    // before the statement at `stateAt` (an intermediate assertion)
    Iteration, // at the start of an iteration of the loop at `stateAt`
    LoopEnd,   // when the loop at `stateAt` ends
};

// The words of an origin's path: first words shared with the paths of the
// conditions made around it, then words of its own. The conditions of n nested
// constructs have paths that differ only in their last words; held whole, they
// would take n * n words.
class OriginPath {
  public:
    OriginPath() = default;
    size_t size() const { return shared_ + own_.size(); }
    bool empty() const { return size() == 0; }
    const std::string& operator[](size_t i) const {
        return i < shared_ ? (*words_)[i] : own_[i - shared_];
    }

    // This path and then `more`, shared with the paths grown from the result:
    // added in place after the shared words when no path has added any after
    // them yet (a path reads only the first words, which never change), copied
    // otherwise. Only generation grows paths: growing one that another thread
    // reads would move the words under it.
    OriginPath grown(std::initializer_list<std::string> more) const;
    // This path and then `last`, words of its own.
    OriginPath endingWith(std::initializer_list<std::string> last) const;

    // Paths after one prefix: those that share words share the words joined.
    class Joiner {
      public:
        explicit Joiner(const OriginPath& prefix) : prefix_(prefix) {}
        OriginPath operator()(const OriginPath& rest);

      private:
        const OriginPath& prefix_;
        std::unordered_map<const std::vector<std::string>*,
                           std::shared_ptr<std::vector<std::string>>>
            joined_;
    };

  private:
    std::shared_ptr<std::vector<std::string>> words_; // the first `shared_` are this path's
    size_t shared_ = 0;
    std::vector<std::string> own_;
};

// Where a condition comes from. Places are offsets into the program text (see
// SourceMap); -1 when the program was not parsed from a text.
struct Origin {
    Role role = Role::Assign;
    // The keyword of the WHILE, FOR or IF that made it; for Assign the first
    // statement of the straight-line run.
    int32_t at = -1;
    // The assertion its conclusion comes from: the postcondition, an
    // intermediate assertion, an invariant, or (for the variant roles) the variant.
    int32_t goal = -1;
    // The enclosing constructs in words, outermost first: "WHILE at line 5",
    // "the body keeps the invariant", "IF at line 7", "ELSE branch".
    OriginPath path;
    StateAt state = StateAt::Start;
    int32_t stateAt = -1; // the statement or loop of `state`
    // The state in words: "when the program starts", "before the statement at
    // line 7", "at the start of an iteration of the WHILE at line 5", "when the
    // FOR at line 3 ends".
    std::string stateWords = "when the program starts";
};

// "WHILE at line 5: the body keeps the invariant; IF at line 7: ELSE branch",
// or for straight-line code outside every construct "the statements from line 3".
std::string originWords(const Origin& origin, const SourceMap& where);

// A loop with a variant lists its body's conditions twice, so nested loops
// double them at every level. The generator shares what repeats, but the list
// itself is as long as the rules make it: past this many conditions generation
// ends with a message.
constexpr size_t kMaxConditions = 100000;

struct GenerateOptions {
    const SourceMap* where = nullptr;       // the places of the program's parts
    std::vector<Origin>* origins = nullptr; // receives one origin per condition
    size_t maxConditions = kMaxConditions;  // 0: no limit
};

// The list of conditions (a list term of formulas), or nullptr when generation
// fails. A FOR loop whose body assigns its control variable or a variable of a
// bound fails with one line written to `out`; so does a program with more
// conditions than the limit, naming the loop that multiplies them. With
// opts.where, s (or the first statement of l) is the program's body and post
// its postcondition.
Term generateConditions(Term pre, Term s, Term post, Sink& out, const GenerateOptions& opts = {});

// The FOR rule holds only for a body that leaves the control variable and the
// bounds alone: for a `for` loop term whose body does not, the line naming the
// culprit ("FOR loop body assigns its control variable k\n").
std::optional<std::string> forBodyFault(Term loop);
Term stmtListConditions(Term pre, Term l, Term post, Sink& out, const GenerateOptions& opts = {});

} // namespace kora
