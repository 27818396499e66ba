// kora lsp [--stdio] [--prove-after MS] [--max-steps N] [--timeout MS]: the
// language server on stdin and stdout, for editors with a language client.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/commands.h"
#include "lsp/server.h"

namespace kora::cli {

int cmdLsp(int argc, char** argv) {
    lsp::ServerOptions opts;
    opts.version = KORA_VERSION;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        long n = 0;
        if (!std::strcmp(a, "--stdio")) {
            continue; // what language clients pass; stdin and stdout are the only channel
        } else if (!std::strcmp(a, "--prove-after")) {
            if (++i < argc && !std::strcmp(argv[i], "0")) {
                opts.proveAfterMs = 0;
                continue;
            }
            if (i >= argc || !parseCount(argv[i], n) || n > 3600000)
                return usageError("lsp: --prove-after needs milliseconds, 0 to 3600000");
            opts.proveAfterMs = n;
        } else if (!std::strcmp(a, "--max-steps")) {
            if (++i >= argc || !parseCount(argv[i], n))
                return usageError("lsp: --max-steps needs a positive whole number");
            opts.proof.maxSteps = n;
        } else if (!std::strcmp(a, "--timeout")) {
            if (++i >= argc || !parseCount(argv[i], n) || n > 3600000)
                return usageError("lsp: --timeout needs milliseconds, 1 to 3600000");
            opts.proof.timeoutMs = static_cast<unsigned>(n);
        } else {
            return usageError((std::string("lsp: unknown argument ") + a).c_str());
        }
    }
    // A client that goes away is the end of the input, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    return lsp::serve(STDIN_FILENO, STDOUT_FILENO, opts);
}

} // namespace kora::cli
