/*
 * Runs an annotated program on concrete values and tests its precondition, assertions, invariants,
 * variants and postcondition as control reaches them. executeProgram first turns away a program
 * with a forbidden FOR body, then gives each name a slot and lets the interpreter walk the
 * statement tree, with separate evaluators for expressions and formulas. A false annotation comes
 * back as a returned Failure through the statement methods, while a run that cannot go on throws
 * Stop from wherever it is. Both end in one ExecResult, and since the slots outlive either, the
 * result also shows the state in which the run ended.
 */
#include "exec/interpreter.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "frontend/places.h"
#include "prover/display.h"
#include "terms/kinds.h"
#include "terms/seqnames.h"
#include "vcgen/hoare.h"

namespace kora {

namespace {

// Keeps the low 16 bits and reads them as two's complement: 32768 becomes -32768, and -32769
// becomes 32767.
int64_t wrap16(int64_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v)));
}

// Why the run cannot go on. A stop can come from deep inside an expression; it
// is thrown there and caught at executeProgram, never passed beyond it.
struct Stop {
    std::string message;
    // Copied from current_ when the stop is made, so unwinding cannot lose it; -1 when no place is
    // known.
    int32_t at;
    // True when a budget, the deadline or a cancellation ended the run, false when a term could
    // not be computed.
    bool limit = false;
};

// An annotation that is false, with what to say of it.
struct Failure {
    ExecEnd end;
    ExecCheck check;
    std::string message;
    // Only the false part: the conjunct as written, or the term printed when the text has no span
    // for it.
    std::string annotation;
    int32_t at;
};

RunValue::Kind runKind(NameKind k) {
    switch (k) {
    case NameKind::Array: return RunValue::Kind::Array;
    case NameKind::Seq: return RunValue::Kind::Seq;
    default: return RunValue::Kind::Int;
    }
}

// The longest sequence a run builds.
size_t longestSequence(Arithmetic a) {
    // With 16 bits the cap keeps the length of a sequence grown here a 16-bit value, which matters
    // because number returns a length without wrapping it. Otherwise the cap is 4194304 elements.
    return a == Arithmetic::Bits16 ? 32767 : size_t(1) << 22;
}

// One run over one set of values. The constructor fills the slots, program walks the tree, and the
// accessors can be read afterwards, also when a Stop was thrown. The text, the source map and the
// options are held by view or reference, so they must outlive the object.
class Interpreter {
  public:
    Interpreter(std::string_view text, const SourceMap& where, const RunState& initial,
                const ExecOptions& options)
        : text_(text), where_(where), options_(options) {
        for (const auto& [name, v] : initial) {
            index_[name] = uint32_t(slots_.size());
            names_.push_back(name);
            slots_.push_back(v);
            if (v.kind == RunValue::Kind::Int) ints_.push_back(uint32_t(slots_.size() - 1));
            // Starting elements count towards maxElements, but the limit is tested only in grew,
            // when an assignment changes an array or a sequence.
            elements_ += v.elems.size() + v.seq.size();
        }
        assigned_.assign(slots_.size(), false);
        read_.assign(slots_.size(), false);
    }

    long steps() const { return steps_; }
    long work() const { return work_; }

    RunState state() const {
        RunState s;
        for (size_t k = 0; k < slots_.size(); ++k)
            s.emplace(names_[k], slots_[k]);
        return s;
    }
    // The names whose starting value mattered: read marks a slot only while nothing has been
    // assigned to it. Reads made by annotations count as well as those made by statements.
    std::vector<Symbol> readAtStart() const {
        std::vector<Symbol> out;
        for (size_t k = 0; k < slots_.size(); ++k)
            if (read_[k]) out.push_back(names_[k]);
        return out;
    }

    // The program; a false annotation, or nothing when every one held.
    std::optional<Failure> program(Term prog) {
        if (auto f =
                check(prog->arg(0), where_.pre, ExecEnd::PreconditionFalse, ExecCheck::Precondition,
                      "the precondition", "does not hold for these values"))
            return f;
        // The body is statement 0. Numbers go down the tree with a parent before its children, and
        // the same numbers index where_.statements.
        if (auto f = stmt(prog->arg(1), 0)) return f;
        return check(prog->arg(2), where_.post, ExecEnd::AnnotationFailed, ExecCheck::Postcondition,
                     "the postcondition", "does not hold at the end");
    }

  private:
    std::string_view text_;
    const SourceMap& where_;
    const ExecOptions& options_;
    long steps_ = 0;
    long work_ = 0;
    StatementNumbers numbers_;
    int32_t current_ = -1; // the statement being run, for a stop

