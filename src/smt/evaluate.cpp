/*
 * Computes the value of a term by recursive descent, looking its names up in one interpretation
 * and noting the lookups in a Reads record, then turns such a record into text, JSON or a range
 * check. An operand that yields no value makes the operation using it yield none, so an empty
 * optional travels up to the caller. Array elements go through select(), which records single
 * elements where expr() would record the whole array. The printing functions evaluate nothing:
 * they look the recorded names up again, so they need the interpretation the evaluation used.
 */
#include "smt/evaluate.h"

#include <algorithm>
#include <unordered_map>

#include "terms/seqnames.h"
#include "terms/text.h"

namespace kora::smt {

namespace {

// Sequences longer than this are not walked (a model never needs one).
constexpr size_t kMaxSeq = size_t(1) << 20;

using Maybe = std::optional<Value>;

const SequenceNames& names() {
    return sequenceNames();
}

// The arity is part of the match: a call of the same name with another number of arguments is no
// built-in and falls through to the interpretation's tables. arg(0) of a call is its argument
// list.
bool isCall(Term e, Symbol name, size_t arity) {
    return e->sym == name && listLength(e->arg(0)) == arity;
}

class Evaluator {
  public:
    // With no record from the caller, reads go to scratch_, so the methods can insert without
    // testing for null. reads_ may then point into this very object, and a copied Evaluator would
    // still write to the original's scratch_.
    Evaluator(const Interpretation& in, Arith arith, Reads* reads)
        : in_(in), arith_(arith), reads_(reads ? reads : &scratch_) {}

    // Each integer node once: a condition shares its parts (a long sum is a
    // spine of shared prefixes), and the value of a node does not change
    // within one interpretation. Arrays and sequences are not kept: an update
    // chain would hold a copy per link.
    Maybe expr(Term e) {
        auto it = ints_.find(e);
        // A hit records no reads, and none are lost: the first evaluation of the node already put
        // them into the same record. Nodes without a value are not kept and are evaluated again
        // when asked for.
        if (it != ints_.end()) return Value::integer(it->second);
        Maybe v = exprOf(e);
        if (v && v->kind == Kind::Int) ints_.emplace(e, v->num);
        return v;
    }

    Maybe exprOf(Term e) {
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Int: return Value::integer(e->num);
        case ExprTag::Id: return lookup(in_.ids, e->sym, reads_->ids);
        case ExprTag::Const:
            // The null name has a fixed meaning, so it is neither looked up nor recorded as a
            // constant the counterexample must show.
            if (e->sym == names().null) return Value::sequence({});
            return lookup(in_.consts, e->sym, reads_->consts);
        case ExprTag::Neg: {
            auto a = integer(e->arg(0));
            if (!a) return {};
            // Negation is 0 - a, so it shares the overflow rules of arith(): in 16 bits the
            // negation of -32768 is 32768, which wraps back to -32768; unbounded, negating
            // INT64_MIN gives no value.
            return arith(0, *a, '-');
        }
        case ExprTag::Sum:
        case ExprTag::Diff:
        case ExprTag::Prod:
        case ExprTag::Quot:
        case ExprTag::Mod: return binary(e);
        case ExprTag::Funcall: return funcall(e);
        case ExprTag::Aref: {
            auto k = integer(e->arg(1));
            if (!k) return {};
            // The array term is passed on unevaluated. Calling expr() on it would copy the array
            // and record it as read whole, though one element is enough.
            return select(e->arg(0), *k);
        }
        // Reached when an updated array is needed as a whole value, as in an equality. The base
        // array is then recorded as read whole, and set() changes a copy, not the interpretation.
        case ExprTag::Update: {
            auto a = expr(e->arg(0));
            auto k = integer(e->arg(1));
            auto v = integer(e->arg(2));
            if (!a || !k || !v || a->kind != Kind::Array) return {};
            a->set(*k, *v);
            return a;
        }
        }
        return {};
    }

