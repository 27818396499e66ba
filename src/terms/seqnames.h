#pragma once
// The four names of the sequence vocabulary, recognised by symbol identity
// exactly as written: the constant Null, the functions enQ and length, and the
// predicate Prefix.

#include "terms/symbol.h"

namespace kora {

struct SequenceNames {
    Symbol null = intern("Null");
    Symbol enQ = intern("enQ");
    Symbol length = intern("length");
    Symbol prefix = intern("Prefix");
};

inline const SequenceNames& sequenceNames() {
    static const SequenceNames names;
    return names;
}

} // namespace kora
