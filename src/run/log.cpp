#include "run/log.h"

#include "prover/display.h"

namespace kora {

void logWrite(RunHost& host, std::string_view text) {
    if (Sink* log = host.sessionLog()) log->write(text);
    host.screen().write(text);
}

void logFormula(RunHost& host, Term f) {
    if (Sink* log = host.sessionLog()) {
        showFormula(*log, 0, f);
        showFormula(host.screen(), 1, f);
    } else {
        showFormula(host.screen(), 0, f);
    }
}

void logAxiom(RunHost& host, Term f) {
    Sink* axioms = host.axiomsLog();
    if (!axioms) return;
    showFormula(*axioms, 0, f);
    axioms->write("\n\n");
}

} // namespace kora
