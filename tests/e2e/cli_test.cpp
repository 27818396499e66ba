// The command line as a whole, as scripts and autograders rely on it: the
// wording of its errors, a quiet stderr on success, the exit statuses that
// `kora --help` lists, and the manual page and completion keeping up with it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kora_run.h"

namespace {

using namespace e2e;

const std::string kFixtures = std::string(KORA_FIXTURES) + "/";
// Found relative to the fixtures, so the tests read the manual page and completion of the source
// tree, not installed ones.
const std::string kPackaging = std::string(KORA_FIXTURES) + "/../../packaging/";

const std::string kProved = kFixtures + "run/proved.ver";
const std::string kRemains = kFixtures + "run/remains.ver";
const std::string kSyntaxError = kFixtures + "smt/syntax.ver";

// The failure messages print the whole text next to this call, since a bare false would not show
// what was searched.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// "Check" with a capital is refused, so command names are matched by case, and the message quotes
// only the first word, not the file after it. Output has to stay empty, so that a script reading
// it gets nothing from a failed call.
TEST(CommandLine, AnUnknownCommandOrOptionIsOneLinePointingToTheHelp) {
    const std::pair<const char*, const char*> cases[] = {
        {"foo", "kora: 'foo' is not a command (see kora --help)\n"},
        {"Check x.ver", "kora: 'Check' is not a command (see kora --help)\n"},
        {"--frobnicate", "kora: unknown option '--frobnicate' (see kora --help)\n"},
    };
    for (const auto& [args, err] : cases) {
        Outcome o = kora(args);
        EXPECT_EQ(o.status, 3) << args;
        EXPECT_EQ(o.out, "") << args;
        EXPECT_EQ(o.err, err) << args;
    }
}

TEST(CommandLine, EveryCommandReportsAMissingFileInOneWording) {
    // The test depends on no file existing at this path, as the message must carry the system's
    // words for that error.
    std::string missing = testFile("missing.ver");
    // The forms with --json are listed as well: they too report a missing file on stderr as plain
    // text and leave stdout empty.
    for (const char* cmd : {"check", "check --json", "vcs", "prove", "prove --trace",
                            "prove --json", "explain", "run"}) {
        Outcome o = kora(std::string(cmd) + " " + missing);
        EXPECT_EQ(o.status, 3) << cmd;
        EXPECT_EQ(o.out, "") << cmd;
        EXPECT_EQ(o.err, "kora: " + missing + ": No such file or directory\n") << cmd;
    }
}

TEST(CommandLine, VcsGivesTheSyntaxErrorWhereCheckDoes) {
    Outcome check = kora("check " + kSyntaxError);
    // The rest compares vcs with this output, so there is no use going on if check did not report
    // a syntax error. The two commands differ in status, 1 against 2, but not in the message.
    ASSERT_EQ(check.status, 1);
    Outcome vcs = kora("vcs " + kSyntaxError);
    EXPECT_EQ(vcs.status, 2);
    EXPECT_EQ(vcs.out, "");
    EXPECT_EQ(vcs.err, check.err);
    EXPECT_TRUE(has(vcs.err, "syntax.ver:3:10: error: THEN expected")) << vcs.err;
}

TEST(CommandLine, ACommandThatSucceedsWritesNothingToStderr) {
    for (const char* cmd : {"check", "check --json", "vcs", "prove", "prove --trace",
                            "prove --json", "explain", "explain --time"}) {
        Outcome o = kora(std::string(cmd) + " " + kProved);
        EXPECT_EQ(o.status, 0) << cmd;
        EXPECT_EQ(o.err, "") << cmd;
    }
    // Kept out of the loop because run is given a value for n along with its file.
    Outcome run = kora("run " + kFixtures + "../../examples/sum.ver n=4");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const char* args : {"--help", "-h", "--version"}) {
        Outcome o = kora(args);
        EXPECT_EQ(o.status, 0) << args;
        EXPECT_EQ(o.err, "") << args;
    }
}

