// kora explain [--max-steps N] [--timeout MS] [--arithmetic 16-bit|unbounded] [--time]
// [--json | --diagnostics] FILE:
// each condition with the rules' verdict, a checked second opinion (--time: and
// how long it took), its origin, and for a false one the failing conjuncts and a
// failing run; --json as the document of prove --json, --diagnostics as one GNU
// line per condition not proved.
// kora prove --json [--max-steps N] [--timeout MS] FILE: the same as one JSON
// document, for graders and editors.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checker/diagnostic.h"
#include "cli/commands.h"
#include "cli/doors.h"
#include "smt/explain.h"
#include "terms/arithmetic.h"
#include "terms/sink.h"

namespace kora::cli {

namespace {

struct Job {
    const char* file = nullptr;
    smt::ExplainOptions opts;
    bool times = false;
    bool json = false;        // explain --json: the document of prove --json
    bool diagnostics = false; // explain --diagnostics: GNU lines
};

// The options both commands take, into `job`. -1, or the exit status to end
// with.
int parseJob(const Door& door, int argc, char** argv, Job& job) {
    Args args;
    if (int rc = parseArgs(door, argc, argv, args); rc >= 0) return rc;
    job.file = args.file();
    job.opts.maxSteps = args.number("--max-steps");
    if (args.has("--max-text")) job.opts.maxText = static_cast<size_t>(args.number("--max-text"));
    if (args.has("--timeout")) job.opts.timeoutMs = static_cast<unsigned>(args.number("--timeout"));
    job.times = args.has("--time");
    job.json = args.has("--json") && !door.selector;
    job.diagnostics = args.has("--diagnostics");
    if (args.has("--no-hints")) job.opts.hints = false;
    if (const char* word = args.text("--arithmetic"))
        job.opts.arithmetic = parseArithmetic(word).value_or(job.opts.arithmetic);
    if (job.json && job.diagnostics)
        return usageError(door, "explain: --json and --diagnostics do not go together");
    return -1;
}

// Reads and checks the file, then runs the rules and the second opinion.
// Returns 0 with `run` filled, 2 after a syntax diagnostic, 3 when unreadable.
int runJob(const Job& job, smt::ExplainRun& run) {
    std::optional<std::string> text = readInput(job.file);
    if (!text) return 3;
    // An illegal character in a message is shown as ^X, not sent to the terminal.
    FileSink errStream(stderr);
    VisibleSink err(errStream);
    if (!passesSyntaxCheck(job.file, *text, err)) {
        run.rejected = true;
        return 2;
    }
    // The program's own line says what its arithmetic is; the option is the
    // choice for programs that say nothing.
    smt::ExplainOptions opts = job.opts;
    opts.arithmetic = programArithmetic(*text).value_or(opts.arithmetic);
    run = smt::explainText(*text, opts, err);
    run.file = job.file;
    // The syntax check passed: a refusal of the run's own is said too.
    if (!run.rejection.empty())
        std::fprintf(stderr, "kora: %s: %s\n", job.file, run.rejection.c_str());
    return 0;
}

} // namespace

int cmdExplain(int argc, char** argv) {
    Job job;
    if (int rc = parseJob(door("explain"), argc, argv, job); rc >= 0) return rc;
    smt::ExplainRun run;
    int rc = runJob(job, run);
    if (rc == 3 || (rc && !job.json)) return rc;
    if (job.json)
        std::fputs(smt::proveJson(job.file, run).c_str(), stdout);
    else if (job.diagnostics)
        std::fputs(smt::explainDiagnostics(job.file, run).c_str(), stdout);
    else if (!run.rejected)
        std::fputs(smt::explainReport(run, job.times).c_str(), stdout);
    std::fflush(stdout);
    return smt::explainStatus(run);
}

int cmdProveJson(int argc, char** argv) {
    const Door& self = door("prove", "--json");
    for (int i = 0; i < argc; ++i)
        if (!std::strcmp(argv[i], "--trace"))
            return usageError(self, "prove: --trace and --json do not go together");
    Job job;
    if (int rc = parseJob(self, argc, argv, job); rc >= 0) return rc;
    smt::ExplainRun run;
    int rc = runJob(job, run);
    if (rc == 3) return rc;
    std::fputs(smt::proveJson(job.file, run).c_str(), stdout);
    std::fflush(stdout);
    if (run.rejected) return 2;
    return run.allProved() ? 0 : 1;
}

} // namespace kora::cli
