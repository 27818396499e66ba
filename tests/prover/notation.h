/*
 * Recursive-descent reader that turns a line of text into a Term, plus a driver that runs a table
 * of such lines through a step function. Reading uses one cursor that only moves forward: a word
 * is taken first, and whether a bracket follows decides between a bare name and a constructor or
 * call. Malformed text throws with the offset reached. The driver parses both input and expected
 * output with the same reader, so rows may use shorthands on either side.
 */
#pragma once
// Terms for the prover's tests, written in the notation of the rule tables:
// "imp(eq(id(x),int(5)),gt(id(x),int(3)))". Shorthands keep tables of cases short:
// a number is an int, a name that begins with a lower-case letter an id, any
// other name a const ("sum(x,1)" is sum(id(x),int(1))); lists are [a,b].

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "terms/term.h"

#include <gtest/gtest.h>

#include "prover/prove.h"

namespace kora::testing {

// Good for one read(): the cursor is never reset.
class NotationReader {
  public:
    explicit NotationReader(std::string_view text) : s_(text) {}

    Term read() {
        Term t = term();
        skip();
        if (p_ != s_.size()) fail("trailing text");
        return t;
    }

  private:
    [[noreturn]] void fail(const char* why) {
        throw std::runtime_error(std::string(why) + " at " + std::to_string(p_) + " in " +
                                 std::string(s_));
    }
    void skip() {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_])))
            ++p_;
    }
    // Consumes c only on a match, so callers can use it to test for an optional token; blanks are
    // skipped either way.
    bool eat(char c) {
        skip();
        if (p_ < s_.size() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!eat(c)) fail("expected punctuation");
    }
    // A minus counts only as the first character: "-5" is one word, but "x-1" stops after x and
    // read() then fails on the rest.
    std::string word() {
        skip();
        size_t b = p_;
        while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) ||
                                  s_[p_] == '_' || (p_ == b && s_[p_] == '-')))
            ++p_;
        // Guarantees a non-empty word, which term() relies on for w[0] and w.back().
        if (b == p_) fail("expected a word");
        return std::string(s_.substr(b, p_ - b));
    }
    Term list() {
        expect('[');
        std::vector<Term> items;
        // Only "[]" is empty; after a comma another term is required, so "[a,]" throws.
        if (!eat(']')) {
            do
                items.push_back(term());
            while (eat(','));
            expect(']');
        }
        return listOf(items);
    }
    Term term() {
        skip();
        if (p_ < s_.size() && s_[p_] == '[') return list();
        std::string w = word();
        // Both ends are tested: "x1" ends in a digit but stays a name, and a lone "-" never
        // reaches stoi.
        if (std::isdigit(static_cast<unsigned char>(w.back())) &&
            (std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-'))
            return mkInt(static_cast<int16_t>(std::stoi(w)));
        if (w == "true") return mkTrue();
        if (w == "false") return mkFalse();
        // Constructor names are special only before a bracket: a bare "sum" is an id. true and
        // false are taken earlier, so neither can be a name.
        if (!eat('(')) {
            if (std::islower(static_cast<unsigned char>(w[0]))) return mkId(intern(w));
            return mkConst(intern(w));
        }
        Term t = nullptr;
        auto one = [&] { return term(); };
        // The operands are read into locals because C++ leaves the evaluation order of call
        // arguments open; mk(term(), term()) could swap them. The closing bracket is left to the
        // end of term().
        auto two = [&](auto mk) {
            Term a = term();
            expect(',');
            Term b = term();
            return mk(a, b);
        };
        // int, id and const take a raw word, not a term, so "const(x)" gives a constant whose
        // lower-case name the shorthand would make an id.
        if (w == "int") {
            std::string n = word();
            t = mkInt(static_cast<int16_t>(std::stoi(n)));
        } else if (w == "id")
            t = mkId(intern(word()));
        else if (w == "const")
            t = mkConst(intern(word()));
        else if (w == "neg")
            t = mkNeg(one());
        else if (w == "sum")
            t = two(mkSum);
        else if (w == "diff")
            t = two(mkDiff);
        else if (w == "prod")
            t = two(mkProd);
        else if (w == "quot")
            t = two(mkQuot);
        else if (w == "mod")
            t = two(mkMod);
        else if (w == "aref")
            t = two(mkAref);
        else if (w == "update") {
            Term a = term();
            expect(',');
            Term i = term();
            expect(',');
            Term v = term();
            t = mkUpdate(a, i, v);
        } else if (w == "funcall" || w == "predcall") {
            // The name is a plain word and the arguments need square brackets, as in
            // "funcall(f,[x,1])"; the short form is "f(x,1)".
            Symbol name = intern(word());
            expect(',');
            Term args = list();
            t = w == "funcall" ? mkFuncall(name, args) : mkPredcall(name, args);
        } else if (w == "eq")
            t = two(mkEq);
        else if (w == "ne")
            t = two(mkNe);
        else if (w == "lt")
            t = two(mkLt);
        else if (w == "gt")
            t = two(mkGt);
        else if (w == "le")
            t = two(mkLe);
        else if (w == "ge")
            t = two(mkGe);
        else if (w == "non")
            t = mkNon(one());
        else if (w == "con")
            t = two(mkCon);
        else if (w == "dis")
            t = two(mkDis);
        else if (w == "imp")
            t = two(mkImp);
        else {
            // name(args...): a call; an upper-case name is a predicate.
            std::vector<Term> args;
            // This branch consumes its own closing bracket and returns, so it must not reach the
            // expect after the chain. "f()" gives an empty list.
            if (!eat(')')) {
                do
                    args.push_back(term());
                while (eat(','));
                expect(')');
            }
            Symbol name = intern(w);
            return std::isupper(static_cast<unsigned char>(w[0])) ? mkPredcall(name, listOf(args))
                                                                  : mkFuncall(name, listOf(args));
        }
        expect(')');
        return t;
    }

    // A view, not a copy: the text must outlive the reader.
    std::string_view s_;
    size_t p_ = 0;
};

inline Term term(std::string_view text) {
    return NotationReader(text).read();
}

// One row of a rule table's test: the step on `in` gives `out` by rule `rule`
// of the table under test; `out` nullptr: no step at all.
struct StepCase {
    const char* in;
    const char* out;
    // Not looked at when out is nullptr.
    int rule;
};

// Checks every row with `step` (a Prover's step function of `table`).
template <class StepFn>
void expectStepCases(const std::vector<StepCase>& cases, Table table, StepFn step) {
    // One prover serves all rows, so state it keeps carries over from row to row.
    Prover p;
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.in);
        Step s = step(p, term(c.in));
        if (!c.out) {
            EXPECT_FALSE(s) << termToString(s.term) << " by rule " << s.rule;
            continue;
        }
        // On failure this leaves the function, so s.term is not read and later rows are not run.
        ASSERT_TRUE(s);
        // Compared as printed text, so a mismatch shows both terms in full notation.
        EXPECT_EQ(termToString(s.term), termToString(term(c.out)));
        EXPECT_EQ(s.table, table);
        EXPECT_EQ(s.rule, c.rule);
    }
}

} // namespace kora::testing