    // The state: one slot per name, in name order.
    std::unordered_map<Symbol, uint32_t> index_;
    std::vector<Symbol> names_;
    std::vector<RunValue> slots_;
    std::vector<uint32_t> ints_; // the integer slots, for the observer
    std::vector<int64_t> observed_;
    // assigned_ is set once the run has written the slot; read_ is set when the slot was read
    // before that.
    std::vector<bool> assigned_, read_;
    size_t elements_ = 0;

    const SourceMap::Statement* placeOf(uint32_t i) const {
        return i < where_.statements.size() ? &where_.statements[i] : nullptr;
    }
    int32_t at(uint32_t i) const { return placeOf(i) ? placeOf(i)->at : -1; }
    // Falls back to the place of the loop itself when the source map has no place for the
    // invariant, so a message still points somewhere useful.
    int32_t invariantAt(uint32_t i) const {
        return placeOf(i) && placeOf(i)->invariant >= 0 ? placeOf(i)->invariant : at(i);
    }
    int32_t variantAt(uint32_t i) const {
        return placeOf(i) && placeOf(i)->variant >= 0 ? placeOf(i)->variant : at(i);
    }

    // Work done beside the steps: elements compared, copied or read through.
    void work(size_t n) {
        // Callers charge a copy or comparison before making it, so one that would pass the budget
        // is not begun. A maxWork of 0 or less sets no limit.
        work_ += long(n);
        if (options_.maxWork > 0 && work_ > options_.maxWork)
            throw Stop{"the run stopped after " + std::to_string(steps_) +
                           " steps (its budget of work)",
                       current_, true};
    }

    // Called once for each statement started and once more after each loop iteration, so the
    // limits are tested on every turn of a loop. It also makes the statement the place reported by
    // a later stop.
    void step(uint32_t i) {
        current_ = at(i);
        ++steps_;
        work(1);
        if (options_.cancel && options_.cancel->load(std::memory_order_relaxed))
            throw Stop{"the run was cancelled", current_, true};
        // The clock is read only at every 1024th step to keep steps cheap, so a run of fewer steps
        // does not notice its deadline.
        if (options_.deadline && (steps_ & 1023) == 0 &&
            std::chrono::steady_clock::now() > *options_.deadline)
            throw Stop{"the run stopped after " + std::to_string(steps_) + " steps (time limit)",
                       current_, true};
        // With maxSteps = 10 the tenth step still returns here and the eleventh throws, which is
        // why the message gives maxSteps and not steps_. Zero or less means no limit.
        if (options_.maxSteps <= 0 || steps_ <= options_.maxSteps) return;
        std::string why =
            "the run stopped after " + std::to_string(options_.maxSteps) + " steps (--max-steps)";
        if (!loops_.empty()) {
            int line = where_.place(loops_.back()).line;
            why += "; the loop" + (line ? " at line " + std::to_string(line) : "") + " may not end";
        }
        throw Stop{why, current_, true};
    }
    // The loops being run, innermost last.
    std::vector<int32_t> loops_;
    // Takes the loop off the list on every way out of a loop method, including a returned Failure
    // and a thrown Stop, so that loops_.back() is the innermost loop still running.
    struct InLoop {
        std::vector<int32_t>& loops;
        InLoop(std::vector<int32_t>& l, int32_t at) : loops(l) { loops.push_back(at); }
        ~InLoop() { loops.pop_back(); }
    };

    // Called before each execution of a loop body. The integer slots are gathered in slot order
    // into one buffer, which the next iteration overwrites.
    void observe(int32_t loop) {
        if (!options_.atIteration) return;
        observed_.clear();
        for (uint32_t k : ints_)
            observed_.push_back(slots_[k].num);
        options_.atIteration(loop, observed_);
    }

    // The annotation f at `place`, where control has reached it: nothing when
    // it holds, else its first false conjunct (as written, at its place).
    std::optional<Failure> check(Term f, int32_t place, ExecEnd end, ExecCheck kind,
                                 const std::string& what, const std::string& verdict) {
        // The whole formula is tried first, and the conjuncts are evaluated again only to find
        // which one to report. Both passes stop at the first false conjunct, so a later one that
        // cannot be computed, say for a division by zero, is not reached.
        if (truth(f, place)) return std::nullopt;
        std::vector<Term> parts = conjunctsOf(f);
        std::vector<TextSpan> spans = conjunctSpans(text_, place, f);
        for (size_t k = 0; k < parts.size(); ++k) {
            if (truth(parts[k], place)) continue;
            std::string written =
                k < spans.size() ? std::string(text_.substr(size_t(spans[k].begin),
                                                            size_t(spans[k].end - spans[k].begin)))
                                 : formulaText(1, parts[k]);
            int32_t where = k < spans.size() ? spans[k].begin : place;
            return Failure{end, kind, what + " " + written + " " + verdict, written, where};
        }
        // Used when no conjunct came out false by itself: the failure then names the whole formula
        // at its own place.
        return Failure{end, kind, what + " " + formulaText(1, f) + " " + verdict, formulaText(1, f),
                       place};
    }