    std::optional<bool> formula(Term f) {
        switch (static_cast<FormulaTag>(f->tag)) {
        case FormulaTag::True: return true;
        case FormulaTag::False: return false;
        case FormulaTag::Eq:
        case FormulaTag::Ne: {
            auto a = expr(f->arg(0));
            auto b = expr(f->arg(1));
            // Values of different kinds are not unequal but incomparable, so Ne has no answer for
            // them either. For arrays, == is equality as functions because Value keeps them
            // canonical.
            if (!a || !b || a->kind != b->kind) return {};
            return f->is(FormulaTag::Eq) ? *a == *b : *a != *b;
        }
        case FormulaTag::Lt:
        case FormulaTag::Gt:
        case FormulaTag::Le:
        case FormulaTag::Ge: {
            auto a = integer(f->arg(0));
            auto b = integer(f->arg(1));
            if (!a || !b) return {};
            if (f->is(FormulaTag::Lt)) return *a < *b;
            if (f->is(FormulaTag::Gt)) return *a > *b;
            if (f->is(FormulaTag::Le)) return *a <= *b;
            return *a >= *b;
        }
        case FormulaTag::Non: {
            auto a = formula(f->arg(0));
            if (!a) return {};
            return !*a;
        }
        case FormulaTag::Con:
        case FormulaTag::Dis:
        case FormulaTag::Imp: {
            // Both sides are evaluated, so every name of the condition is read.
            auto a = formula(f->arg(0));
            auto b = formula(f->arg(1));
            // There is no short cut: a false left side of a conjunction does not decide it when
            // the right side has no value.
            if (!a || !b) return {};
            if (f->is(FormulaTag::Con)) return *a && *b;
            if (f->is(FormulaTag::Dis)) return *a || *b;
            return !*a || *b;
        }
        case FormulaTag::Predcall: return predcall(f);
        }
        return {};
    }

  private:
    // In 16-bit arithmetic a sequence holds fewer than 32768 elements, so that
    // its length is a 16-bit value.
    size_t maxSeq() const { return arith_ == Arith::Bits16 ? 32767 : kMaxSeq; }

    // Records the name only when it has a value, so a failed lookup leaves no trace in the reads.
    Maybe lookup(const std::map<Symbol, Value>& table, Symbol s, std::set<Symbol>& read) {
        auto it = table.find(s);
        if (it == table.end()) return {};
        read.insert(s);
        return it->second;
    }

    // Evaluates e where an integer is required; an array or a sequence counts as no value rather
    // than being converted.
    std::optional<int64_t> integer(Term e) {
        auto v = expr(e);
        if (!v || v->kind != Kind::Int) return {};
        return v->num;
    }

    // m op n, wrapped to 16 bits or checked for the range of int64.
    Maybe arith(int64_t m, int64_t n, char op) {
        int64_t r = 0;
        bool over = false;
        switch (op) {
        case '+': over = __builtin_add_overflow(m, n, &r); break;
        case '-': over = __builtin_sub_overflow(m, n, &r); break;
        default: over = __builtin_mul_overflow(m, n, &r); break;
        }
        // This must come before the overflow test. On overflow the builtins still store the result
        // modulo 2^64, whose low 16 bits are the right ones, so in 16-bit mode an int64 overflow
        // is no failure.
        if (arith_ == Arith::Bits16) return Value::integer(wrap16(r));
        if (over) return {};
        return Value::integer(r);
    }

