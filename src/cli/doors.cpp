// The table of the command line's doors (see doors.h), its parser and the
// help made from it.

#include "cli/doors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "prover/budget.h"
#include "prover/display.h"
#include "vcgen/hoare.h"

namespace kora::cli {

namespace {

// Rows that several doors share, so that the help says "as for ..." of them.
constexpr Option kStepsRow = {.name = "--max-steps",
                              .value = "N",
                              .arg = Arg::Number,
                              .help = "stop one condition after N steps",
                              .defaultNumber = kDefaultMaxSteps};
// Neither bound is set, so Option's defaults hold: min 1 refuses 0, and max 0 means there is no
// upper limit.
constexpr Option kConditionsRow = {.name = "--max-conditions",
                                   .value = "N",
                                   .arg = Arg::Number,
                                   .help = "refuse a program with more than N conditions",
                                   .defaultNumber = static_cast<long>(kMaxConditions)};
// Setting min to 0 lets the user pass 0. With a nonzero defaultNumber, optionHelp puts
// shownDefault after the number, so the help reads "(default N, 0 never)".
constexpr Option kTextRow = {.name = "--max-text",
                             .value = "N",
                             .arg = Arg::Number,
                             .help = "cut a formula's text after N characters",
                             .min = 0,
                             .shownDefault = "0 never",
                             .defaultNumber = static_cast<long>(kDefaultMaxText)};
// The value's name "MS" matters beyond the usage line: needs() compares it and then words a bad
// value's message as "milliseconds, 1 to 3600000".
constexpr Option kTimeoutRow = {.name = "--timeout",
                                .value = "MS",
                                .arg = Arg::Number,
                                .help = "time limit of one solver query",
                                .max = 3600000,
                                .defaultNumber = 2000};

// The shownDefault of a Choice row is help text alone. Args::text() gives nullptr when the option
// is absent, so the code that runs the door has to apply "16-bit" itself.
constexpr Option kArithmeticRow = {.name = "--arithmetic",
                                   .value = "A",
                                   .arg = Arg::Choice,
                                   .help = "16-bit or unbounded, unless the program has a line "
                                           "\"% kora: arithmetic A\"",
                                   .shownDefault = "16-bit",
                                   .choices = "16-bit|unbounded"};

// This row has the name and default of kTextRow but its own help. optionLines compares the help
// too, so the two are not folded together in the overview.
constexpr Option kInteractive[] = {
    {.name = "--max-text",
     .value = "N",
     .arg = Arg::Number,
     .help = "Prove cuts a formula's text after N characters",
     .min = 0,
     .shownDefault = "0 never",
     .defaultNumber = static_cast<long>(kDefaultMaxText)},
};

constexpr Option kCheck[] = {
    {.name = "--json", .help = "one JSON line with the checker's raw results instead"},
};

// The shared rows are copied into each list. As vcs stands first among the doors that use these
// two, it shows them in full and later doors refer back to it.
constexpr Option kVcs[] = {kConditionsRow, kTextRow};

// The order counts here: Beside::Inside refers to the row just before, so --rules must directly
// follow --trace. That gives "[--trace [--rules]]" in the usage and "(with --trace)" in the help.
constexpr Option kProve[] = {
    {.name = "--trace", .help = "show every rewrite step"},
    {.name = "--rules", .help = "name the rule of every step", .beside = Beside::Inside},
    kStepsRow,
    kConditionsRow,
    kTextRow,
};

// The --json that selects this door is not a row: parseArgs skips it and usageLine writes it from
// the door's selector.
constexpr Option kProveJson[] = {kStepsRow, kTimeoutRow, kTextRow, kArithmeticRow};

// Here --json is an ordinary option, since explain has no selector. --diagnostics must stay right
// behind it, because Beside::Or joins it to the row before: "[--json | --diagnostics]".
constexpr Option kExplain[] = {
    kStepsRow,
    kTimeoutRow,
    kTextRow,
    kArithmeticRow,
    {.name = "--no-hints", .help = "no hints"},
    {.name = "--time",
     .help = "also show how long each second opinion and the search for failing runs took"},
    {.name = "--json", .help = "the same as one JSON document (as prove --json)"},
    {.name = "--diagnostics",
     .help = "one FILE:LINE:COL line per condition not proved",
     .beside = Beside::Or},
};

// These rows repeat shared names with a help text of their own, so the overview prints them in
// full instead of folding them into "as for ...".
constexpr Option kRun[] = {
    {.name = "--max-steps",
     .value = "N",
     .arg = Arg::Number,
     .help = "stop after N steps: a statement started, or a loop's test after an iteration",
     .defaultNumber = kDefaultMaxSteps},
    {.name = "--max-text",
     .value = "N",
     .arg = Arg::Number,
     .help = "cut the state's text after N characters",
     .min = 0,
     .shownDefault = "0 never",
     .defaultNumber = static_cast<long>(kDefaultMaxText)},
    {.name = "--arithmetic",
     .value = "A",
     .arg = Arg::Choice,
     .help = "16-bit (wrap-around) or unbounded integers, unless the program has a "
             "line \"% kora: arithmetic A\"",
     .shownDefault = "16-bit",
     .choices = "16-bit|unbounded"},
};

constexpr Option kFormatRow = {.name = "--format",
                               .value = "F",
                               .arg = Arg::Choice,
                               .help = "the results as text, json, junit, tap or gradescope",
                               .shownDefault = "text",
                               .choices = "text|json|junit|tap|gradescope"};

// Rows without a defaultNumber, such as -j and --memory, make number() return 0 when they are
// absent. Their min of 1 keeps a user from passing 0, so 0 can only mean "not given". The two
// credit rows differ: 0 is a valid fraction there, and has() is needed to tell it from an absent
// option.
constexpr Option kGrade[] = {
    kFormatRow,
    {.name = "-j",
     .value = "N",
     .arg = Arg::Number,
     .help = "N submissions at a time",
     .max = 1024,
     .shownDefault = "one per core, as many as the memory holds",
     .needs = "a number of jobs, 1 to 1024",
     .alias = "--jobs"},
    {.name = "--max-steps",
     .value = "N",
     .arg = Arg::Number,
     .help = "the prover's budget per condition",
     .defaultNumber = kDefaultMaxSteps},
    {.name = "--timeout",
     .value = "MS",
     .arg = Arg::Number,
     .help = "wall-clock limit of one submission",
     .max = 86400000,
     .defaultNumber = 60000},
    {.name = "--solver-timeout",
     .value = "MS",
     .arg = Arg::Number,
     .help = "time limit of one solver query",
     .max = 3600000,
     .defaultNumber = 2000},
    {.name = "--memory",
     .value = "MB",
     .arg = Arg::Number,
     .help = "memory limit of one submission",
     .max = 1L << 24,
     .shownDefault = "the memory shared, 2048 to 4096",
     .needs = "megabytes"},
    {.name = "--no-opinion", .help = "the rules only, no second opinion"},
    {.name = "--no-hints", .help = "no hints in the feedback"},
    {.name = "--arithmetic",
     .value = "A",
     .arg = Arg::Choice,
     .help = "16-bit or unbounded, unless the exercise has a line \"% kora: arithmetic "
             "A\" (a submission's own is not read)",
     .shownDefault = "16-bit",
     .choices = "16-bit|unbounded"},
    {.name = "--beyond-rules-credit",
     .value = "X",
     .arg = Arg::Fraction,
     .help = "the score of a submission verified beyond the rules, 0 to 1",
     .shownDefault = "0.8"},
    {.name = "--partial-credit",
     .value = "X",
     .arg = Arg::Fraction,
     .help = "the score of one not verified, times the share of its conditions that hold",
     .shownDefault = "0.5"},
    {.name = "--shard",
     .value = "K/N",
     .arg = Arg::Shard,
     .help = "grade the K-th of N shares of the submissions",
     .needs = "K/N with 1 <= K <= N"},
};

// Using the same row as grade lets the overview fold it into "as for grade".
constexpr Option kGradeMerge[] = {kFormatRow};

// Both course doors share this text because statusLines and doorHelp print the statuses of the
// first door of a name and pass over the others. It therefore has to cover the --check door as
// well.
constexpr const char* kCourseStatuses =
    "0 every exercise holds (--check) or the list left with Esc, 1 some do not, "
    "3 not a terminal, file or usage error";

// Name, help and default equal those of grade's --solver-timeout, so the overview shows this as
// "as for grade". Changing one of the three here makes it a full entry again.
constexpr Option kCourseCheck[] = {
    {.name = "--solver-timeout",
     .value = "MS",
     .arg = Arg::Number,
     .help = "time limit of one solver query",
     .max = 3600000,
     .defaultNumber = 2000},
};

// A min of 0 makes 0 a legal delay for --prove-after; its help ends in "(default 3000, 0 only on
// open and save)". The row with listed = false is still found by findOption and so accepted by the
// parser.
constexpr Option kLsp[] = {
    {.name = "--prove-after",
     .value = "MS",
     .arg = Arg::Number,
     .help = "prove this long after the last change",
     .min = 0,
     .max = 3600000,
     .shownDefault = "0 only on open and save",
     .defaultNumber = 3000},
    kStepsRow,
    kTimeoutRow,
    kArithmeticRow,
    // What language clients pass: stdin and stdout are the only channel.
    {.name = "--stdio", .listed = false},
};

// The order is also the order of the help, and it decides which door shows a shared option in full
// and whose statuses stand for a name used twice. Doors of one name are told apart by their
// selector. The table has static storage, so pointers to doors and rows, as Args keeps them, stay
// valid for the whole run.
const Door kDoors[] = {
    {.name = "",
     .program = Program::Full,
     .operands = Operands::MaybeFile,
     .operandsUsage = "[FILE.ver]",
     .summary = "the full-screen program (menus, editor, Prove); with FILE.ver, on that file, "
                "in its directory",
     .options = kInteractive,
     .statuses = "0 after Quit, 3 not a terminal or a file error",
     .overview = "kora [FILE.ver]"},
    {.name = "check",
     .program = Program::Kora,
     .operands = Operands::OneFile,
     .operandsUsage = "FILE",
     .summary = "syntax check; FILE:LINE:COLUMN: error: MESSAGE on stderr",
     .options = kCheck,
     .statuses = "0 valid, 1 syntax error, 3 file or usage error"},
    {.name = "vcs",
     .program = Program::Kora,
     .operands = Operands::OneFile,
     .operandsUsage = "FILE",
     .summary = "print the verification conditions",
     .options = kVcs,
     .statuses = "0 conditions printed, 2 rejected (syntax error, not parsable, no conditions), "
                 "3 file or usage error"},
    {.name = "prove",
     .program = Program::Kora,
     .operands = Operands::OneFile,
     .operandsUsage = "FILE",
     .summary = "prove every condition; the report on stdout",
     .options = kProve,
     .statuses = "0 all proved, 1 some remain, 2 rejected, 3 file or usage error"},
    {.name = "prove",
     .selector = "--json",
     .program = Program::Solver,
     .operands = Operands::OneFile,
     .operandsUsage = "FILE",
     .summary = "the report as one JSON document, with a second opinion",
     .options = kProveJson,
     .statuses = "0 all proved, 1 some remain, 2 rejected, 3 file or usage error"},
    {.name = "explain",
     .program = Program::Solver,
     .operands = Operands::OneFile,
     .operandsUsage = "FILE",
     .summary = "each condition with the rules' verdict and a checked second opinion "
                "(counterexamples when it is false)",
     .options = kExplain,
     .statuses = "0 all valid, 1 some false or overflow, 4 none false but some unknown, "
                 "2 rejected, 3 file or usage error"},
    {.name = "run",
     .program = Program::Kora,
     .operands = Operands::Many,
     .operandsUsage = "FILE [NAME=VALUE ...] [NAME[I]=VALUE ...] [Q=[V,...]] "
                      "[A=[others:V,I:V,...]]",
     .summary = "run the program from these initial values (others 0, all 0 or empty), "
                "checking every annotation where control reaches it; a sequence as "
                "q=[3,1], an array as a=[others:1,2:5]",
     .options = kRun,
     .statuses = "0 every annotation held, 1 one failed, 4 the precondition is false, "
                 "2 rejected or cannot run, 3 file or usage error",
     .longOptionsOnly = true,
     .overview = "kora run FILE [x=3 a[1]=5 ...]"},
    {.name = "grade",
     .program = Program::Solver,
     .operands = Operands::Many,
     .operandsUsage = "EXERCISE SUBMISSION...",
     .summary = "grade each submission (a file, or every .ver file in a directory) against "
                "the exercise's fixed parts",
     .options = kGrade,
     .statuses = "0 every submission verified, 1 some not, 2 the exercise rejected, "
                 "3 file or usage error"},
    {.name = "grade",
     .selector = "--merge",
     .program = Program::Solver,
     .operands = Operands::Many,
     .operandsUsage = "RESULT.json...",
     .summary = "several shards' JSON results as one",
     .options = kGradeMerge,
     .statuses = "0 every submission verified, 1 some not, 2 the exercise rejected, "
                 "3 file or usage error"},
    {.name = "course",
     .program = Program::Full,
     .operands = Operands::MaybeFile,
     .operandsUsage = "[DIR]",
     .summary = "the course in DIR (the installed one by default) in the full-screen program: "
                "its exercises, each on your own copy, solved when it verifies",
     .statuses = kCourseStatuses},
    {.name = "course",
     .selector = "--check",
     .program = Program::Solver,
     .operands = Operands::OneFile,
     .operandsUsage = "DIR",
     .summary = "for teachers: every exercise of the course in DIR, its model solution "
                "verified and its skeleton not, as grade judges them",
     .options = kCourseCheck,
     .statuses = kCourseStatuses},
    {.name = "lsp",
     .program = Program::Solver,
     .operands = Operands::None,
     .operandsUsage = "",
     .summary = "the language server on stdin and stdout, for editors",
     .options = kLsp,
     .statuses = "0 after shutdown and exit, 1 the input ended first, 3 usage error"},
};

// The help's width, and where its right column starts.
constexpr size_t kWidth = 80;
// This leaves 80 - 28 = 52 characters for each line of the right column.
constexpr size_t kColumn = 28;

// `text` wrapped at kWidth, every line after the first indented by `indent`;
// the first goes on from column `at`. A line breaks only at a blank outside
// brackets and quotes, so that a usage's "[--max-steps N]" and a quoted line
// of a program stay whole.
std::string wrap(const std::string& text, size_t at, size_t indent) {
    // The list starts with one empty word so that back() is valid from the first character on; an
    // empty text comes out as an empty string.
    std::vector<std::string> words(1);
    int depth = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == ' ' && depth == 0 && !quoted) {
            words.emplace_back();
            continue;
        }
        // A depth is counted rather than a flag, because usages nest brackets: in "[Q=[V,...]]"
        // the first ']' only goes back to depth 1, and a blank there would still not break.
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        quoted ^= c == '"';
        words.back() += c;
    }
    std::string out, line;
    // The column where the current line's text begins: `at` for the first line, `indent` for those
    // after it.
    size_t column = at;
    for (const std::string& word : words) {
        // The 1 is the blank before the word. From column 28, a line of 40 characters takes a word
        // of 11 (28 + 40 + 1 + 11 = 80), while one of 12 moves to the next line. Testing for an
        // empty line first lets a word wider than the room stand alone and overflow, instead of
        // leaving an empty line before it.
        if (!line.empty() && column + line.size() + 1 + word.size() > kWidth) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
            column = indent;
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line gets no newline; the callers add it.
    return out + line;
}

// "LEFT  RIGHT" with RIGHT from kColumn on (on the next line when LEFT is too
// long), wrapped.
std::string entry(const std::string& left, const std::string& right) {
    std::string out = left;
    // At least two blanks must separate the columns, so a left side of up to 26 characters shares
    // the line and one of 27 pushes the right side to the next.
    if (out.size() + 2 > kColumn)
        out += "\n" + std::string(kColumn, ' ');
    else
        out += std::string(kColumn - out.size(), ' ');
    return out + wrap(right, kColumn, kColumn) + "\n";
}

// Builds the right column for one option. `with` is the listed row before it, or nullptr for the
// first, and is used when the option stands inside that row.
std::string optionHelp(const Option& o, const Option* with) {
    std::string text = o.help;
    // A defaultNumber of 0 counts as no number to show, so a row whose default is really 0 has to
    // say so in shownDefault. Examples are "(default 2000)" with the number alone, "(default 3000,
    // 0 only on open and save)" with both, and "(default 16-bit)" with the text alone.
    if (o.defaultNumber) {
        text += " (default " + std::to_string(o.defaultNumber);
        if (o.shownDefault) text += std::string(", ") + o.shownDefault;
        text += ")";
    } else if (o.shownDefault) {
        text += std::string(" (default ") + o.shownDefault + ")";
    }
    if (o.beside == Beside::Inside && with) text = std::string("(with ") + with->name + ") " + text;
    return text;
}

// Gives "--max-steps N", or the bare name for a switch. An alias is not shown, so -j appears as
// "-j N" without --jobs.
std::string optionUsage(const Option& o) {
    std::string text = o.name;
    if (o.value) text += std::string(" ") + o.value;
    return text;
}

std::string commandName(const Door& d) {
    return *d.name ? std::string("kora ") + d.name : std::string("kora");
}

// The left column of a door's entry leaves the options out, as they follow on lines of their own:
// "kora grade --merge RESULT.json...". A door's hand-written overview replaces the built text.
std::string overviewLeft(const Door& d) {
    if (d.overview) return d.overview;
    std::string left = commandName(d);
    if (d.selector) left += std::string(" ") + d.selector;
    if (*d.operandsUsage) left += std::string(" ") + d.operandsUsage;
    return left;
}

// The options of `d`, one to a line; those that `shown` already holds (the
// same name and help, listed under an earlier door) are folded into one line
// "as for ..." each.
std::string optionLines(const Door& d, std::vector<std::pair<const Option*, const Door*>>* shown) {
    std::string out;
    // A folded option joins the last group when that one names the same door, and otherwise opens
    // a new group. For explain, --max-steps and --timeout come from prove, --max-text from vcs and
    // --arithmetic from prove again, which makes three lines in that order.
    std::vector<std::pair<std::string, std::string>> folded; // door name, options
    const Option* before = nullptr;
    for (const Option& o : d.options) {
        if (!o.listed) continue;
        // The predecessor is remembered before the folding is decided, so a row that is folded
        // away still counts as the one before. Unlisted rows were skipped above and do not.
        const Option* with = before;
        before = &o;
        const Door* earlier = nullptr;
        if (shown) {
            // Rows are compared by content, since the shared ones are copies at different
            // addresses. Bounds and shownDefault are not compared, so rows that differ in these
            // alone would be folded.
            for (const auto& [s, from] : *shown)
                if (!std::strcmp(s->name, o.name) && !std::strcmp(s->help, o.help) &&
                    s->defaultNumber == o.defaultNumber) {
                    earlier = from;
                    break;
                }
            // Recording the first appearance alone makes later doors all refer to the one entry
            // that is printed in full.
            if (!earlier) shown->push_back({&o, &d});
        }
        if (!earlier) {
            out += entry("      " + optionUsage(o), optionHelp(o, with));
            continue;
        }
        std::string name = *earlier->name ? earlier->name : "kora";
        if (folded.empty() || folded.back().first != name)
            folded.push_back({name, optionUsage(o)});
        else
            folded.back().second += ", " + optionUsage(o);
    }
    // The folded lines come after the door's full entries, wherever their rows stand in its list.
    for (const auto& [name, options] : folded)
        out += entry("      " + options, "as for " + name);
    return out;
}

// Prints one line for each door name, with the statuses of the first door that bears it; prove and
// prove --json thus share a line.
std::string statusLines() {
    std::string out = "Exit status:\n";
    std::vector<std::string> seen;
    for (const Door& d : kDoors) {
        std::string name = *d.name ? d.name : "kora";
        bool again = false;
        for (const std::string& s : seen)
            again = again || s == name;
        if (again) continue;
        seen.push_back(name);
        std::string left = "  " + name;
        // Statuses start at column 11: "  explain" has 9 characters and gets 2 blanks. A name too
        // long for the column still gets one blank, so that the words do not run together.
        left += std::string(left.size() < 11 ? 11 - left.size() : 1, ' ');
        out += left + wrap(d.statuses, 11, 11) + "\n";
    }
    return out;
}

// The value after an option, checked as its row says.
bool valueFits(const Option& o, const char* v) {
    // parseArgs passes nullptr when the option was the last argument.
    if (!v) return false;
    switch (o.arg) {
    case Arg::None: return true;
    case Arg::Number: {
        // strtol would skip leading blanks and take a sign; asking for a digit first refuses " 5",
        // "+5" and "-5".
        if (!*v || *v < '0' || *v > '9') return false;
        // strtol sets errno on overflow but does not clear it on success, so a value left from an
        // earlier call would look like a failure.
        errno = 0;
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        // errno catches a number too large for long, and *end catches trailing text as in "12x". A
        // max of 0 switches the upper bound off.
        return !errno && !*end && n >= o.min && (!o.max || n <= o.max);
    }
    case Arg::Fraction: {
        // Without this test an empty value would pass: strtod converts nothing, returns 0 and
        // leaves end at the terminating zero.
        if (!*v) return false;
        char* end = nullptr;
        double x = std::strtod(v, &end);
        // Written as two positive comparisons, this also refuses "nan", for which both are false.
        return !*end && x >= 0 && x <= 1;
    }
    case Arg::Choice: {
        // Bars on both sides make the search match whole words, so "16" does not pass for
        // "16-bit". A value that itself holds a bar is refused below, because "text|json" would
        // otherwise be found as a piece of the list.
        std::string choices = std::string("|") + o.choices + "|";
        return *v && !std::strchr(v, '|') &&
               choices.find("|" + std::string(v) + "|") != std::string::npos;
    }
    case Arg::Shard: {
        // The numbers are dropped here, as this is just the check. Args keeps the text, which
        // parseShard can split again.
        long k = 0, n = 0;
        return parseShard(v, k, n);
    }
    }
    // Each case above returns, so this is reached only for a value outside the enum.
    return false;
}

// What a bad value of `o` is told to need.
std::string needs(const Option& o) {
    if (o.needs) return o.needs;
    switch (o.arg) {
    case Arg::Number:
        // A Number row with a max must also have a value name, since strcmp reads it here without
        // a test for nullptr.
        if (o.max && !std::strcmp(o.value, "MS"))
            return "milliseconds, " + std::to_string(o.min) + " to " + std::to_string(o.max);
        if (o.max) return "a number from " + std::to_string(o.min) + " to " + std::to_string(o.max);
        // Reached when there is no upper bound: min 1 gives "a positive whole number", and min 0,
        // as for --max-text, gives "a whole number".
        return o.min > 0 ? "a positive whole number" : "a whole number";
    case Arg::Fraction: return "a number from 0 to 1";
    case Arg::Choice: {
        std::string words = o.choices;
        // The last bar has to be replaced before the loop, which turns all that remain into
        // commas: "text|json|junit|tap|gradescope" becomes "text, json, junit, tap or gradescope".
        size_t last = words.rfind('|');
        if (last != std::string::npos) words.replace(last, 1, " or ");
        for (size_t at = words.find('|'); at != std::string::npos; at = words.find('|'))
            words.replace(at, 1, ", ");
        return words;
    }
    default: return "a value";
    }
}

// Has to agree with isProgramFile. For "kora -x.ver" findDoor picks the full-screen door by that
// function, and parseArgs then takes the name as an operand by this one; if they differed, the
// chosen door would refuse its own file.
bool programName(const char* a) {
    size_t n = std::strlen(a);
    return n > 4 && strcasecmp(a + n - 4, ".ver") == 0;
}

// A lone "-" is an operand. With longOptionsOnly, as for run, a single dash does not make an
// option either, so an argument such as "-5" reaches the door as an operand.
bool optionLike(const Door& d, const char* a) {
    return a[0] == '-' && a[1] != '\0' && (!d.longOptionsOnly || a[1] == '-');
}

} // namespace