    // Runs s, whose number is i. The number must match the position in the tree, because places
    // for messages and annotations are looked up by it.
    std::optional<Failure> stmt(Term s, uint32_t i) {
        step(i);
        switch (static_cast<StmtTag>(s->tag)) {
        case StmtTag::Assign: assign(s->sym, s->arg(0)); return std::nullopt;
        case StmtTag::Block: return list(s->arg(1), i + 1);
        case StmtTag::It:
            if (truth(s->arg(0), at(i))) return stmt(s->arg(1), i + 1);
            return std::nullopt;
        case StmtTag::Ite:
            if (truth(s->arg(0), at(i))) return stmt(s->arg(1), i + 1);
            // The ELSE branch is numbered after everything in the THEN branch: for an IF numbered
            // 4 whose THEN branch holds 3 statements, numbered 5 to 7, the ELSE branch is 8.
            return stmt(s->arg(2), i + 1 + numbers_.size(s->arg(1)));
        case StmtTag::While: return whileLoop(s, i);
        case StmtTag::For: return forLoop(s, i);
        }
        return std::nullopt;
    }

    std::optional<Failure> list(Term l, uint32_t first) {
        for (const StatementNumbers::Entry& e : numbers_.listEntries(l, first)) {
            // A WHILE's own invariant stands for the assertion before it: the
            // loop checks it on entry.
            const SourceMap::Statement* p = placeOf(e.number);
            // Equal places mean that the formula was written once. Checking it here too would
            // evaluate it twice and report a failure as an assertion and not as the invariant on
            // entry.
            bool ownInvariant =
                e.statement->is(StmtTag::While) && p && p->assertion == p->invariant;
            if (e.node->is(StmtListTag::App) && !ownInvariant)
                if (auto f = check(e.node->arg(1), p ? p->assertion : -1, ExecEnd::AnnotationFailed,
                                   ExecCheck::Assertion, "the assertion", "does not hold here"))
                    return f;
            if (auto f = stmt(e.statement, e.number)) return f;
        }
        return std::nullopt;
    }

    // The order is: invariant, condition, variant not negative, then for each iteration the body,
    // the invariant, the variant, and the condition again. A failure returns at once, leaving the
    // slots as they were when the check failed.
    std::optional<Failure> whileLoop(Term s, uint32_t i) {
        Term b = s->arg(0), t = s->arg(1), I = s->arg(2), body = s->arg(3);
        InLoop inLoop(loops_, at(i));
        // A variant that is a bare integer literal counts as no variant, and all its checks are
        // skipped.
        const bool variant = !t->is(ExprTag::Int);
        const int line = where_.place(at(i)).line;
        const std::string loop = line ? "the loop at line " + std::to_string(line) : "the loop";
        if (auto f =
                check(I, invariantAt(i), ExecEnd::AnnotationFailed, ExecCheck::InvariantOnEntry,
                      "the invariant", "does not hold on entry to " + loop))
            return f;
        bool entered = truth(b, at(i));
        // Tested only when the body will run, so a loop whose condition is false at the start may
        // have a negative variant.
        if (entered && variant)
            if (auto f = negative(t, i, "on entry to " + loop, ExecCheck::VariantOnEntry)) return f;
        while (entered) {
            int64_t before = variant ? intOf(t, variantAt(i)) : 0;
            observe(at(i));
            if (auto f = stmt(body, i + 1)) return f;
            if (auto f =
                    check(I, invariantAt(i), ExecEnd::AnnotationFailed, ExecCheck::InvariantKept,
                          "the invariant", "is not kept by an iteration of " + loop))
                return f;
            // The variant must stay at 0 or more and become strictly smaller: from 5 to 4 is
            // accepted, from 5 to 5 is not. This is tested before the condition is evaluated
            // again, so the last iteration has to meet it too.
            if (variant) {
                if (auto f =
                        negative(t, i, "after an iteration of " + loop, ExecCheck::VariantAfter))
                    return f;
                int64_t after = intOf(t, variantAt(i));
                if (after >= before)
                    return Failure{ExecEnd::AnnotationFailed, ExecCheck::VariantDecreases,
                                   "the variant " + exprText(1, t) + " does not decrease in " +
                                       loop + ": " + std::to_string(before) +
                                       " before an iteration, " + std::to_string(after) + " after",
                                   exprText(1, t), variantAt(i)};
            }
            // Charges a step for the coming test of the condition and makes the loop the current
            // statement again after its body.
            step(i);
            entered = truth(b, at(i));
        }
        return std::nullopt;
    }