// The help's "Exit status:" section as (command, status) -> what it says: each
// entry is "NAME  0 what, 1 what, ..." and may go on over indented lines.
std::map<std::pair<std::string, int>, std::string> listedStatuses(const std::string& help) {
    std::map<std::pair<std::string, int>, std::string> listed;
    // A help without the section fails here and gives an empty map, so the caller's comparison
    // fails as well instead of reading past the end.
    size_t at = help.find("Exit status:\n");
    EXPECT_NE(at, std::string::npos) << help;
    if (at == std::string::npos) return listed;
    // An entry begins after exactly two blanks. A newline belongs to it only when at least five
    // blanks follow, which is how a wrapped line is told from the next entry.
    std::regex entry(R"(\n  (\w+) +((?:[^\n]|\n {5,})*))");
    // The text runs lazily up to a comma followed by a number, or to the end, so a comma inside a
    // description does not cut it. "0 valid, 1 syntax error" gives 0 with "valid" and 1 with
    // "syntax error".
    std::regex status(R"((\d+) (.*?)(?=, \d+ |$))");
    // The heading with its newline is 13 characters. Skipping 12 keeps the newline, which the
    // pattern for the first entry needs.
    std::string rest = help.substr(at + 12);
    for (std::sregex_iterator e(rest.begin(), rest.end(), entry), end; e != end; ++e) {
        // Runs of white space become one blank because the dot in the status pattern does not
        // match a newline. Without this a description wrapped over two lines would be lost or cut.
        std::string text = std::regex_replace((*e)[2].str(), std::regex(R"(\s+)"), " ");
        for (std::sregex_iterator s(text.begin(), text.end(), status); s != end; ++s)
            listed[{(*e)[1], std::stoi((*s)[1])}] = (*s)[2];
    }
    return listed;
}

TEST(CommandLine, EveryExitStatusTheHelpListsIsTheOneObserved) {
    const std::string smt = kFixtures + "smt/";
    const std::string examples = kFixtures + "../../examples/";
    const std::string missing = testFile("missing.ver");
    // The status is checked twice, against the program and against the help, whose words for it
    // must contain says.
    struct Case {
        const char* command;
        std::string args;
        int status;
        const char* says; // in the help's words for that status
    } cases[] = {
        {"kora", "", 3, "not a terminal"}, // standard input is not one here
        {"check", kProved, 0, "valid"},
        {"check", kSyntaxError, 1, "syntax error"},
        {"check", missing, 3, "file"},
        {"check", "--fast " + kProved, 3, "usage"},
        {"vcs", kProved, 0, "printed"},
        {"vcs", kSyntaxError, 2, "syntax error"},
        {"vcs", kFixtures + "frontend/empty.ver", 2, "rejected"},
        {"vcs", missing, 3, "file"},
        {"prove", kProved, 0, "all proved"},
        {"prove", kRemains, 1, "remain"},
        {"prove", kSyntaxError, 2, "rejected"},
        {"prove", "--max-steps 0 " + kProved, 3, "usage"},
        {"explain", smt + "valid.ver", 0, "valid"},
        {"explain", smt + "false.ver", 1, "false"},
        {"explain", smt + "overflow.ver", 1, "overflow"},
        {"explain", kFixtures + "cli/mixed_kinds.ver", 4, "unknown"},
        {"explain", kSyntaxError, 2, "rejected"},
        {"explain", missing, 3, "file"},
        {"run", examples + "sum.ver n=4", 0, "held"},
        {"run", examples + "maxbug.ver x=1 y=3", 1, "failed"},
        {"run", examples + "sum.ver n=-1", 4, "precondition"},
        {"run", kSyntaxError, 2, "rejected"},
        {"run", examples + "sum.ver n=40000", 3, "usage"},
        {"grade", examples + "max.ver " + examples + "max.ver", 0, "verified"},
        {"grade", examples + "max.ver " + examples + "maxbug.ver", 1, "some not"},
        {"grade", kSyntaxError + " " + examples + "max.ver", 2, "exercise rejected"},
        {"grade", kProved, 3, "usage"},
        {"course", "--check " + kFixtures + "course/broken", 1, "some do not"},
        {"course", "--check " + kFixtures + "course/small", 0, "every exercise holds"},
        {"course", "--check " + missing, 3, "file"},
        {"lsp", "", 1, "input ended"},
        {"lsp", "--bogus", 3, "usage"},
    };
    // Parsed once, from the general help, where each entry begins with a command's name; the help
    // of a single command lists its statuses without one.
    auto listed = listedStatuses(kora("--help").out);
    // kora's 0 after Quit needs a real terminal: Interactive.OptionsProveAndQuitInARealTerminal.
    // lsp's 0 after shutdown and exit needs a client: LspSession.* in tests/lsp.
    std::set<std::pair<std::string, int>> observed = {{"kora", 0}, {"lsp", 0}};
    for (const Case& c : cases) {
        // "kora" stands for the program without a command, so its name is not passed as an
        // argument.
        std::string args = std::string(c.command) == "kora" ? c.args : c.command + (" " + c.args);
        // The empty input means that no terminal is found and that lsp sees its input end at once
        // instead of waiting.
        Outcome o = kora(args + " </dev/null");
        EXPECT_EQ(o.status, c.status) << args << "\n" << o.err;
        // Records the status that was seen, not the one expected, so a wrong one also upsets the
        // final comparison.
        observed.insert({c.command, o.status});
        // For a pair the help does not list, operator[] supplies an empty text. No row's words can
        // be found in that, so this is the check that reports the gap.
        EXPECT_TRUE(has(listed[{c.command, c.status}], c.says))
            << c.command << " " << c.status << ": " << listed[{c.command, c.status}];
    }
    // The sets must be equal, so a status listed in the help without a row above fails too. Adding
    // one to the help calls for a row, or for an entry in observed if it can't be produced here.
    std::set<std::pair<std::string, int>> keys;
    for (const auto& [key, what] : listed)
        keys.insert(key);
    EXPECT_EQ(keys, observed);
}

