// The table of doors: the defaults its help shows are the ones the work uses,
// and its parser takes each kind of value as the help says.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/doors.h"
#include "grade/grade.h"
#include "grade/workers.h"
#include "lsp/server.h"
#include "run/prove.h"
#include "smt/explain.h"
#include "terms/globals.h"

namespace {

using namespace kora;
using namespace kora::cli;

double shownNumber(const Option& o) {
    return o.defaultNumber ? static_cast<double>(o.defaultNumber) : std::stod(o.shownDefault);
}

TEST(Doors, TheDefaultsTheHelpShowsAreTheOnesTheWorkUses) {
    // A null selector and "--json" can pick different doors of one command, so door and selector
    // together name the table entry. The column used is a double so that counts, milliseconds and
    // fractions fit one table.
    struct Case {
        const char* door;
        const char* selector;
        const char* option;
        double used;
    };
    // These structs are default-constructed, so the expected values follow the initializers in the
    // headers. When such a default changes, the table of doors has to change with it, and the rows
    // below stay as they are.
    smt::ExplainOptions explain;
    grade::GradeOptions grading;
    grade::WorkerLimits limits;
    lsp::ServerOptions server;
    RunOptions run;
    // The same option name draws on different fields by door: --timeout is explain.timeoutMs for
    // explain, limits.wallMs for grade and server.proof.timeoutMs for lsp. A new row must name the
    // field its own door works with.
    const Case cases[] = {
        {"", nullptr, "--max-text", static_cast<double>(Records{}.maxText)},
        {"vcs", nullptr, "--max-conditions", static_cast<double>(run.maxConditions)},
        {"vcs", nullptr, "--max-text", static_cast<double>(run.maxText)},
        {"prove", nullptr, "--max-steps", static_cast<double>(ProverOptions{}.maxSteps)},
        {"prove", nullptr, "--max-conditions", static_cast<double>(run.maxConditions)},
        {"prove", "--json", "--timeout", double(explain.timeoutMs)},
        {"explain", nullptr, "--max-steps", static_cast<double>(explain.maxSteps)},
        {"explain", nullptr, "--timeout", double(explain.timeoutMs)},
        {"explain", nullptr, "--max-text", static_cast<double>(explain.maxText)},
        {"grade", nullptr, "--max-steps", static_cast<double>(grading.maxSteps)},
        {"grade", nullptr, "--timeout", double(limits.wallMs)},
        {"grade", nullptr, "--solver-timeout", double(grading.solverTimeoutMs)},
        {"course", "--check", "--solver-timeout", double(grading.solverTimeoutMs)},
        {"grade", nullptr, "--beyond-rules-credit", grading.credit.beyondRules},
        {"grade", nullptr, "--partial-credit", grading.credit.partial},
        {"lsp", nullptr, "--prove-after", static_cast<double>(server.proveAfterMs)},
        {"lsp", nullptr, "--max-steps", static_cast<double>(server.proof.maxSteps)},
        {"lsp", nullptr, "--timeout", double(server.proof.timeoutMs)},
    };
    for (const Case& c : cases) {
        // A misspelt door or option has to stop the test here, because the next check dereferences
        // the pointer.
        const Option* o = findOption(door(c.door, c.selector), c.option);
        ASSERT_NE(o, nullptr) << c.door << " " << c.option;
        // Whole numbers up to 2^53 pass through double unchanged, so exact equality suits the
        // counts and milliseconds.
        EXPECT_EQ(shownNumber(*o), c.used) << c.door << " " << c.option;
    }
}

// The arguments as the parser gets them.
struct Line {
    // The words are moved into words_ before any pointer is taken, since moving a short string
    // afterwards could leave its pointer behind. For the same reason words_ must not grow or
    // change later, and a copied Line would still point into the strings of the first.
    explicit Line(std::vector<std::string> words) : words_(std::move(words)) {
        for (std::string& w : words_)
            argv_.push_back(w.data());
    }
    // Counts only the words of the row: no program or command name stands in front, and no null
    // pointer closes argv_. For {"--max-steps", "7", "x.ver"} it is 3, and the parser has to stay
    // within that.
    int argc() const { return static_cast<int>(argv_.size()); }
    char** argv() { return argv_.data(); }

