// libFuzzer target for the whole pipeline: any byte sequence is checked, parsed,
// its conditions generated, proved with a small step budget and displayed, as
// `kora prove` does; never a crash, a hang or a sanitizer report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checker/checker.h"
#include "frontend/parser.h"
#include "prover/display.h"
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

// A cut text stays near its bound (past it by at most a name and the closing
// brackets of the nesting, both shorter than the input), and the length the
// display counts is the length it writes.
void checkDisplay(kora::Term f, size_t inputSize) {
    constexpr size_t kBound = 2000;
    for (int level : {0, 1}) {
        kora::BoundedText cut = kora::formulaTextWithin(level, f, kBound);
        require(cut.text.size() <= kBound + 3 * inputSize + 100, "a cut text stays near its bound");
        std::string length = kora::formulaTextLength(level, f);
        std::erase(length, ',');
        if (length.size() > 6) {
            require(cut.cut, "a text longer than the bound is cut");
            continue;
        }
        std::string whole = kora::formulaText(level, f);
        require(std::to_string(whole.size()) == length, "the counted length is the written one");
        require(cut.cut == (whole != cut.text), "a text is cut exactly when it is not whole");
        require(whole.starts_with(cut.text), "a cut text begins the whole text");
    }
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
        for (const kora::ConditionResult& c : run.reports) {
            require(c.reduced.formula != nullptr, "every condition has a result");
            checkDisplay(c.condition, size);
            checkDisplay(c.reduced.formula, size);
        }
    };
    if (!kora::runWithStack(pipeline)) pipeline();
    kora::releaseTerms(mark);
    return 0;
}
