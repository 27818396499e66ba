/*
 * Turns a Z3 model into an Interpretation that evalFormula can run on, so that a formula can be
 * evaluated under the solver's values. readModel walks the variables, constants, applications and
 * divisions by zero that the translator recorded, and Reader converts the value of each. Whatever
 * cannot be converted exactly makes the whole reading fail, except for variables that are arrays.
 * Those start as all zeros, and the closing loop evaluates the formula repeatedly to fetch the
 * elements it really reads.
 */
#include "smt/model.h"

#include <map>
#include <set>
#include <vector>

namespace kora::smt::internal {

namespace {

// Reading a model back into values the evaluator understands.
class Reader {
  public:
    // Keeps references to the model and the translator, so both must outlive the reader.
    Reader(const z3::model& m, Translator& tr) : m_(m), tr_(tr), arith_(tr.arith()) {}

    std::optional<int64_t> integer(const z3::expr& x) {
        // The argument true asks for model completion: a term the model leaves open gets some
        // definite value instead of coming back unevaluated.
        z3::expr v = m_.eval(x, true);
        if (arith_ == Arith::Bits16) {
            uint64_t u = 0;
            if (!v.is_numeral_u64(u)) return {};
            // Bit-vector numerals are read as unsigned, so -1 arrives as 65535 and has to be
            // wrapped back into the signed range.
            return wrap16(static_cast<int64_t>(u));
        }
        int64_t n = 0;
        // An unbounded integer that does not fit in 64 bits gives no value, and the caller gives
        // up on it.
        if (!v.is_numeral_i64(n)) return {};
        return n;
    }

    // Element k of an array, whatever form the model gives the array in.
    std::optional<int64_t> element(const z3::expr& a, int64_t k) {
        z3::context& c = a.ctx();
        // The index must have the sort the array was built with. In 16 bits a negative index goes
        // in as its bit pattern, so -1 becomes 65535.
        z3::expr index = arith_ == Arith::Bits16
                             ? c.bv_val(static_cast<unsigned>(static_cast<uint16_t>(k)), 16)
                             : c.int_val(k);
        return integer(z3::select(a, index));
    }

    // A whole value; an array only when the model gives it exactly.
    std::optional<Value> value(const z3::expr& x, SortK k) {
        switch (k) {
        case SortK::Array: return array(m_.eval(x, true));
        // tupleSequence takes the term unevaluated because it builds the length and element terms
        // from it and evaluates those; sequence matches on the shape of the value, so it needs the
        // evaluated form.
        case SortK::Seq: return tr_.tupleSeqs() ? tupleSequence(x) : sequence(m_.eval(x, true));
        default: {
            auto n = integer(x);
            if (!n) return {};
            return Value::integer(*n);
        }
        }
    }

  private:
    // An array value: stores over a constant array, the graph of a function, or
    // a lambda that tests single indices one after the other. A lambda over
    // ranges of indices ((lambda ((x Int)) (ite (<= 1 x) 7719 7718))) has no
    // such form; it is read element by element (see readModel).
    std::optional<Value> array(const z3::expr& v) {
        // A lambda is a quantifier node and not an application, so it is sorted out before decl()
        // is asked for.
        if (v.is_quantifier()) return lambdaArray(v);
        if (!v.is_app()) return {};
        Z3_decl_kind kind = v.decl().decl_kind();
        if (kind == Z3_OP_CONST_ARRAY) {
            auto d = integer(v.arg(0));
            if (!d) return {};
            return Value::array(*d);
        }
        if (kind == Z3_OP_STORE) {
            // The inner array is read first and this store is written over it, so the outermost
            // store wins: storing 5 and then 7 at index 3 leaves 7.
            auto base = array(v.arg(0));
            auto k = integer(v.arg(1));
            auto x = integer(v.arg(2));
            if (!base || !k || !x) return {};
            base->set(*k, *x);
            return base;
        }
        if (kind == Z3_OP_AS_ARRAY) {
            z3::func_decl f(v.ctx(), Z3_get_as_array_func_decl(v.ctx(), v));
            // The model says nothing about this function, so zero is taken for every index.
            if (!m_.has_interp(f)) return Value::array(0);
            z3::func_interp fi = m_.get_func_interp(f);
            // The else value becomes the default of the array, and the entries below are
            // exceptions to it.
            auto d = integer(fi.else_value());
            if (!d) return {};
            Value a = Value::array(*d);
            // Earlier entries take precedence, so they are written last.
            for (unsigned i = fi.num_entries(); i-- > 0;) {
                z3::func_entry en = fi.entry(i);
                auto k = integer(en.arg(0));
                auto x = integer(en.value());
                if (!k || !x) return {};
                a.set(*k, *x);
            }
            return a;
        }
        return {};
    }