// The commands and options that `kora --help` names.
std::set<std::string> helpWords(const std::string& help, const std::regex& word) {
    std::set<std::string> words;
    // Takes the first capture group of each match, so a pattern handed in needs at least one. The
    // set drops repeats, as an option may be named under several commands.
    for (std::sregex_iterator w(help.begin(), help.end(), word), end; w != end; ++w)
        words.insert((*w)[1]);
    return words;
}

TEST(CommandLine, TheManualPageNamesEveryCommandAndOption) {
    std::string help = kora("--help").out;
    std::string man = slurp(kPackaging + "kora.1");
    ASSERT_FALSE(man.empty());
    // The two blanks before kora and the letters after it limit this to command lines; "kora
    // --help" does not match, as a hyphen is no letter.
    std::set<std::string> commands = helpWords(help, std::regex(R"(\n  kora ([a-z]+))"));
    // Guards the loops below: if the layout changed and the pattern found nothing, they would pass
    // without checking anything.
    EXPECT_GE(commands.size(), 4u) << help;
    for (const std::string& c : commands)
        EXPECT_TRUE(has(man, ".SS \"kora " + c)) << c;
    // The page writes each hyphen as \- so that it prints as a hyphen.
    for (const std::string& o : helpWords(help, std::regex(R"((--[a-z][a-z-]*))")))
        EXPECT_TRUE(has(man, std::regex_replace(o, std::regex("-"), "\\-"))) << o;
}

// The commands `kora --help` names, each with `kora CMD --help`.
std::set<std::string> commandNames() {
    return helpWords(kora("--help").out, std::regex(R"(\n  kora ([a-z]+))"));
}