    Maybe binary(Term e) {
        auto a = integer(e->arg(0));
        auto b = integer(e->arg(1));
        if (!a || !b) return {};
        int64_t m = *a, n = *b;
        switch (static_cast<ExprTag>(e->tag)) {
        case ExprTag::Sum: return arith(m, n, '+');
        case ExprTag::Diff: return arith(m, n, '-');
        case ExprTag::Prod: return arith(m, n, '*');
        default: break;
        }
        bool quot = e->is(ExprTag::Quot);
        // Only Quot and Mod get this far. Zero has to be handled before the division below, which
        // C++ leaves undefined for it.
        if (n == 0)
            return byZero(quot ? in_.quotByZero : in_.modByZero,
                          quot ? reads_->quotByZero : reads_->modByZero, m);
        // The quotient would be 2^63, one more than int64 holds, and the C++ division would be
        // undefined. The remainder is given up too, since it is computed from that quotient.
        if (m == INT64_MIN && n == -1) return {};
        int64_t q = m / n; // C++ division truncates toward zero
        // Adding 0 sends the quotient through the wrap of arith(). The remainder uses the
        // unwrapped q: for m = -7 and n = 2, q is -3, q * n is -6 and the result is -7 - (-6) =
        // -1. q * n lies between 0 and m, so the product cannot overflow.
        if (quot) return arith(q, 0, '+');
        return arith(m, q * n, '-');
    }

    // Records the dividend, not the term, so two divisions of 7 by zero share one entry and get
    // the same value.
    Maybe byZero(const Table& table, std::set<int64_t>& read, int64_t m) {
        read.insert(m);
        return apply(table, {Value::integer(m)});
    }

    static Value apply(const Table& table, const std::vector<Value>& args) {
        auto it = table.entries.find(args);
        return it == table.entries.end() ? table.otherwise : it->second;
    }

    // One argument without a value fails the whole list. Arguments are kept as full Values, so
    // arrays and sequences can be part of a table key.
    std::optional<std::vector<Value>> args(Term list) {
        std::vector<Value> out;
        for (Term a : listItems(list)) {
            auto v = expr(a);
            if (!v) return {};
            out.push_back(*v);
        }
        return out;
    }

    Maybe funcall(Term e) {
        // The built-in names are tried before the tables, so an entry in funcs for enQ with two
        // arguments would not be consulted.
        if (isCall(e, names().enQ, 2)) {
            auto items = listItems(e->arg(0));
            auto q = expr(items[0]);
            auto x = integer(items[1]);
            // The test is on the length before appending: in 16 bits a sequence of 32766 elements
            // may still grow to 32767, and one of 32767 may not grow.
            if (!q || !x || q->kind != Kind::Seq || q->seq.size() >= maxSeq()) return {};
            q->seq.push_back(*x);
            return q;
        }
        if (isCall(e, names().length, 1)) {
            auto q = expr(e->arg(0)->head());
            if (!q || q->kind != Kind::Seq) return {};
            int64_t n = static_cast<int64_t>(q->seq.size());
            return Value::integer(arith_ == Arith::Bits16 ? wrap16(n) : n);
        }
        auto vs = args(e->arg(0));
        if (!vs) return {};
        // The arity belongs to the key, so f(1) and f(1, 2) are different functions with separate
        // tables.
        FnKey key{e->sym, static_cast<int>(vs->size())};
        auto it = in_.funcs.find(key);
        if (it == in_.funcs.end()) return {};
        // Recorded once the table is known to exist. The argument values are stored, not the
        // terms, so the printing functions can repeat the lookup without evaluating anything.
        reads_->funcs.insert({key, *vs});
        return apply(it->second, *vs);
    }