    // (lambda ((x Int)) (ite (= x 3) 5 (ite (= x 4) 6 0))): {3 --> 5, 4 --> 6, others --> 0}.
    std::optional<Value> lambdaArray(const z3::expr& v) {
        if (!v.is_lambda()) return {};
        std::vector<std::pair<int64_t, int64_t>> tests;
        z3::expr body = v.body();
        while (body.is_app() && body.decl().decl_kind() == Z3_OP_ITE) {
            z3::expr test = body.arg(0);
            if (!test.is_app() || test.decl().decl_kind() != Z3_OP_EQ) return {};
            z3::expr lhs = test.arg(0), rhs = test.arg(1);
            // The equality may be written either way round; after the swap the numeral should be
            // on the left and the bound variable on the right, which the next test checks.
            if (lhs.is_var()) std::swap(lhs, rhs);
            if (!rhs.is_var() || !lhs.is_numeral()) return {};
            auto k = integer(lhs);
            auto x = integer(body.arg(1));
            if (!k || !x) return {};
            tests.emplace_back(*k, *x);
            body = body.arg(2);
        }
        // The last else branch must be a plain number, as it becomes the default; one that still
        // depends on the index has no such form.
        if (!body.is_numeral()) return {};
        auto d = integer(body);
        if (!d) return {};
        Value a = Value::array(*d);
        // The first matching test decides in a nested ite, so the tests are written in reverse:
        // with 5 and then 6 both given for index 3, 5 is written last and stays.
        for (auto it = tests.rbegin(); it != tests.rend(); ++it)
            a.set(it->first, it->second);
        return a;
    }

    std::optional<Value> tupleSequence(const z3::expr& q) {
        auto n = integer(tr_.seqLength(q));
        // A negative length is no sequence and is refused; length 0 skips the loop and gives the
        // empty sequence.
        if (!n || *n < 0) return {};
        z3::expr elems = tr_.seqElems(q);
        std::vector<int64_t> items;
        // Elements are numbered from 1, so length 2 reads indices 1 and 2.
        for (int64_t k = 1; k <= *n; ++k) {
            auto x = element(elems, k);
            if (!x) return {};
            items.push_back(*x);
        }
        return Value::sequence(std::move(items));
    }

    std::optional<Value> sequence(const z3::expr& v) {
        if (!v.is_app()) return {};
        Z3_decl_kind kind = v.decl().decl_kind();
        if (kind == Z3_OP_SEQ_EMPTY) return Value::sequence({});
        if (kind == Z3_OP_SEQ_UNIT) {
            auto x = integer(v.arg(0));
            if (!x) return {};
            return Value::sequence({*x});
        }
        if (kind == Z3_OP_SEQ_CONCAT) {
            std::vector<int64_t> items;
            // Parts may be concatenations themselves and are flattened from left to right; one
            // unreadable part fails the whole sequence.
            for (unsigned i = 0; i < v.num_args(); ++i) {
                auto part = sequence(v.arg(i));
                if (!part) return {};
                items.insert(items.end(), part->seq.begin(), part->seq.end());
            }
            return Value::sequence(std::move(items));
        }
        return {};
    }