// The usages at the head of `kora CMD --help`, one per door, the wrapped lines
// joined.
std::vector<std::string> usages(const std::string& help) {
    std::vector<std::string> found;
    std::istringstream in(help);
    // Reading stops at the first blank line, so the descriptions that follow the usages are not
    // taken in.
    for (std::string line; std::getline(in, line) && !line.empty();) {
        // "usage: " and the blanks before a further "kora" are both seven characters wide, so each
        // usage begins at "kora" after the cut. The test for a further door has to come before the
        // last branch, which would otherwise join that door to the one before it as a wrapped
        // line.
        if (line.rfind("usage: ", 0) == 0)
            found.push_back(line.substr(7));
        else if (line.rfind("       kora", 0) == 0)
            found.push_back(line.substr(7));
        else if (!found.empty())
            found.back() += " " + line.substr(line.find_first_not_of(' '));
    }
    return found;
}

// Every door's usage: each command's and the full-screen program's.
std::vector<std::string> everyUsage() {
    // A file name before --help leads to the full-screen program's own help; --help alone prints
    // the general one.
    std::vector<std::string> all = usages(kora("x.ver --help").out);
    for (const std::string& c : commandNames())
        for (const std::string& u : usages(kora(c + " --help").out))
            all.push_back(u);
    return all;
}

TEST(CommandLine, EveryCommandTakesHelp) {
    std::set<std::string> commands = commandNames();
    // The names are written out here because the other tests take them from the help. A command
    // that disappeared from the help would drop out of their loops unnoticed.
    EXPECT_EQ(commands, (std::set<std::string>{"check", "vcs", "prove", "explain", "run", "grade",
                                               "course", "lsp"}));
    for (const std::string& c : commands) {
        // In the third form the help wins over an operand that comes first, and x.ver need not
        // exist.
        for (const std::string& args : {c + " --help", c + " -h", c + " x.ver --help"}) {
            Outcome o = kora(args + " </dev/null");
            EXPECT_EQ(o.status, 0) << args;
            EXPECT_EQ(o.err, "") << args;
            // rfind with position 0 can only match at the start, so this tests a prefix without
            // searching the rest.
            EXPECT_EQ(o.out.rfind("usage: kora " + c + " ", 0), 0u) << o.out;
            EXPECT_TRUE(has(o.out, "\nExit status:\n  0 ")) << o.out;
            for (const std::string& u : usages(o.out))
                EXPECT_EQ(u.rfind("kora " + c + " ", 0), 0u) << u;
        }
    }
    // Commands with two doors show both usages, while the program without a command has the single
    // one below.
    EXPECT_EQ(usages(kora("prove --help").out).size(), 2u);
    EXPECT_EQ(usages(kora("grade --help").out).size(), 2u);
    Outcome interactive = kora("x.ver --help");
    EXPECT_EQ(interactive.status, 0);
    EXPECT_EQ(usages(interactive.out), std::vector<std::string>{"kora [--max-text N] [FILE.ver]"});
}