    std::optional<bool> predcall(Term f) {
        if (isCall(f, names().prefix, 2)) {
            auto items = listItems(f->arg(0));
            auto q = expr(items[0]);
            if (!q || q->kind != Kind::Seq) return {};
            // An empty sequence is a prefix of any array: the loop does not run and no element is
            // read.
            bool all = true;
            for (size_t k = 1; k <= q->seq.size(); ++k) {
                // Positions count from 1 while the vector counts from 0, hence q->seq[k - 1]
                // below. With q = [4, 5], a[1] = 4 and a[2] = 6, the mismatch at k = 2 makes the
                // result false.
                int64_t index = static_cast<int64_t>(k);
                if (arith_ == Arith::Bits16) index = wrap16(index);
                auto ak = select(items[1], index);
                if (!ak || ak->kind != Kind::Int) return {};
                // The loop goes on after a mismatch, so all the compared elements end up in the
                // reads. An element without a value later on therefore still leaves the predicate
                // undecided.
                if (ak->num != q->seq[k - 1]) all = false;
            }
            return all;
        }
        auto vs = args(f->arg(0));
        if (!vs) return {};
        FnKey key{f->sym, static_cast<int>(vs->size())};
        auto it = in_.preds.find(key);
        if (it == in_.preds.end()) return {};
        reads_->preds.insert({key, *vs});
        return apply(it->second, *vs).num != 0;
    }

    // Element k of the array term a, read through its updates, so that only the
    // elements of the named array that matter are recorded.
    Maybe select(Term a, int64_t k) {
        // Walks the update chain from the outermost link, which is the latest write. For a with 9
        // stored at 2, element 2 is 9 and nothing of a is recorded; element 3 moves on to a and
        // records (a, 3). The stored value of a link that does not match is not evaluated.
        if (a->is(ExprTag::Update)) {
            auto i = integer(a->arg(1));
            if (!i) return {};
            if (*i == k) {
                auto v = integer(a->arg(2));
                if (!v) return {};
                return Value::integer(*v);
            }
            return select(a->arg(0), k);
        }
        if (a->is(ExprTag::Id)) {
            // Looks in the table directly instead of through lookup(), which would add the name to
            // reads_->ids and make the counterexample show the whole array.
            auto it = in_.ids.find(a->sym);
            if (it == in_.ids.end() || it->second.kind != Kind::Array) return {};
            reads_->elems.insert({a->sym, k});
            return Value::integer(it->second.at(k));
        }
        // Any other term, such as a function call whose value is an array, is evaluated whole and
        // then indexed.
        auto v = expr(a);
        if (!v || v->kind != Kind::Array) return {};
        return Value::integer(v->at(k));
    }

    // Held by reference: the interpretation must outlive the evaluator and stay unchanged, or the
    // values in ints_ would no longer match it.
    const Interpretation& in_;
    Arith arith_;
    Reads scratch_;
    Reads* reads_;
    std::unordered_map<Term, int64_t> ints_;
};

} // namespace

Value Value::integer(int64_t n) {
    Value v;
    v.num = n;
    return v;
}

Value Value::array(int64_t otherwise, const std::map<int64_t, int64_t>& elems) {
    Value v;
    v.kind = Kind::Array;
    // The default must be in place before the loop, because set() compares each element with it.
    // array(0, {1: 5, 2: 0}) keeps only the element at 1.
    v.num = otherwise;
    for (auto [k, x] : elems)
        v.set(k, x);
    return v;
}

Value Value::sequence(std::vector<int64_t> items) {
    Value v;
    v.kind = Kind::Seq;
    v.seq = std::move(items);
    return v;
}

int64_t Value::at(int64_t k) const {
    auto it = elems.find(k);
    return it == elems.end() ? num : it->second;
}

// Storing the default erases the entry instead of adding one, which keeps the array canonical.
// With default 0, setting element 3 to 7 and then back to 0 leaves the value equal to the one
// before both writes.
void Value::set(int64_t k, int64_t v) {
    if (v == num)
        elems.erase(k);
    else
        elems[k] = v;
}

// Goes through unsigned types, where reduction is modular, before reading the bits as signed:
// 40000 becomes 40000 - 65536 = -25536, and -32769 becomes 32767.
int64_t wrap16(int64_t n) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(n) & 0xffffu));
}

// Each call builds its own evaluator, so no node values carry over to the next call; Evaluation is
// the form that keeps them.
std::optional<bool> evalFormula(Term f, const Interpretation& in, Arith arith, Reads* reads) {
    return Evaluator(in, arith, reads).formula(f);
}

