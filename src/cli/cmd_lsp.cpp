// kora lsp [--stdio] [--prove-after MS] [--max-steps N] [--timeout MS]: the
// language server on stdin and stdout, for editors with a language client.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/doors.h"
#include "lsp/server.h"
#include "terms/arithmetic.h"

namespace kora::cli {

int cmdLsp(int argc, char** argv) {
    lsp::ServerOptions opts;
    opts.version = KORA_VERSION;
    Args args;
    if (int rc = parseArgs(door("lsp"), argc, argv, args); rc >= 0) return rc;
    if (args.has("--prove-after")) opts.proveAfterMs = args.number("--prove-after");
    opts.proof.maxSteps = args.number("--max-steps");
    if (args.has("--timeout"))
        opts.proof.timeoutMs = static_cast<unsigned>(args.number("--timeout"));
    if (const char* word = args.text("--arithmetic"))
        opts.proof.arithmetic = parseArithmetic(word).value_or(opts.proof.arithmetic);
    // A client that goes away is the end of the input, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    return lsp::serve(STDIN_FILENO, STDOUT_FILENO, opts);
}

} // namespace kora::cli
