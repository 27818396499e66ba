/*
 * Sends report text and formulas to the session log, if there is one, then to the screen; comments
 * go to the session log alone and remainders to a separate axioms log. The host is asked for its
 * sinks at each call, so none is held between writes.
 */
#include "run/log.h"

#include "prover/display.h"

namespace kora {

void logWrite(RunHost& host, std::string_view text) {
    if (Sink* log = host.sessionLog()) log->write(text);
    host.screen().write(text);
}

void logFormula(RunHost& host, Term f, size_t maxText, std::string_view what) {
    if (Sink* log = host.sessionLog()) {
        showFormulaWithin(*log, 0, f, maxText, what);
        showFormulaWithin(host.screen(), 1, f, maxText, what);
    } else {
        showFormulaWithin(host.screen(), 0, f, maxText, what);
    }
}

std::string commentLines(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Blank lines give no output: "  a\n\nb" becomes "% a\n% b\n".
        if (size_t start = line.find_first_not_of(" \t"); start != std::string_view::npos) {
            out += "% ";
            out += line.substr(start);
            out += '\n';
        }
        // On an unterminated last line, end + 1 would wrap to 0 and the loop would never finish.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

void logComment(RunHost& host, std::string_view text) {
    if (Sink* log = host.sessionLog()) log->write(commentLines(text));
}

void logAxiom(RunHost& host, Term f, size_t maxText) {
    Sink* axioms = host.axiomsLog();
    if (!axioms) return;
    showFormulaWithin(*axioms, 0, f, maxText, "remainder");
    axioms->write("\n\n");
}

} // namespace kora