std::optional<Value> evalExpr(Term e, const Interpretation& in, Arith arith, Reads* reads) {
    return Evaluator(in, arith, reads).expr(e);
}

// Keeps Evaluator, which is local to this source, out of the header. Its expr() and formula()
// share one cache and one reads record across calls.
struct Evaluation::Impl {
    Impl(const Interpretation& in, Arith arith, Reads* reads) : ev(in, arith, reads) {}
    Evaluator ev;
};

// Neither argument is copied, so both the interpretation and the record must live as long as this
// object.
Evaluation::Evaluation(const Interpretation& in, Arith arith, Reads* reads)
    : impl_(std::make_unique<Impl>(in, arith, reads)) {}

// Defined here, where Impl is complete, since destroying the unique_ptr needs the full type.
Evaluation::~Evaluation() = default;

std::optional<Value> Evaluation::expr(Term e) {
    return impl_->ev.expr(e);
}

std::optional<bool> Evaluation::formula(Term f) {
    return impl_->ev.formula(f);
}

std::string formatValue(const Value& v) {
    switch (v.kind) {
    case Kind::Int: return std::to_string(v.num);
    case Kind::Seq: {
        std::string s = "[";
        for (size_t i = 0; i < v.seq.size(); ++i) {
            if (i) s += ", ";
            s += std::to_string(v.seq[i]);
        }
        return s + "]";
    }
    case Kind::Array: {
        std::string s = "{";
        // Each element can end in a comma because the default always follows; an array with no
        // explicit elements prints as {others --> 0}.
        for (auto [k, x] : v.elems)
            s += std::to_string(k) + " --> " + std::to_string(x) + ", ";
        return s + "others --> " + std::to_string(v.num) + "}";
    }
    }
    return {};
}

namespace {

// One printed value with its sort keys. Order is 0 for names shown whole, 1 for array elements, 2
// for function applications and 3 for predicate applications; key separates the items that agree
// in both name and order.
struct Item {
    std::string name;
    int order; // within one name: scalar, elements, applications
    std::vector<Value> key;
    std::string text;
};

std::string callText(const std::string& name, const std::vector<Value>& args) {
    std::string s = name + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) s += ", ";
        s += formatValue(args[i]);
    }
    return s + ")";
}

std::string valueIn(const std::map<Symbol, Value>& table, Symbol s) {
    auto it = table.find(s);
    return it == table.end() ? "?" : formatValue(it->second);
}

Value applyIn(const std::map<FnKey, Table>& tables, const FnKey& key,
              const std::vector<Value>& args) {
    auto t = tables.find(key);
    // Without a table the result is a default Value, the integer 0, which the callers print as 0
    // or, for a predicate, false.
    if (t == tables.end()) return {};
    auto it = t->second.entries.find(args);
    return it == t->second.entries.end() ? t->second.otherwise : it->second;
}

} // namespace

