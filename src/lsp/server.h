#pragma once
// `kora lsp`: the language server over a pair of file descriptors. One thread
// reads the messages, one answers them and checks the syntax, and one proves
// the conditions, one document at a time; a newer version of a document
// cancels the proof of the old one.

#include <cstddef>
#include <string>

#include "lsp/analysis.h"

namespace kora::lsp {

struct ServerOptions {
    std::string version;                  // the program's, in the answer to initialize
    long syntaxDelayMs = 200;             // after a change, the syntax check waits this long
    long proveAfterMs = 3000;             // and the proof this long (0: only on open and save)
    size_t maxDocument = size_t(4) << 20; // bytes; a larger document is not checked
    size_t maxMessage = size_t(64) << 20; // bytes; a larger message is skipped
    ProofOptions proof;
};

// Serves until `exit` or the end of the input. Returns 0 after a shutdown
// request, 1 otherwise.
int serve(int in, int out, const ServerOptions& opts);

} // namespace kora::lsp