  private:
    // Owns the characters that argv_ points into, and so has to live as long as the parser's
    // results may refer to them.
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

TEST(Doors, EachKindOfValueIsTakenAsTheHelpSaysAndTheLastOneCounts) {
    // A row with an error leaves option empty and value 0, as the loop goes on to the next row
    // before reading either.
    struct Case {
        const char* door;
        std::vector<std::string> args;
        const char* option;
        double value;      // when taken
        const char* error; // the usage error's first line, or nullptr
    };
    // The rows sit on the edges: 0 is refused for --max-steps but taken for --max-text, and
    // 3600001 and 1025 are one past their ranges. The twenty nines exceed 2^64 - 1, so they test
    // overflow. In "--jobs 3 -j 4" both spellings set one option and the later 4 stands.
    const Case cases[] = {
        {"prove", {"--max-steps", "7", "x.ver"}, "--max-steps", 7, nullptr},
        {"prove", {"x.ver"}, "--max-steps", 100000, nullptr},
        {"prove",
         {"--max-steps", "0", "x.ver"},
         "",
         0,
         "kora: prove: --max-steps needs a positive whole number"},
        {"prove",
         {"--max-steps", "+5", "x.ver"},
         "",
         0,
         "kora: prove: --max-steps needs a positive whole number"},
        {"prove",
         {"--max-steps", "99999999999999999999", "x.ver"},
         "",
         0,
         "kora: prove: --max-steps needs a positive whole number"},
        {"prove",
         {"x.ver", "--max-steps"},
         "",
         0,
         "kora: prove: --max-steps needs a positive whole number"},
        {"vcs", {"--max-text", "0", "x.ver"}, "--max-text", 0, nullptr},
        {"vcs", {"--max-text", "-1", "x.ver"}, "", 0, "kora: vcs: --max-text needs a whole number"},
        {"lsp", {"--prove-after", "0"}, "--prove-after", 0, nullptr},
        {"lsp",
         {"--prove-after", "3600001"},
         "",
         0,
         "kora: lsp: --prove-after needs milliseconds, 0 to 3600000"},
        {"grade", {"--jobs", "3", "-j", "4", "e.ver", "s.ver"}, "-j", 4, nullptr},
        {"grade",
         {"-j", "1025", "e.ver", "s.ver"},
         "",
         0,
         "kora: grade: -j needs a number of jobs, 1 to 1024"},
        {"grade", {"--partial-credit", "0.25", "e.ver"}, "--partial-credit", 0.25, nullptr},
        {"grade",
         {"--partial-credit", "1.5", "e.ver"},
         "",
         0,
         "kora: grade: --partial-credit needs a number from 0 to 1"},
        {"grade",
         {"--shard", "3/2", "e.ver"},
         "",
         0,
         "kora: grade: --shard needs K/N with 1 <= K <= N"},
        {"grade",
         {"--format", "tap|json", "e.ver"},
         "",
         0,
         "kora: grade: --format needs text, json, junit, tap or gradescope"},
        {"run", {"x.ver", "-3"}, "--max-steps", 100000, nullptr}, // an operand: run checks it
        {"lsp", {"--stdio"}, "--stdio", 0, nullptr},
    };
    for (const Case& c : cases) {
        // A new Line and Args for each row keep one row's values from reaching the next.
        Line line(c.args);
        Args args;
        // The capture spans parseArgs alone and is read back before the branches, so it is closed
        // on either path before the next row opens one.
        testing::internal::CaptureStderr();
        int rc = parseArgs(door(c.door), line.argc(), line.argv(), args);
        std::string err = testing::internal::GetCapturedStderr();
        // Only the first line is compared, which leaves the wording of what follows free. If err
        // has no newline, find gives npos and substr keeps the whole text.
        if (c.error) {
            EXPECT_EQ(rc, 3) << c.door << " " << c.error;
            EXPECT_EQ(err.substr(0, err.find('\n')), c.error);
            continue;
        }
        // Here -1 means that the parser has no exit status to return and the command may go on.
        EXPECT_EQ(rc, -1) << c.door << " " << err;
        const Option* o = findOption(door(c.door), c.option);
        ASSERT_NE(o, nullptr) << c.option;
        // The option's kind picks the accessor. A plain flag such as --stdio has no number to
        // read, so its row's value is not looked at.
        if (o->arg == Arg::Fraction)
            EXPECT_EQ(args.fraction(c.option), c.value);
        else if (o->arg == Arg::Number)
            EXPECT_EQ(args.number(c.option), c.value);
        else
            EXPECT_TRUE(args.has(c.option));
    }
}

TEST(Doors, TheUsageLineGroupsTheOptionsThatGoTogether) {
    // Nested brackets show dependence: --rules stands inside the brackets of --trace. A bar, as
    // between --json and --diagnostics below, separates alternatives.
    EXPECT_EQ(usageLine(door("prove")),
              "kora prove [--trace [--rules]] [--max-steps N] [--max-conditions N] [--max-text N] "
              "FILE");
    EXPECT_EQ(usageLine(door("explain")), "kora explain [--max-steps N] [--timeout MS] "
                                          "[--max-text N] [--arithmetic A] [--no-hints] [--time] "
                                          "[--json | "
                                          "--diagnostics] FILE");
    EXPECT_EQ(usageLine(door("")), "kora [--max-text N] [FILE.ver]");
}

} // namespace