std::span<const Door> doors() {
    return kDoors;
}

// Without a selector this finds the door that has none, not just the first of that name:
// door("prove") is the plain one and door("prove", "--json") the other. A miss is a mistake in the
// calling code, not in the user's input, hence the abort.
const Door& door(const char* name, const char* selector) {
    for (const Door& d : kDoors)
        if (!std::strcmp(d.name, name) &&
            (selector ? d.selector && !std::strcmp(d.selector, selector) : !d.selector))
            return d;
    std::fprintf(stderr, "kora: no door '%s'\n", name);
    std::abort();
}

const Door* findDoor(int argc, char** argv) {
    // argv is the whole command line here, with the program's name at 0, unlike in parseArgs,
    // where it starts after the door's name.
    if (argc < 2) return &door("");
    const char* cmd = argv[1];
    // The door without a selector is held back until the whole table has been searched, so a
    // selector wins wherever it stands: "kora prove f.ver --json" passes the plain prove first and
    // still ends at the --json door.
    const Door* plain = nullptr;
    for (const Door& d : kDoors) {
        // The unnamed door is skipped so that an empty first argument does not match it; it is
        // chosen below instead.
        if (!*d.name || std::strcmp(d.name, cmd)) continue;
        if (!d.selector) {
            plain = &d;
            continue;
        }
        for (int i = 2; i < argc; ++i)
            if (!std::strcmp(argv[i], d.selector)) return &d;
    }
    if (plain) return plain;
    // With no command named, a program file or an option of the full-screen door leads there, as
    // in "kora --max-text 100 f.ver". An argument like --help is neither, and gives nullptr.
    if (isProgramFile(cmd) || findOption(door(""), cmd)) return &door("");
    return nullptr;
}