std::string formatCounterexample(const Interpretation& in, const Reads& reads) {
    std::vector<Item> items;
    for (Symbol s : reads.ids)
        items.push_back({symText(s), 0, {}, symText(s) + " = " + valueIn(in.ids, s)});
    for (Symbol s : reads.consts)
        items.push_back({symText(s), 0, {}, symText(s) + " = " + valueIn(in.consts, s)});
    for (auto [s, k] : reads.elems) {
        auto it = in.ids.find(s);
        std::string v = it == in.ids.end() ? "?" : std::to_string(it->second.at(k));
        items.push_back({symText(s),
                         1,
                         {Value::integer(k)},
                         symText(s) + "[" + std::to_string(k) + "] = " + v});
    }
    for (const auto& [key, args] : reads.funcs)
        items.push_back({symText(key.first), 2, args,
                         callText(symText(key.first), args) + " = " +
                             formatValue(applyIn(in.funcs, key, args))});
    for (const auto& [key, args] : reads.preds)
        items.push_back({symText(key.first), 3, args,
                         callText(symText(key.first), args) + " = " +
                             (applyIn(in.preds, key, args).num ? "true" : "false")});
    // Keys compare as values, not as text, so a[2] comes before a[10]. Items equal in all three
    // parts, such as a variable and a constant of one name, keep the order in which they were
    // added.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.name != b.name) return nameLess(a.name, b.name);
        if (a.order != b.order) return a.order < b.order;
        return a.key < b.key;
    });
    std::vector<std::string> parts;
    for (const auto& it : items)
        parts.push_back(it.text);
    // Divisions by zero are added after the sort, so they stay behind the named values, quotients
    // first and each group by ascending dividend.
    auto zero = [&](const std::set<int64_t>& read, const Table& t, const char* op) {
        for (int64_t m : read) {
            auto it = t.entries.find({Value::integer(m)});
            const Value& v = it == t.entries.end() ? t.otherwise : it->second;
            parts.push_back(std::to_string(m) + op + "0 = " + formatValue(v));
        }
    };
    zero(reads.quotByZero, in.quotByZero, " div ");
    zero(reads.modByZero, in.modByZero, " mod ");
    // parts[items.size()] is the first division by zero, and only it gets the "if". One value and
    // two such divisions read "x = 7, if 7 div 0 = 1, 3 mod 0 = 0".
    if (parts.size() > items.size()) parts[items.size()] = "if " + parts[items.size()];
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ", ";
        out += parts[i];
    }
    return out;
}

namespace {

std::string jsonValue(const Value& v) {
    switch (v.kind) {
    case Kind::Int: return std::to_string(v.num);
    case Kind::Seq: {
        std::string s = "[";
        for (size_t i = 0; i < v.seq.size(); ++i)
            s += (i ? ", " : "") + std::to_string(v.seq[i]);
        return s + "]";
    }
    case Kind::Array: {
        std::string s = "{";
        // JSON member names must be strings, so the indices are quoted. The closing "else" is
        // always written, which makes the comma after each element valid.
        for (auto [k, x] : v.elems)
            s += jsonQuoted(std::to_string(k)) + ": " + std::to_string(x) + ", ";
        return s + "\"else\": " + std::to_string(v.num) + "}";
    }
    }
    return "null";
}

bool fits(int64_t n) {
    return n >= -32768 && n <= 32767;
}

// Checks all fields whatever the kind, since those a kind does not use hold 0 or are empty and
// pass. For an array the indices must fit as well as the elements.
bool fits(const Value& v) {
    if (!fits(v.num)) return false;
    for (auto [k, x] : v.elems)
        if (!fits(k) || !fits(x)) return false;
    for (int64_t x : v.seq)
        if (!fits(x)) return false;
    return v.seq.size() <= 32767;
}

// True for an empty list, so a call without arguments depends on its value alone.
bool fits(const std::vector<Value>& vs) {
    return std::all_of(vs.begin(), vs.end(), [](const Value& v) { return fits(v); });
}

} // namespace

