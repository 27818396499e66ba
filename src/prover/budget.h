#pragma once
// How far one condition's reduction goes, and one `kora run`, unless a
// command says otherwise: the one default of every door's --max-steps.

namespace kora {

constexpr long kDefaultMaxSteps = 100000;

} // namespace kora
