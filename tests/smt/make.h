/*
 * Builds terms from C strings and ints, interning each name on the way, so that a test can write a
 * formula as one nested expression.
 */
#pragma once
// Short constructors for the formulas of the second-opinion tests.

#include <vector>

#include "terms/term.h"

namespace kora::smt::test {

inline Term id(const char* x) {
    return mkId(intern(x));
}
inline Term con(const char* c) {
    return mkConst(intern(c));
}
// The cast narrows silently: a number outside -32768 to 32767 would turn into another one, so
// larger values must come from arithmetic or an interpretation.
inline Term num(int n) {
    return mkInt(static_cast<int16_t>(n));
}
inline Term call(const char* f, std::vector<Term> args) {
    return mkFuncall(intern(f), listOf(args));
}
inline Term pred(const char* p, std::vector<Term> args) {
    return mkPredcall(intern(p), listOf(args));
}
inline Term at(const char* a, Term i) {
    return mkAref(id(a), i);
}

} // namespace kora::smt::test
