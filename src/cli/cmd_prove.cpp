// kora prove [--trace [--rules]] [--max-steps N] [--max-conditions N] [--max-text N] [--json]
// FILE: the verification run with the session log's text on stdout and the screen-only texts
// on stderr.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checker/checker.h"
#include "checker/diagnostic.h"
#include "cli/commands.h"
#include "run/prove.h"
#include "terms/sink.h"
#include "terms/textfile.h"

namespace kora::cli {

int cmdProve(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (!std::strcmp(argv[i], "--json")) return cmdProveJson(argc, argv);

    bool trace = false, rules = false;
    long maxSteps = 100000;
    long maxConditions = static_cast<long>(kMaxConditions);
    size_t maxText = kDefaultMaxText;
    const char* file = nullptr;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--trace")) {
            trace = true;
        } else if (!std::strcmp(a, "--rules")) {
            rules = true;
        } else if (!std::strcmp(a, "--max-steps")) {
            if (++i >= argc || !parseCount(argv[i], maxSteps))
                return usageError("prove: --max-steps needs a positive whole number");
        } else if (!std::strcmp(a, "--max-conditions")) {
            if (++i >= argc || !parseCount(argv[i], maxConditions))
                return usageError("prove: --max-conditions needs a positive whole number");
        } else if (!std::strcmp(a, "--max-text")) {
            if (++i >= argc || !parseTextLimit(argv[i], maxText))
                return usageError("prove: --max-text needs a whole number");
        } else if (a[0] == '-' && a[1] != '\0') {
            return usageError((std::string("prove: unknown option ") + a).c_str());
        } else if (file) {
            return usageError("prove: one FILE only");
        } else {
            file = a;
        }
    }
    if (!file) return usageError("prove: FILE missing");
    if (rules && !trace) return usageError("prove: --rules names the steps of --trace");

    ReadResult read = readTextFile(file);
    if (!read.text) {
        std::fprintf(stderr, "kora: cannot read %s: %s\n", file, read.error.c_str());
        return 3;
    }
    FileSink out(stdout);
    FileSink err(stderr);

    SyntaxResult syntax = checkSyntaxText(*read.text, err);
    if (syntax.status != 0) {
        std::fputs(formatDiagnostic(file, *read.text, syntax).c_str(), stderr);
        return 2;
    }

    BatchHost host(out, err, trace);
    RunOptions opts;
    opts.maxSteps = maxSteps;
    opts.maxConditions = static_cast<size_t>(maxConditions);
    opts.ruleNames = rules;
    opts.maxText = maxText;
    RunResult run = proveText(*read.text, host, opts);
    std::fflush(stdout);
    if (run.status != RunStatus::Finished || run.reports.empty()) return 2;
    return run.allProved() ? 0 : 1;
}

} // namespace kora::cli