    const z3::model& m_;
    Translator& tr_;
    Arith arith_;
};

// The value a function or predicate table gives for arguments without an entry of their own.
Value emptyOf(SortK k) {
    if (k == SortK::Array) return Value::array(0);
    if (k == SortK::Seq) return Value::sequence({});
    return Value::integer(0);
}

} // namespace

std::optional<Interpretation> readModel(const z3::model& m, Translator& tr, Term f) {
    Reader rd(m, tr);
    Interpretation in;
    std::map<Symbol, z3::expr> partial;
    for (const auto& [s, x] : tr.ids()) {
        SortK k = tr.sorts().sortOfId(s);
        auto v = rd.value(x, k);
        // Only an array variable may go on without an exact value. Its zeros are provisional, and
        // partialArrays marks it so that they are not taken for the model's own values.
        if (!v && k == SortK::Array) {
            partial.emplace(s, x);
            in.partialArrays.insert(s);
            v = Value::array(0);
        }
        if (!v) return {};
        in.ids.emplace(s, *v);
    }
    for (const auto& [s, x] : tr.consts()) {
        // There is no element-by-element fallback here: a constant array without an exact form
        // ends the reading.
        auto v = rd.value(x, tr.sorts().sortOfConst(s));
        if (!v) return {};
        in.consts.emplace(s, *v);
    }
    for (const auto& a : tr.applications()) {
        auto& tables = a.pred ? in.preds : in.funcs;
        // Applications with the same key share one table, which the first of them creates.
        Table& t = tables.try_emplace(a.key, Table{{}, emptyOf(a.result)}).first->second;
        std::vector<Value> args;
        for (unsigned k = 0; k < a.args.size(); ++k) {
            auto v = rd.value(a.args[k], a.argSorts[k]);
            if (!v) return {};
            args.push_back(*v);
        }
        std::optional<Value> r;
        if (a.pred)
            r = Value::integer(m.eval(a.app, true).is_true() ? 1 : 0);
        else
            r = rd.value(a.app, a.result);
        if (!r) return {};
        t.entries.emplace(std::move(args), *r);
    }
    // The model is free to choose the result of a division by zero, so its choice is recorded
    // under the dividend; quotients and remainders have separate tables.
    for (const auto& z : tr.byZero()) {
        auto d = rd.integer(z.dividend);
        auto r = rd.integer(z.app);
        if (!d || !r) return {};
        (z.quot ? in.quotByZero : in.modByZero)
            .entries.emplace(std::vector{Value::integer(*d)}, Value::integer(*r));
    }
    std::map<Symbol, std::set<int64_t>> fetched;
    // A fetched element can change which elements are read next. For a[a[1]] with a[1] = 5, the
    // first round sees a[1] as 0 and fetches a[1] and a[0], the second reads and fetches a[5], and
    // the third finds nothing new. After 64 rounds without settling, the reading fails.
    for (int round = 0; !partial.empty(); ++round) {
        if (round == 64) return {};
        Reads reads;
        evalFormula(f, in, tr.arith(), &reads);
        // A use of the whole array cannot be answered from single fetched elements, so it fails
        // the reading.
        for (Symbol s : reads.ids)
            if (partial.count(s)) return {};
        bool more = false;
        for (auto [s, k] : reads.elems) {
            auto it = partial.find(s);
            // Skips arrays that are already exact and elements fetched in an earlier round, so
            // that more is set only by real progress.
            if (it == partial.end() || !fetched[s].insert(k).second) continue;
            auto x = rd.element(it->second, k);
            if (!x) return {};
            in.ids[s].set(k, *x);
            more = true;
        }
        // At this point each element of a partial array that the evaluation read holds the model's
        // value, so the result of the evaluation no longer rests on provisional zeros.
        if (!more) break;
    }
    return in;
}

} // namespace kora::smt::internal
