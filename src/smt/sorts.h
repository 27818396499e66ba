#pragma once
// The sorts of a condition's names (integer, array or sequence), by the rule of
// terms/kinds.h, the one the run of the program uses too.

#include "terms/kinds.h"
#include "terms/seqnames.h"
#include "terms/term.h"

namespace kora::smt::internal {

using SortK = NameKind;
using SortInference = KindInference;

inline const SequenceNames& seqNames() {
    return sequenceNames();
}

} // namespace kora::smt::internal