// Names must match in full: there are no abbreviations, and "--max-steps=5" is not found. An alias
// gives the same row as the main name, on which Args::find relies.
const Option* findOption(const Door& door, const char* name) {
    for (const Option& o : door.options)
        if (!std::strcmp(o.name, name) || (o.alias && !std::strcmp(o.alias, name))) return &o;
    return nullptr;
}

const Args::Given* Args::find(const char* name) const {
    // The name is turned into its row and rows are compared by address, so has("--jobs") finds
    // what was given as "-j". A name the door does not have gives nullptr, which equals no stored
    // row.
    const Option* o = door_ ? findOption(*door_, name) : nullptr;
    // Searching from the back makes the last one count when an option is repeated: "--timeout 100
    // --timeout 500" yields 500.
    for (auto g = given_.rbegin(); g != given_.rend(); ++g)
        if (g->option == o) return &*g;
    return nullptr;
}

bool Args::has(const char* name) const {
    return find(name) != nullptr;
}

// Meant for Arg::Number rows: valueFits has already checked the text, so strtol needs no checks
// here, but a switch is stored with a null value that strtol must not get. An option the door does
// not have yields 0.
long Args::number(const char* name) const {
    if (const Given* g = find(name)) return std::strtol(g->value, nullptr, 10);
    const Option* o = door_ ? findOption(*door_, name) : nullptr;
    return o ? o->defaultNumber : 0;
}