    // The variant t of the loop at statement i, when it is negative.
    std::optional<Failure> negative(Term t, uint32_t i, const std::string& when, ExecCheck kind) {
        int64_t v = intOf(t, variantAt(i));
        if (v >= 0) return std::nullopt;
        return Failure{ExecEnd::AnnotationFailed, kind,
                       "the variant " + exprText(1, t) + " is negative " + when + ": " +
                           std::to_string(v),
                       exprText(1, t), variantAt(i)};
    }

    // The value after `v` of a FOR's control variable, in the run's arithmetic.
    int64_t next(int64_t v, Term loop) {
        if (options_.arithmetic == Arithmetic::Bits16) return wrap16(v + 1);
        if (v == std::numeric_limits<int64_t>::max()) beyond(loop);
        return v + 1;
    }

    // For bounds 1 and 3 the invariant is checked with the control variable at 1, 2, 3 and 4, the
    // body runs three times, and the variable ends at 4. The count is kept in v, apart from the
    // slot that the body reads.
    std::optional<Failure> forLoop(Term s, uint32_t i) {
        uint32_t x = slot(s->sym);
        InLoop inLoop(loops_, at(i));
        Term I = s->arg(2), body = s->arg(3);
        // Both bounds are computed once, before the control variable is set, so nothing the body
        // assigns changes the number of iterations.
        int64_t lo = intOf(s->arg(0), at(i)), hi = intOf(s->arg(1), at(i));
        const int line = where_.place(at(i)).line;
        const std::string loop = line ? "the loop at line " + std::to_string(line) : "the loop";
        const std::string name = symText(s->sym);
        // The invariant checked with the control variable at v, which then
        // gets back the value it had, unless the invariant fails there.
        auto invariantWith = [&](int64_t v, ExecCheck kind, const std::string& verdict) {
            RunValue& cell = slots_[x];
            int64_t saved = cell.num;
            bool was = assigned_[x];
            cell.num = v;
            assigned_[x] = true;
            auto f =
                check(I, invariantAt(i), ExecEnd::AnnotationFailed, kind, "the invariant", verdict);
            // A failure shows the state it was checked in.
            if (f) return f;
            cell.num = saved;
            assigned_[x] = was;
            return f;
        };
        if (auto f = invariantWith(lo, ExecCheck::InvariantOnEntry,
                                   "does not hold for the first value " + name + " = " +
                                       std::to_string(lo) + " of " + loop))
            return f;
        // An empty range: the invariant has been checked for the first value, and the control
        // variable is back at the value it had before the loop.
        if (hi < lo) return std::nullopt;
        // There is no condition here because the loop leaves from inside when v reaches hi. A test
        // of v <= hi would need v to go past hi, which overflows when hi is the largest integer.
        for (int64_t v = lo;; ++v) {
            slots_[x].num = v;
            assigned_[x] = true;
            observe(at(i));
            if (auto f = stmt(body, i + 1)) return f;
            // Below hi the sum is at most hi and cannot overflow; only the step past hi needs
            // next.
            int64_t after = v == hi ? next(v, s) : v + 1;
            if (auto f = invariantWith(after, ExecCheck::InvariantKept,
                                       "is not kept by an iteration of " + loop +
                                           " (for the next value " + name + " = " +
                                           std::to_string(after) + ")"))
                return f;
            step(i);
            if (v == hi) {
                // invariantWith has put back the last value used by the body, so the final value
                // is written here.
                slots_[x].num = after;
                return std::nullopt;
            }
        }
    }

    // Evaluation. `place` is where the term stands, for a stop.
    bool truth(Term f, int32_t place) {
        // A negative place keeps the current one, so a term without its own place is reported at
        // the statement being run. On a Stop the old place is not restored, nor need it be, since
        // the exception already carries the place.
        int32_t saved = current_;
        current_ = place >= 0 ? place : current_;
        bool v = formula(f);
        current_ = saved;
        return v;
    }
    int64_t intOf(Term e, int32_t place) {
        int32_t saved = current_;
        current_ = place >= 0 ? place : current_;
        int64_t v = number(e);
        current_ = saved;
        return v;
    }

    [[noreturn]] void cannot(const std::string& why, Term t) {
        std::string shown = t->sort == Sort::Formula ? formulaText(1, t) : exprText(1, t);
        throw Stop{"cannot compute " + shown + ": " + why, current_};
    }
    [[noreturn]] void beyond(Term e) {
        cannot("the value is beyond -9223372036854775808 .. 9223372036854775807, the run's "
               "integers",
               e);
    }