TEST(CommandLine, AUsageErrorShowsThatCommandsUsageAndWhereToReadMore) {
    struct Case {
        std::string args;
        std::string detail;
        std::string usage; // its first line
        std::string command;
    };
    // The first two rows pick a door by its selector, --json or --merge, before the error occurs,
    // so that door's usage must be shown and not the command's first. An empty command in the last
    // row stands for the full-screen program.
    std::vector<Case> cases = {
        {"prove --json --bogus x.ver", "prove: unknown option --bogus", "kora prove --json ",
         "prove"},
        {"grade --merge a.json --bogus", "grade: unknown option --bogus", "kora grade --merge ",
         "grade"},
        {"prove a.ver b.ver", "prove: one FILE only", "kora prove ", "prove"},
        {"vcs", "vcs: FILE missing", "kora vcs ", "vcs"},
        {"check --json", "check: FILE missing", "kora check ", "check"},
        {"explain --timeout 0 x.ver", "explain: --timeout needs milliseconds, 1 to 3600000",
         "kora explain ", "explain"},
        {"grade --format xml e.ver s.ver",
         "grade: --format needs text, json, junit, tap or gradescope", "kora grade ", "grade"},
        {"--max-text x", "--max-text needs a whole number", "kora [--max-text N] [FILE.ver]", ""},
    };
    // Adds one bad option for each command the help names, so a new command is covered without a
    // row. The message of lsp says argument where the others say option.
    for (const std::string& c : commandNames())
        cases.push_back(
            {c + " --bogus x.ver",
             c + (c == "lsp" ? ": unknown argument --bogus" : ": unknown option --bogus"),
             "kora " + c + " ", c});
    std::set<std::string> commands = commandNames();
    for (const Case& c : cases) {
        Outcome o = kora(c.args + " </dev/null");
        EXPECT_EQ(o.status, 3) << c.args;
        EXPECT_EQ(o.out, "") << c.args;
        // The closing line names the help to read: "kora prove --help" for a command, "kora
        // --help" for the full-screen program.
        std::string see = c.command.empty() ? "kora" : "kora " + c.command;
        // Ties the message and the usage together in this order, from the first character of
        // stderr, so nothing may be printed before them.
        EXPECT_EQ(o.err.rfind("kora: " + c.detail + "\nusage: " + c.usage, 0), 0u) << o.err;
        std::string last = "\nsee " + see + " --help\n";
        // The length is compared first, since the subtraction would wrap round if the output were
        // shorter than its expected last line.
        EXPECT_TRUE(o.err.size() > last.size() &&
                    o.err.compare(o.err.size() - last.size(), last.size(), last) == 0)
            << o.err;
        // The one usage of that door, not the others'.
        EXPECT_EQ(usages(o.err.substr(o.err.find('\n') + 1)).size(), 1u) << o.err;
        // The trailing blank keeps this to a whole command name. Where the row has no command,
        // every command's name is looked for, and none may appear.
        for (const std::string& other : commands) {
            if (other != c.command) {
                EXPECT_FALSE(has(o.err, "kora " + other + " ")) << o.err;
            }
        }
    }
}

