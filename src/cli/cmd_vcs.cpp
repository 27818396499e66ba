// kora vcs [--max-conditions N] FILE: the verification conditions of a program, each in the layout
// of the report followed by a line "----".

#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "frontend/parser.h"
#include "prover/display.h"
#include "terms/bigstack.h"
#include "terms/textfile.h"
#include "vcgen/hoare.h"

namespace kora::cli {

namespace {

// Standard error, remembering whether the last text ended its line (the lexer's
// "lexical analysis aborted" does not).
class ErrSink : public FileSink {
  public:
    ErrSink() : FileSink(stderr) {}
    void write(std::string_view text) override {
        FileSink::write(text);
        if (!text.empty()) atLineStart_ = text.back() == '\n';
    }
    void line(const std::string& text) {
        if (!atLineStart_) write("\n");
        write(text + "\n");
    }

  private:
    bool atLineStart_ = true;
};

int printConditions(const std::string& file, const std::string& text, long maxConditions) {
    ErrSink err;
    SourceMap where;
    Term prog = parseProgramText(text, err, &where);
    if (!prog) {
        err.line("kora: " + file + ": the program cannot be parsed");
        return 2;
    }
    GenerateOptions generation;
    generation.where = &where;
    generation.maxConditions = static_cast<size_t>(maxConditions);
    Term conds = generateConditions(prog->arg(0), prog->arg(1), prog->arg(2), err, generation);
    if (!conds || conds->isNil()) {
        err.line("kora: " + file + ": no verification conditions");
        return 2;
    }
    FileSink out(stdout);
    for (Term c = conds; c->isCons(); c = c->tail()) {
        showFormula(out, 0, c->head());
        out.write("\n----\n");
    }
    return 0;
}

} // namespace

int cmdVcs(int argc, char** argv) {
    long maxConditions = static_cast<long>(kMaxConditions);
    if (argc == 3 && std::string(argv[0]) == "--max-conditions") {
        if (!parseCount(argv[1], maxConditions))
            return usageError("vcs: --max-conditions needs a positive whole number");
        argc -= 2;
        argv += 2;
    }
    if (argc != 1) return usageError("vcs takes one FILE");
    std::string file = argv[0];
    if (file.size() > 1 && file[0] == '-')
        return usageError(("vcs: unknown option " + file).c_str());
    ReadResult r = readTextFile(file);
    if (!r.text) {
        std::fprintf(stderr, "kora: %s: %s\n", file.c_str(), r.error.c_str());
        return 3;
    }
    // Long programs give deep terms; every stage walks them recursively.
    int status = 2;
    TermMark mark = markTerms();
    auto run = [&] { status = printConditions(file, *r.text, maxConditions); };
    if (!runWithStack(run)) run();
    std::fflush(stdout);
    releaseTerms(mark);
    return status;
}

} // namespace kora::cli