    // Every name of the program has its slot from the start (the slots never
    // move while the run holds references into them).
    uint32_t slot(Symbol x) {
        auto it = index_.find(x);
        if (it == index_.end()) throw Stop{"the run has no value for " + symText(x), current_};
        return it->second;
    }
    const RunValue& read(Symbol x) {
        uint32_t k = slot(x);
        // Must be tested before the caller marks the name as assigned: in x := x + 1 the first
        // read of x still counts as a use of its starting value.
        if (!assigned_[k]) read_[k] = true;
        return slots_[k];
    }

    // The result of an operator, in the run's arithmetic: `exact` is the
    // mathematical result when `overflow` is false.
    int64_t result(int64_t exact, bool overflow, Term e) {
        // The overflow flag can be ignored here: the overflow builtins leave the result reduced to
        // 64 bits, and its low 16 bits equal those of the exact one. For example 32767 * 32767 =
        // 1073676289 wraps to 1.
        if (options_.arithmetic == Arithmetic::Bits16) return wrap16(exact);
        if (overflow) beyond(e);
        return exact;
    }

    bool isSequenceCall(Term e, Symbol name, size_t arity) {
        return e->is(ExprTag::Funcall) && isCall(e, name, arity);
    }

    // The kind of e's value, from its root (and a name's slot).
    RunValue::Kind kindOf(Term e) {
        const SequenceNames& seq = sequenceNames();
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Id: return slots_[slot(e->sym)].kind;
        case ExprTag::Const:
            if (e->sym == seq.null) return RunValue::Kind::Seq;
            return slots_[slot(e->sym)].kind;
        case ExprTag::Update: return RunValue::Kind::Array;
        case ExprTag::Funcall:
            return isSequenceCall(e, seq.enQ, 2) ? RunValue::Kind::Seq : RunValue::Kind::Int;
        default: return RunValue::Kind::Int;
        }
    }

    const RunValue& arrayOf(Term e, RunValue& scratch) {
        const RunValue& a = value(e, scratch);
        if (a.kind != RunValue::Kind::Array) cannot("it is not an array", e);
        return a;
    }
    const RunValue& sequenceOf(Term e, RunValue& scratch) {
        const RunValue& q = value(e, scratch);
        if (q.kind != RunValue::Kind::Seq) cannot("it is not a sequence", e);
        return q;
    }

    // An index without an entry has the array's common value, kept in num.
    static int64_t element(const RunValue& a, int64_t k) {
        auto it = a.elems.find(k);
        return it != a.elems.end() ? it->second : a.num;
    }

    // The elements the names' arrays and sequences hold, counted as they change.
    void grew(size_t before, size_t after) {
        // The min keeps the unsigned subtraction from going below zero. With 10 elements in all,
        // an array that went from 3 entries to 4 gives 11. The change is already written when the
        // limit is tested, so a stop shows it.
        elements_ = elements_ + after - std::min(before, elements_);
        if (options_.maxElements && elements_ > options_.maxElements)
            throw Stop{"the run stopped: its arrays and sequences hold more than " +
                           std::to_string(options_.maxElements) + " elements",
                       current_, true};
    }

    // Entries equal to the common value are removed and not stored: with num = 0, writing 7 at
    // index 3 adds an entry and writing 0 there later erases it. Two arrays with the same num and
    // contents, changed only through here, thus hold the same entries.
    static void put(RunValue& a, int64_t k, int64_t v) {
        if (v == a.num)
            a.elems.erase(k);
        else
            a.elems.insert_or_assign(k, v);
    }
    void append(RunValue& q, int64_t v, Term e) {
        // Tested before the push, so a refused enQ leaves the sequence as it was.
        if (q.seq.size() >= longestSequence(options_.arithmetic))
            cannot("the sequence grows too long", e);
        q.seq.push_back(v);
    }

    // An integer expression's value.
    int64_t number(Term e) {
        const SequenceNames& seq = sequenceNames();
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Int: return e->num;
        case ExprTag::Id:
        case ExprTag::Const: {
            if (e->sym == seq.null && e->is(ExprTag::Const)) cannot("it is not an integer", e);
            const RunValue& v = read(e->sym);
            if (v.kind != RunValue::Kind::Int) cannot("it is not an integer", e);
            return v.num;
        }
        case ExprTag::Neg: {
            int64_t m = number(e->arg(0));
            return result(-m, m == std::numeric_limits<int64_t>::min(), e);
        }
        case ExprTag::Sum:
        case ExprTag::Diff:
        case ExprTag::Prod: {
            // The operands are evaluated in separate statements so that the left one comes first;
            // when both cannot be computed, the stop names the left one.
            int64_t m = number(e->arg(0));
            int64_t n = number(e->arg(1));
            int64_t r = 0;
            bool overflow = e->is(ExprTag::Sum)    ? __builtin_add_overflow(m, n, &r)
                            : e->is(ExprTag::Diff) ? __builtin_sub_overflow(m, n, &r)
                                                   : __builtin_mul_overflow(m, n, &r);
            return result(r, overflow, e);
        }
        case ExprTag::Quot:
        case ExprTag::Mod: {
            int64_t m = number(e->arg(0));
            int64_t n = number(e->arg(1));
            if (n == 0) throw Stop{"division by zero in " + exprText(1, e), current_};
            // The one quotient beyond 64 bits; its remainder is 0.
            bool overflow = m == std::numeric_limits<int64_t>::min() && n == -1;
            // C++ leaves both / and % undefined for the overflowing pair, so neither is evaluated
            // for it. The remainder takes the sign of m: -7 and 2 give quotient -3 and remainder
            // -1.
            if (e->is(ExprTag::Mod)) return overflow ? 0 : m % n; // m - n * (m div n)
            return result(overflow ? m : m / n, overflow, e);     // truncates toward zero
        }
        case ExprTag::Funcall: {
            if (isSequenceCall(e, seq.length, 1)) {
                // A named sequence is measured in its slot without a copy; scratch is filled only
                // for a value built by the argument itself.
                RunValue scratch;
                return int64_t(sequenceOf(listItems(e->arg(0))[0], scratch).seq.size());
            }
            if (isSequenceCall(e, seq.enQ, 2)) cannot("it is not an integer", e);
            cannot("the program does not define " + symText(e->sym), e);
        }
        case ExprTag::Aref: {
            RunValue scratch;
            // This may refer to a slot. It stays valid while the index is computed, because
            // evaluating an expression changes no slot's value.
            const RunValue& a = arrayOf(e->arg(0), scratch);
            return element(a, number(e->arg(1)));
        }
        case ExprTag::Update: cannot("it is not an integer", e);
        }
        cannot("unknown expression", e);
    }

    // Any expression's value: a name's own slot, or the value made in `scratch`.
    const RunValue& value(Term e, RunValue& scratch) {
        const SequenceNames& seq = sequenceNames();
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Id: return read(e->sym);
        case ExprTag::Const:
            if (e->sym == seq.null) {
                scratch = RunValue{};
                scratch.kind = RunValue::Kind::Seq;
                return scratch;
            }
            return read(e->sym);
        case ExprTag::Update: {
            const RunValue& a = arrayOf(e->arg(0), scratch);
            // Only a named array is copied. In a chain of updates the inner ones have already
            // built their result in scratch, so the base is copied once and the outer updates
            // write into that copy.
            if (&a != &scratch) {
                work(a.elems.size());
                scratch = a;
            }
            int64_t k = number(e->arg(1));
            int64_t v = number(e->arg(2));
            put(scratch, k, v);
            return scratch;
        }
        case ExprTag::Funcall:
            if (isSequenceCall(e, seq.enQ, 2)) {
                std::vector<Term> args = listItems(e->arg(0));
                const RunValue& q = sequenceOf(args[0], scratch);
                if (&q != &scratch) {
                    work(q.seq.size());
                    scratch = q;
                }
                append(scratch, number(args[1]), e);
                return scratch;
            }
            break;
        default: break;
        }
        // What is left has to be an integer, or number stops the run.
        int64_t n = number(e);
        scratch = RunValue{};
        scratch.num = n;
        return scratch;
    }

    // x := e. An update of x's own array and an enQ onto x's own sequence
    // change x in place: the values are computed in the state before, then
    // written.
    void assign(Symbol x, Term e) {
        uint32_t k = slot(x);
        RunValue& cell = slots_[k];
        if (e->is(ExprTag::Update) && cell.kind == RunValue::Kind::Array) {
            // Gathered from the outermost update inwards and later walked in reverse, so that for
            // one index the outermost write wins: an inner update of index 1 to 5 and an outer one
            // to 6 give the writes (1, 5) and (1, 6), leaving 6.
            std::vector<Term> chain;
            Term base = e;
            for (; base->is(ExprTag::Update); base = base->arg(0))
                chain.push_back(base);
            if (base->is(ExprTag::Id) && base->sym == x) {
                // The entries that are not overwritten keep their old values, so the starting
                // value of x counts as read even if no index or new value mentions x.
                read(x);
                // All indexes and values are computed before the first write. Writing as they are
                // computed would let a later one see an element already changed by the same
                // assignment.
                std::vector<std::pair<int64_t, int64_t>> writes;
                for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                    int64_t index = number((*it)->arg(1));
                    int64_t v = number((*it)->arg(2));
                    writes.push_back({index, v});
                }
                size_t before = cell.elems.size();
                for (auto [index, v] : writes)
                    put(cell, index, v);
                grew(before, cell.elems.size());
                assigned_[k] = true;
                return;
            }
        }
        if (isSequenceCall(e, sequenceNames().enQ, 2) && cell.kind == RunValue::Kind::Seq) {
            std::vector<Term> args = listItems(e->arg(0));
            if (args[0]->is(ExprTag::Id) && args[0]->sym == x) {
                read(x);
                int64_t v = number(args[1]);
                append(cell, v, e);
                // One more element, whatever the length was before.
                grew(0, 1);
                assigned_[k] = true;
                return;
            }
        }
        // The common case goes straight to number and builds no RunValue.
        if (kindOf(e) == RunValue::Kind::Int && cell.kind == RunValue::Kind::Int) {
            cell.num = number(e);
        } else {
            RunValue scratch;
            const RunValue& v = value(e, scratch);
            // A name keeps the kind it started with, which lets kindOf answer from the slot alone.
            if (v.kind != cell.kind)
                cannot(symText(x) + " and its new value are of different kinds", e);
            size_t before = cell.elems.size() + cell.seq.size();
            // A fresh value can be moved in at no charge, another name's value has to be copied
            // and is charged as work, and x := x needs neither.
            if (&v == &scratch)
                cell = std::move(scratch);
            else if (&v != &cell) {
                work(v.elems.size() + v.seq.size());
                cell = v;
            }
            grew(before, cell.elems.size() + cell.seq.size());
        }
        // Set only after e has been evaluated, so reads of x on the right still count as reads of
        // its starting value.
        assigned_[k] = true;
    }

    // Whether the two sides of = are equal, left side first.
    bool equal(Term f) {
        Term l = f->arg(0), r = f->arg(1);
        RunValue::Kind kl = kindOf(l), kr = kindOf(r);
        if (kl == RunValue::Kind::Int && kr == RunValue::Kind::Int) {
            // Evaluated in a statement of its own because C++ does not fix the order of the
            // operands of ==.
            int64_t m = number(l);
            return m == number(r);
        }
        RunValue sl, sr;
        const RunValue& a = value(l, sl);
        const RunValue& b = value(r, sr);
        if (a.kind != b.kind) cannot("its two sides are of different kinds", f);
        work(std::min(a.elems.size(), b.elems.size()) + std::min(a.seq.size(), b.seq.size()));
        return a == b;
    }

    bool formula(Term f) {
        switch (static_cast<FormulaTag>(f->tag)) {
        case FormulaTag::True: return true;
        case FormulaTag::False: return false;
        case FormulaTag::Eq: return equal(f);
        case FormulaTag::Ne: return !equal(f);
        case FormulaTag::Lt:
        case FormulaTag::Gt:
        case FormulaTag::Le:
        case FormulaTag::Ge: {
            int64_t m = number(f->arg(0));
            int64_t n = number(f->arg(1));
            return f->is(FormulaTag::Lt)   ? m < n
                   : f->is(FormulaTag::Gt) ? m > n
                   : f->is(FormulaTag::Le) ? m <= n
                                           : m >= n;
        }
        case FormulaTag::Non: return !formula(f->arg(0));
        // The right side is skipped when the left one decides, here and for Dis and Imp. A
        // conjunct such as n > 0 can therefore guard a division by n that follows it.
        case FormulaTag::Con: return formula(f->arg(0)) && formula(f->arg(1));
        case FormulaTag::Dis: return formula(f->arg(0)) || formula(f->arg(1));
        case FormulaTag::Imp: return !formula(f->arg(0)) || formula(f->arg(1));
        case FormulaTag::Predcall: return prefix(f);
        }
        cannot("unknown formula", f);
    }

    // Prefix(q, a): element k of q is a[k], k = 1 .. length(q).
    bool prefix(Term f) {
        std::vector<Term> args = listItems(f->arg(0));
        if (f->sym != sequenceNames().prefix || args.size() != 2)
            cannot("the program does not define " + symText(f->sym), f);
        RunValue sq, sa;
        const RunValue& q = sequenceOf(args[0], sq);
        const RunValue& a = arrayOf(args[1], sa);
        work(q.seq.size());
        for (size_t k = 0; k < q.seq.size(); ++k) {
            int64_t index =
                options_.arithmetic == Arithmetic::Bits16 ? wrap16(int64_t(k) + 1) : int64_t(k) + 1;
            if (q.seq[k] != element(a, index)) return false;
        }
        return true;
    }
};