// The SYNOPSIS of the manual page as it prints, one entry per .br: the words
// of .B and .I apart, those of .RB, .IR and their kind joined.
std::vector<std::string> synopsis(const std::string& man) {
    size_t from = man.find(".SH SYNOPSIS\n");
    // The section ends at the next heading. If there is none, the length computed from npos
    // reaches past the page and substr stops at its end.
    size_t to = man.find("\n.SH ", from + 1);
    EXPECT_NE(from, std::string::npos);
    // The heading and its newline are 13 characters, cut off here so that the first line read
    // belongs to the first entry.
    std::istringstream in(man.substr(from + 13, to - from - 13));
    // Begins with one empty entry, so back() is valid before any .br has been seen.
    std::vector<std::string> lines(1);
    for (std::string line; std::getline(in, line);) {
        if (line == ".br") {
            lines.emplace_back();
            continue;
        }
        std::string text = line;
        if (line[0] == '.') {
            // A macro may stand alone on its line. Then space is npos, the name runs to the end of
            // the line and there are no words to read.
            size_t space = line.find(' ');
            std::string macro = line.substr(1, space - 1);
            // .B and .I set their words with blanks between them, while macros of two letters
            // alternate fonts without any. So ".B kora prove" gives "kora prove" and ".RB [ --json
            // ]" gives "[--json]".
            bool apart = macro == "B" || macro == "I";
            std::vector<std::string> words;
            // A quoted argument is one word, blanks included, and its quotes are dropped. The
            // first group matches only for those, and so decides which group to read.
            std::regex word(R"x("([^"]*)"|(\S+))x");
            std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            for (std::sregex_iterator w(rest.begin(), rest.end(), word), end; w != end; ++w)
                words.push_back((*w)[1].matched ? (*w)[1].str() : (*w)[2].str());
            text.clear();
            for (size_t i = 0; i < words.size(); ++i)
                text += (i && apart ? " " : "") + words[i];
        }
        // Lines of source within an entry are joined by one blank, as the formatter does when it
        // fills a line.
        lines.back() += (lines.back().empty() ? "" : " ") + text;
    }
    for (std::string& l : lines)
        l = std::regex_replace(l, std::regex(R"(\\-)"), "-");
    return lines;
}

TEST(CommandLine, TheManualPagesSynopsisIsTheUsageOfEveryDoor) {
    // The two lines added next belong to no door, so no command's help gives them as a usage.
    std::vector<std::string> expected = everyUsage();
    expected.push_back("kora CMD --help");
    expected.push_back("kora --help | --version");
    std::vector<std::string> page = synopsis(slurp(kPackaging + "kora.1"));
    // As multisets the order does not matter, but a line given twice on the page, or two doors
    // with one usage, still count separately.
    EXPECT_EQ(std::multiset<std::string>(page.begin(), page.end()),
              std::multiset<std::string>(expected.begin(), expected.end()));
}

// What bash's completion offers for `kora WORDS`, the cursor in the last word
// (WORDS as bash writes them: '' for an empty one).
std::set<std::string> completions(const std::string& words) {
    // Sets up what bash would before calling a completion function: the words, with the program
    // first, and the index of the last one. For '' that makes two words and index 1. Then _kora
    // fills COMPREPLY, which is printed one reply to a line.
    std::string script = writeFile("complete.sh", "source '" + kPackaging +
                                                      "kora.bash-completion'\n"
                                                      "COMP_WORDS=('" KORA_BINARY "' " +
                                                      words +
                                                      ")\n"
                                                      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                                      "_kora\n"
                                                      "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    std::set<std::string> offered;
    // With no replies printf still prints one empty line, which the loop drops, so the result is
    // an empty set. If the shell can't be started the set is empty as well.
    if (FILE* p = ::popen(("bash '" + script + "'").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p))
            if (std::string word = std::string(line).substr(0, std::strlen(line) - 1);
                !word.empty())
                offered.insert(word);
        ::pclose(p);
    }
    return offered;
}

TEST(CommandLine, TheCompletionOffersEachCommandsOwnOptionsAndTheirValues) {
    // The script needs bash itself, so a machine without it skips the test instead of failing.
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
    std::set<std::string> commands = commandNames();
    std::set<std::string> first = completions("''");
    for (const std::string& c : commands)
        EXPECT_TRUE(first.count(c)) << c;
    // Before any command, the options offered are the general ones and those of the full-screen
    // program.
    EXPECT_EQ(completions("--"), (std::set<std::string>{"--help", "--version", "--max-text"}));
    // An option counts only at the start, after a blank or after a bracket, so the hyphen inside
    // --max-text does not begin another one.
    std::regex option(R"((?:^| |\[)(--?[a-z][a-z-]*))");
    // A value shows in the usage as a capital after the option, as in "[--max-steps N]". "[--trace
    // [--rules]]" has a bracket there, so --trace is not taken to need one.
    std::regex withValue(R"(\[(--?[a-z][a-z-]*) [A-Z])");
    for (const std::string& c : commands) {
        // --help is put in by hand because the usages do not show it. The rest is gathered over
        // all doors of the command, as the completion offers them together.
        std::set<std::string> expected = {"--help"}, valued;
        for (const std::string& u : usages(kora(c + " --help").out)) {
            for (const std::string& o : helpWords(u, option))
                expected.insert(o);
            for (const std::string& o : helpWords(u, withValue))
                valued.insert(o);
        }
        std::set<std::string> offered = completions(c + " -");
        // Equality works both ways: an option missing from the completion fails, and so does one
        // it still offers after the usage has dropped it.
        EXPECT_EQ(offered, expected) << c;
        // After an option that takes a value: no option, at most its words.
        for (const std::string& o : valued)
            for (const std::string& w : completions(c + " " + o + " ''"))
                EXPECT_NE(w[0], '-') << c << " " << o << ": " << w;
    }
    EXPECT_EQ(completions("grade --format ''"),
              (std::set<std::string>{"text", "json", "junit", "tap", "gradescope"}));
    // The letters typed so far narrow the choice, so u leaves one word.
    EXPECT_EQ(completions("explain --arithmetic u"), (std::set<std::string>{"unbounded"}));
    // A number has no fixed words to offer, and options must not be offered in its place.
    EXPECT_EQ(completions("prove --max-steps ''"), std::set<std::string>{});
}

} // namespace