// An absent option gives 0 and not the default shown in the help, so the caller must ask has()
// first and supply that default.
double Args::fraction(const char* name) const {
    const Given* g = find(name);
    return g ? std::strtod(g->value, nullptr) : 0;
}

// The pointer goes into argv and is not a copy. A switch gives nullptr even when it was given;
// has() is the test for those.
const char* Args::text(const char* name) const {
    const Given* g = find(name);
    return g ? g->value : nullptr;
}

int parseArgs(const Door& door, int argc, char** argv, Args& args) {
    // The accessors look names up through door_, so it is set before anything can return. Options
    // and operands are appended and nothing is cleared, so `args` should be fresh.
    args.door_ = &door;
    std::string prefix = *door.name ? std::string(door.name) + ": " : std::string();
    // Help wins wherever it stands, whatever else is wrong.
    if (asksForHelp(door, argc, argv)) {
        // The help is asked for by name, so it covers all doors of that name, not just the one
        // selected.
        std::fputs(doorHelp(door.name).c_str(), stdout);
        return 0;
    }
    bool operandsOnly = false; // after "--"
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        // The selector has done its work in findDoor and may have no row, so it is passed over
        // before the lookup that would call it unknown. After "--" it is an operand like the rest.
        if (door.selector && !std::strcmp(a, door.selector) && !operandsOnly) continue;
        if (const Option* o = operandsOnly ? nullptr : findOption(door, a)) {
            const char* value = nullptr;
            if (o->arg != Arg::None) {
                // The next argument is taken as the value whatever it looks like, so in
                // "--max-steps --trace" the second word is refused as a number rather than read as
                // an option.
                value = ++i < argc ? argv[i] : nullptr;
                if (!valueFits(*o, value))
                    return usageError(door, prefix + a + " needs " + needs(*o));
            }
            args.given_.push_back({o, value});
        } else if (door.operands == Operands::None) {
            // This comes before the test for "--", so a door without operands refuses that too.
            return usageError(door, prefix + "unknown argument " + a);
        } else if (!std::strcmp(a, "--") && !operandsOnly) {
            // Whatever follows is an operand, however it is named.
            operandsOnly = true;
        } else if (!operandsOnly && optionLike(door, a) && !programName(a)) {
            // A name ending in .ver is a file: a student's "-x.ver" is no option.
            return usageError(door, prefix + "unknown option " + a);
        } else if (door.operands != Operands::Many && !args.operands.empty()) {
            // Applies to OneFile and MaybeFile alike; they differ only in the check after the
            // loop, where an empty list is an error for OneFile.
            return usageError(door, prefix + "one FILE only");
        } else {
            args.operands.push_back(a);
        }
    }
    if (door.operands == Operands::OneFile && args.operands.empty())
        return usageError(door, prefix + "FILE missing");
    // -1 cannot be mistaken for one of the exit statuses 0 and 3 returned above.
    return -1;
}