// The elements of an array or sequence shown before the text passes `room`
// characters; the rest are counted.
std::string formatValue(const RunValue& v, size_t room) {
    auto cut = [&](std::string& s, size_t shown, size_t total) {
        if (shown < total) s += "... (" + std::to_string(total) + " elements)";
    };
    switch (v.kind) {
    case RunValue::Kind::Int: return std::to_string(v.num);
    case RunValue::Kind::Seq: {
        std::string s = "[";
        size_t i = 0;
        // The room is tested before each element, so the text may pass it by one element. With
        // room 4, the sequence 1, 2, 3 gives [1, 2, ... (3 elements)].
        for (; i < v.seq.size() && s.size() < room; ++i)
            s += (i ? ", " : "") + std::to_string(v.seq[i]);
        if (i < v.seq.size()) s += ", ";
        cut(s, i, v.seq.size());
        return s + "]";
    }
    case RunValue::Kind::Array: {
        std::string s = "{";
        size_t i = 0;
        for (auto [k, e] : v.elems) {
            if (s.size() >= room) break;
            s += std::to_string(k) + " --> " + std::to_string(e) + ", ";
            ++i;
        }
        cut(s, i, v.elems.size());
        if (i < v.elems.size()) s += ", ";
        // The common value is shown even when entries were cut, since it stands for every index
        // not listed.
        return s + "others --> " + std::to_string(v.num) + "}";
    }
    }
    return "";
}

} // namespace

