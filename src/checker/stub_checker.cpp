// Placeholder until the checker lands: every text is accepted.
#include "checker/checker.h"

namespace kora {

SyntaxResult checkSyntax(CharSource&, Sink&) {
    return {};
}

SyntaxResult checkSyntaxText(std::string_view, Sink&) {
    return {};
}

} // namespace kora