std::string usageLine(const Door& d) {
    std::string line = commandName(d);
    if (d.selector) line += std::string(" ") + d.selector;
    const auto& options = d.options;
    for (size_t i = 0; i < options.size(); ++i) {
        if (!options[i].listed) continue;
        // The options that stand with this one, as the rows after it say.
        std::string group = optionUsage(options[i]);
        // Collects one more bracket for every option nested inside: --trace followed by --rules
        // gives the group "--trace [--rules" and the closing "]]".
        std::string close = "]";
        // This loop moves the outer index on, so rows joined to this one do not get a group of
        // their own afterwards.
        while (i + 1 < options.size() && options[i + 1].beside != Beside::Apart) {
            const Option& next = options[++i];
            if (next.beside == Beside::Inside) {
                group += " [" + optionUsage(next);
                close += "]";
            } else {
                group += " | " + optionUsage(next);
            }
        }
        line += " [" + group + close;
    }
    if (*d.operandsUsage) line += std::string(" ") + d.operandsUsage;
    return line;
}

namespace {

// "usage: " and the door's line, wrapped under its first word after kora's
// name, or `lead` spaces and the line for the lines after the first.
std::string usageText(const Door& d, const char* lead) {
    std::string line = usageLine(d);
    // The command's name is split off so that it is never wrapped. The substr below needs the
    // usage to go on after the name, so a door must have a selector, a listed option or an
    // operandsUsage.
    std::string head = commandName(d) + " ";
    size_t indent = std::strlen(lead) + head.size();
    // For "usage: kora prove " the indent is 7 + 11 = 18. A much longer name would leave too
    // little room, so its further lines start right after "kora " instead.
    if (indent > 40) indent = std::strlen(lead) + 5;
    return lead + head + wrap(line.substr(head.size()), indent, indent) + "\n";
}

} // namespace