// Gives each name that kind inference finds in the program a default value of its kind, so that
// the run has a slot for it even when the caller supplies nothing.
RunState startingState(Term prog) {
    KindInference kinds;
    kinds.program(prog);
    RunState state;
    for (auto [name, kind] : kinds.names()) {
        // The empty sequence is a constant which kindOf, number and value recognise by its symbol,
        // so it gets no slot.
        if (name == sequenceNames().null) continue;
        RunValue v;
        v.kind = runKind(kind);
        state[name] = v;
    }
    return state;
}

namespace {

// The first FOR loop of s whose body assigns what the loop rule forbids: its line.
std::optional<std::string> rejectedFor(Term s) {
    if (s->is(StmtTag::For))
        if (auto fault = forBodyFault(s)) return fault;
    // Only statements can contain a FOR, so formulas and expressions are not searched. An outer
    // loop is tested before the loops inside it.
    for (int i = 0; i < s->arity; ++i)
        if (s->arg(i) && s->arg(i)->sort != Sort::Formula && s->arg(i)->sort != Sort::Expr)
            if (auto fault = rejectedFor(s->arg(i))) return fault;
    return std::nullopt;
}

} // namespace

ExecResult executeProgram(Term prog, std::string_view text, const SourceMap& where,
                          const RunState& initial, const ExecOptions& options) {
    ExecResult r;
    // Decided before any statement runs, so a rejected program returns no state, steps or work
    // from a run.
    if (auto fault = rejectedFor(prog->arg(1))) {
        r.end = ExecEnd::Rejected;
        r.message = fault->substr(0, fault->size() - (fault->ends_with('\n') ? 1 : 0));
        return r;
    }
    RunState start = startingState(prog);
    // The caller's values replace the defaults, kind included. A name that the program does not
    // use is added as well and appears in the final state.
    for (const auto& [name, v] : initial)
        start[name] = v;
    // Declared outside the try block so that its state and counters can still be read after a
    // Stop.
    Interpreter run(text, where, start, options);
    try {
        if (auto f = run.program(prog)) {
            r.end = f->end;
            r.check = f->check;
            r.message = f->message;
            r.annotation = f->annotation;
            r.at = f->at;
        }
    } catch (const Stop& stop) {
        r.end = ExecEnd::Stopped;
        r.message = stop.message;
        r.at = stop.at;
        r.limit = stop.limit;
    }
    // Taken on every outcome. When a FOR invariant fails, the control variable still holds the
    // value for which it was checked.
    r.state = run.state();
    r.readAtStart = run.readAtStart();
    r.steps = run.steps();
    r.work = run.work();
    return r;
}

std::string formatRunState(const RunState& state, size_t maxText) {
    std::string s;
    for (const auto& [name, v] : state) {
        // The limit is a soft one: once it is used up the room is 0, but the remaining names still
        // appear, integers in full and arrays and sequences shortened to their element counts.
        size_t room = maxText > s.size() ? maxText - s.size() : 0;
        s += (s.empty() ? "" : ", ") + symText(name) + " = " + formatValue(v, room);
    }
    return s;
}

std::string formatRunState(const RunState& state) {
    return formatRunState(state, std::numeric_limits<size_t>::max());
}

} // namespace kora
