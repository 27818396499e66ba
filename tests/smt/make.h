#pragma once
// Short constructors for the formulas of the second-opinion tests.

#include <vector>

#include "terms/term.h"

namespace kora::smt::test {

inline T id(const char* x) {
    return mkId(intern(x));
}
inline T con(const char* c) {
    return mkConst(intern(c));
}
inline T num(int n) {
    return mkInt(static_cast<int16_t>(n));
}
inline T call(const char* f, std::vector<T> args) {
    return mkFuncall(intern(f), listOf(args));
}
inline T pred(const char* p, std::vector<T> args) {
    return mkPredcall(intern(p), listOf(args));
}
inline T at(const char* a, T i) {
    return mkAref(id(a), i);
}

} // namespace kora::smt::test