std::string doorHelp(const char* name) {
    std::string usage, body, statuses;
    for (const Door& d : kDoors) {
        if (std::strcmp(d.name, name)) continue;
        // The seven blanks are as wide as "usage: ", which aligns the lines of several doors with
        // one name.
        usage += usageText(d, usage.empty() ? "usage: " : "       ");
        // Passing nullptr turns the folding off: the help of one command shows each listed option
        // in full, even if the doors of that name share it.
        body += entry("  " + overviewLeft(d), d.summary) + optionLines(d, nullptr);
        if (statuses.empty()) statuses = d.statuses;
    }
    return usage + "\n" + body + "\nExit status:\n  " + wrap(statuses, 2, 2) + "\n";
}

std::string overviewHelp() {
    std::string out = "KORA, the Tarnby Program Verifier.\n\n";
    // Handed on from door to door in table order, this is what lets optionLines know which rows
    // the reader has already seen.
    std::vector<std::pair<const Option*, const Door*>> shown;
    for (const Door& d : kDoors)
        out += entry("  " + overviewLeft(d), d.summary) + optionLines(d, &shown);
    out += entry("  kora --help, kora CMD --help", "what kora, or its command CMD, takes");
    out += entry("  kora --version", "the version");
    return out + "\n" + statusLines() + "\nSee kora(1) for the details.\n";
}

