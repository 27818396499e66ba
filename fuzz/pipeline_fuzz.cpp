// libFuzzer target for the whole pipeline: any byte sequence is checked, parsed,
// its conditions generated, proved with a small step budget and displayed, as
// `kora prove` does; never a crash, a hang or a sanitizer report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "checker/checker.h"
#include "frontend/parser.h"
#include "run/prove.h"
#include "terms/bigstack.h"
#include "terms/sink.h"
#include "terms/term.h"

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kora::TermMark mark = kora::markTerms();
    auto pipeline = [&] {
        kora::StringSink console;
        kora::checkSyntaxText(text, console);
        kora::StringSink messages;
        if (!kora::parseProgramText(text, messages)) return;

        kora::StringSink log, screen;
        kora::BatchHost host(log, screen, /*trace=*/true);
        kora::RunOptions opts;
        opts.maxSteps = 300;
        kora::RunResult run = kora::proveText(text, host, opts);
        require(run.status != kora::RunStatus::NotParsed, "the run parses what the parser parsed");
        for (const kora::ConditionResult& c : run.reports)
            require(c.reduced.formula != nullptr, "every condition has a result");
    };
    if (!kora::runWithStack(pipeline)) pipeline();
    kora::releaseTerms(mark);
    return 0;
}
