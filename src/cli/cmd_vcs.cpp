// kora vcs [--max-conditions N] [--max-text N] FILE: the verification conditions of a
// program, each in the layout of the report (cut after N characters) followed by a line "----".

#include <cstdio>
#include <string>

#include "checker/diagnostic.h"
#include "cli/commands.h"
#include "cli/doors.h"
#include "prover/display.h"
#include "run/prove.h"
#include "terms/bigstack.h"

namespace kora::cli {

namespace {

// Standard error, remembering whether the last text ended its line (the lexer's
// "lexical analysis aborted" does not); a control character in a message is
// shown as ^X.
class ErrSink : public FileSink {
  public:
    ErrSink() : FileSink(stderr) {}
    void write(std::string_view text) override {
        FileSink::write(visibleControls(text));
        if (!text.empty()) atLineStart_ = text.back() == '\n';
    }
    bool atLineStart() const { return atLineStart_; }
    void line(const std::string& text) {
        if (!atLineStart_) write("\n");
        write(text + "\n");
    }

  private:
    bool atLineStart_ = true;
};

int printConditions(const std::string& file, const std::string& text, long maxConditions,
                    size_t maxText) {
    ErrSink err;
    RunOptions options;
    options.maxConditions = static_cast<size_t>(maxConditions);
    ProgramConditions program = programConditions(text, err, options);
    if (!program.prog) {
        // The checker knows where a text goes wrong; the parser only that it does.
        if (!err.atLineStart()) err.write("\n");
        if (passesSyntaxCheck(file, text, err))
            err.line("kora: " + file + ": the program cannot be parsed");
        return 2;
    }
    Term conds = program.conditions;
    if (!conds || conds->isNil()) {
        err.line("kora: " + file + ": no verification conditions");
        return 2;
    }
    FileSink out(stdout);
    for (Term c = conds; c->isCons(); c = c->tail()) {
        showFormulaWithin(out, 0, c->head(), maxText, "condition");
        out.write("\n----\n");
    }
    return 0;
}

} // namespace

int cmdVcs(int argc, char** argv) {
    Args args;
    if (int rc = parseArgs(door("vcs"), argc, argv, args); rc >= 0) return rc;
    long maxConditions = args.number("--max-conditions");
    size_t maxText = static_cast<size_t>(args.number("--max-text"));
    std::string file = args.file();
    std::optional<std::string> text = readInput(file);
    if (!text) return 3;
    // Long programs give deep terms; every stage walks them recursively.
    int status = 2;
    TermMark mark = markTerms();
    auto run = [&] { status = printConditions(file, *text, maxConditions, maxText); };
    if (!runWithStack(run)) run();
    std::fflush(stdout);
    releaseTerms(mark);
    return status;
}

} // namespace kora::cli