std::string optionsList(const char* name) {
    std::string out;
    std::vector<std::string> seen;
    // Drops repeated lines but keeps the order of first appearance. prove is two doors with one
    // name, and both have "--max-steps N", yet each of these lines comes out once.
    auto once = [&](const std::string& line) {
        for (const std::string& s : seen)
            if (s == line) return;
        seen.push_back(line);
        out += line + "\n";
    };
    for (const Door& d : kDoors) {
        // nullptr asks for the command names, while "" is a real name, that of the full-screen
        // door.
        if (!name) {
            if (*d.name) once(d.name);
            continue;
        }
        if (std::strcmp(d.name, name)) continue;
        // The selector may have no row of its own, so it is added here for the completion to offer
        // it.
        if (d.selector) once(d.selector);
        for (const Option& o : d.options) {
            if (!o.listed) continue;
            std::string line = o.name;
            if (o.value) line += std::string(" ") + o.value;
            // The words follow the value's name, separated by blanks: "--format F text json junit
            // tap gradescope".
            if (o.arg == Arg::Choice) {
                std::string words = o.choices;
                for (char& c : words)
                    if (c == '|') c = ' ';
                line += " " + words;
            }
            once(line);
        }
    }
    return out;
}

// Looks at all arguments without telling option values or operands apart, and "-h" counts even for
// a door with longOptionsOnly.
bool asksForHelp(const Door&, int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
    return false;
}

