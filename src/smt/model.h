#pragma once
// Reading a Z3 model back into an interpretation the evaluator understands.

#include <optional>

#include <z3++.h>

#include "smt/translator.h"

namespace kora::smt::internal {

// The interpretation of every name the translation met, as the model has it.
// An array variable the model gives only as a rule is read at the elements
// that evaluating f reads, until the evaluation asks for no new one; such an
// array is only good for reads of elements, so f must not use it whole.
std::optional<Interpretation> readModel(const z3::model& m, Translator& tr, Term f);

} // namespace kora::smt::internal
