// kora explain [--max-steps N] [--timeout MS] [--time] [--json | --diagnostics] FILE:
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
#include "smt/explain.h"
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

// The options both commands take; --json is skipped (cmdProve hands it over).
// Returns 0, or the usage error's exit status.
int parseArgs(const char* cmd, int argc, char** argv, Job& job) {
    std::string name = cmd;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        long n = 0;
        if (!std::strcmp(a, "--json") && name == "prove") {
            continue;
        } else if (!std::strcmp(a, "--time") && name == "explain") {
            job.times = true;
        } else if (!std::strcmp(a, "--json") && name == "explain") {
            job.json = true;
        } else if (!std::strcmp(a, "--diagnostics") && name == "explain") {
            job.diagnostics = true;
        } else if (!std::strcmp(a, "--max-steps")) {
            if (++i >= argc || !parseCount(argv[i], n))
                return usageError((name + ": --max-steps needs a positive whole number").c_str());
            job.opts.maxSteps = n;
        } else if (!std::strcmp(a, "--max-text")) {
            if (++i >= argc || !parseTextLimit(argv[i], job.opts.maxText))
                return usageError((name + ": --max-text needs a whole number").c_str());
        } else if (!std::strcmp(a, "--timeout")) {
            if (++i >= argc || !parseCount(argv[i], n) || n > 3600000)
                return usageError((name + ": --timeout needs milliseconds, 1 to 3600000").c_str());
            job.opts.timeoutMs = static_cast<unsigned>(n);
        } else if (a[0] == '-' && a[1] != '\0') {
            return usageError((name + ": unknown option " + a).c_str());
        } else if (job.file) {
            return usageError((name + ": one FILE only").c_str());
        } else {
            job.file = a;
        }
    }
    if (!job.file) return usageError((name + ": FILE missing").c_str());
    if (job.json && job.diagnostics)
        return usageError("explain: --json and --diagnostics do not go together");
    return 0;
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
    run = smt::explainText(*text, job.opts, err);
    // The syntax check passed: a refusal of the run's own is said too.
    if (!run.rejection.empty())
        std::fprintf(stderr, "kora: %s: %s\n", job.file, run.rejection.c_str());
    return 0;
}

} // namespace

int cmdExplain(int argc, char** argv) {
    Job job;
    if (int rc = parseArgs("explain", argc, argv, job)) return rc;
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
    for (int i = 0; i < argc; ++i)
        if (!std::strcmp(argv[i], "--trace"))
            return usageError("prove: --trace and --json do not go together");
    Job job;
    if (int rc = parseArgs("prove", argc, argv, job)) return rc;
    smt::ExplainRun run;
    int rc = runJob(job, run);
    if (rc == 3) return rc;
    std::fputs(smt::proveJson(job.file, run).c_str(), stdout);
    std::fflush(stdout);
    if (run.rejected) return 2;
    return run.allProved() ? 0 : 1;
}

} // namespace kora::cli