// An empty detail leaves out the "kora: ..." line and prints just the usage. The 3 is the status
// the doors list for a usage error, so callers can return the result directly.
int usageError(const Door& d, const std::string& detail) {
    std::string text = detail.empty() ? std::string() : "kora: " + detail + "\n";
    text += usageText(d, "usage: ");
    text += "see " + commandName(d) + " --help\n";
    std::fputs(text.c_str(), stderr);
    return 3;
}

bool parseCount(const char* s, long& out) {
    if (!s || !*s || *s == '-' || *s == '+') return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    // Refuses overflow, trailing text and 0. `out` is written only on success, so the caller's
    // value survives a failure.
    if (errno || *end || v <= 0) return false;
    out = v;
    return true;
}

bool parseShard(const char* s, long& k, long& n) {
    const char* slash = s ? std::strchr(s, '/') : nullptr;
    // The split is at the first slash, so in "1/2/3" the right part is "2/3", which parseCount
    // refuses.
    if (!slash) return false;
    std::string left(s, slash);
    // parseCount makes both numbers at least 1, which leaves k <= n to check: "2/4" passes and
    // "5/4" does not. k may already be changed when the rest fails, so neither number should be
    // used after false.
    return parseCount(left.c_str(), k) && parseCount(slash + 1, n) && k <= n;
}

bool isProgramFile(const char* arg) {
    size_t n = std::strlen(arg);
    // More than four characters are needed, so a bare ".ver" is not taken for a program file.
    return n > 4 && strcasecmp(arg + n - 4, ".ver") == 0;
}

} // namespace kora::cli