std::string modelJson(const Interpretation& in, const Reads& reads) {
    std::vector<Item> items;
    auto whole = [&](const std::map<Symbol, Value>& table, Symbol s) {
        auto it = table.find(s);
        std::string v = it == table.end() ? "null" : jsonValue(it->second);
        items.push_back({symText(s), 0, {}, jsonQuoted(symText(s)) + ": " + v});
    };
    for (Symbol s : reads.ids)
        whole(in.ids, s);
    for (Symbol s : reads.consts)
        whole(in.consts, s);
    // Collects the elements read of each array into one JSON object. An array also read whole is
    // left out, as it already has a member of that name and a second would repeat the key. The
    // indices arrive in ascending order because the set is sorted by name and then index.
    std::map<Symbol, std::vector<int64_t>> elems;
    for (auto [s, k] : reads.elems)
        if (!reads.ids.count(s)) elems[s].push_back(k);
    for (const auto& [s, ks] : elems) {
        auto it = in.ids.find(s);
        if (it == in.ids.end()) continue;
        std::string v = "{";
        for (size_t i = 0; i < ks.size(); ++i)
            v += (i ? ", " : "") + jsonQuoted(std::to_string(ks[i])) + ": " +
                 std::to_string(it->second.at(ks[i]));
        // For a partial array the default is not part of the model, so writing "else" would claim
        // values for elements that were not fixed.
        if (!in.partialArrays.count(s))
            v += (ks.empty() ? "" : ", ") + std::string("\"else\": ") +
                 std::to_string(it->second.num);
        items.push_back({symText(s), 1, {}, jsonQuoted(symText(s)) + ": " + v + "}"});
    }
    for (const auto& [key, args] : reads.funcs)
        items.push_back({symText(key.first), 2, args,
                         jsonQuoted(callText(symText(key.first), args)) + ": " +
                             jsonValue(applyIn(in.funcs, key, args))});
    for (const auto& [key, args] : reads.preds)
        items.push_back({symText(key.first), 3, args,
                         jsonQuoted(callText(symText(key.first), args)) + ": " +
                             (applyIn(in.preds, key, args).num ? "true" : "false")});
    // The same order as in formatCounterexample, so both outputs list the names alike.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.name != b.name) return nameLess(a.name, b.name);
        if (a.order != b.order) return a.order < b.order;
        return a.key < b.key;
    });
    std::string out = "{";
    // A length above 1 means something already follows the opening brace. The lambda below uses
    // the same test, so the commas are right even when divisions by zero are the only members.
    for (const auto& it : items)
        out += (out.size() > 1 ? ", " : "") + it.text;
    auto zero = [&](const std::set<int64_t>& read, const Table& t, const char* op) {
        for (int64_t m : read) {
            auto it = t.entries.find({Value::integer(m)});
            const Value& v = it == t.entries.end() ? t.otherwise : it->second;
            out += (out.size() > 1 ? ", " : "") + jsonQuoted(std::to_string(m) + op + "0") + ": " +
                   jsonValue(v);
        }
    };
    zero(reads.quotByZero, in.quotByZero, " div ");
    zero(reads.modByZero, in.modByZero, " mod ");
    return out + "}";
}

bool inRange16(const Interpretation& in, const Reads& reads) {
    auto valueOf = [](const std::map<Symbol, Value>& table, Symbol s) {
        auto it = table.find(s);
        // A name without a value does not count as out of range; it is simply passed over.
        return it == table.end() || fits(it->second);
    };
    for (Symbol s : reads.ids)
        if (!valueOf(in.ids, s)) return false;
    for (Symbol s : reads.consts)
        if (!valueOf(in.consts, s)) return false;
    for (auto [s, k] : reads.elems) {
        auto it = in.ids.find(s);
        // Only the elements read are checked here, so a large value elsewhere in the array does no
        // harm. An array in reads.ids was checked whole above.
        if (!fits(k) || (it != in.ids.end() && !fits(it->second.at(k)))) return false;
    }
    for (const auto& [key, args] : reads.funcs)
        if (!fits(args) || !fits(applyIn(in.funcs, key, args))) return false;
    // Only the arguments matter for a predicate, as its value is shown as true or false and not as
    // a number.
    for (const auto& [key, args] : reads.preds)
        if (!fits(args)) return false;
    auto zero = [&](const std::set<int64_t>& read, const Table& t) {
        for (int64_t m : read) {
            auto it = t.entries.find({Value::integer(m)});
            if (!fits(m) || !fits(it == t.entries.end() ? t.otherwise : it->second)) return false;
        }
        return true;
    };
    return zero(reads.quotByZero, in.quotByZero) && zero(reads.modByZero, in.modByZero);
}

} // namespace kora::smt
