// kora prove [--trace [--rules]] [--max-steps N] [--max-conditions N] [--max-text N] FILE: the
// verification run with the session log's text on stdout and the screen-only texts
// on stderr when it is a terminal.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "checker/diagnostic.h"
#include "cli/commands.h"
#include "cli/doors.h"
#include "run/prove.h"
#include "terms/sink.h"

namespace kora::cli {

namespace {

// The screen-only texts ("Generating verification conditions...", "O.K.", the
// closing line) are progress for a person watching: on stderr only when it is
// a terminal, so that a run that succeeds writes nothing to a redirected stderr.
class ProveCommandHost : public BatchHost {
  public:
    using BatchHost::BatchHost;
    void writeScreenOnly(std::string_view text) override {
        if (watched_) BatchHost::writeScreenOnly(text);
    }

  private:
    bool watched_ = ::isatty(STDERR_FILENO) == 1;
};

} // namespace

int cmdProve(int argc, char** argv) {
    const Door& prove = door("prove");
    Args args;
    if (int rc = parseArgs(prove, argc, argv, args); rc >= 0) return rc;
    bool trace = args.has("--trace"), rules = args.has("--rules");
    const char* file = args.file();
    if (rules && !trace) return usageError(prove, "prove: --rules names the steps of --trace");

    std::optional<std::string> text = readInput(file);
    if (!text) return 3;
    FileSink out(stdout);
    // An illegal character in a message is shown as ^X, not sent to the terminal.
    FileSink errStream(stderr);
    VisibleSink err(errStream);
    if (!passesSyntaxCheck(file, *text, err)) return 2;

    ProveCommandHost host(out, err, trace);
    RunOptions opts;
    opts.maxSteps = args.number("--max-steps");
    opts.maxConditions = static_cast<size_t>(args.number("--max-conditions"));
    opts.ruleNames = rules;
    opts.maxText = static_cast<size_t>(args.number("--max-text"));
    RunResult run = proveText(*text, host, opts);
    std::fflush(stdout);
    // The syntax check passed, so the run's parser or generator is the one that
    // refused: say so rather than end with nothing said.
    if (run.status == RunStatus::NotParsed) {
        std::fprintf(stderr, "kora: %s: the program cannot be parsed\n", file);
        return 2;
    }
    if (run.status == RunStatus::Finished && run.reports.empty()) {
        std::fprintf(stderr, "kora: %s: no verification conditions\n", file);
        return 2;
    }
    if (run.status != RunStatus::Finished) return 2;
    return run.allProved() ? 0 : 1;
}

} // namespace kora::cli
