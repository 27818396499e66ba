// The command line as a whole, as scripts and autograders rely on it: the
// wording of its errors, a quiet stderr on success, the exit statuses that
// `kora --help` lists, and the manual page and completion keeping up with it.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "kora_run.h"

namespace {

using namespace e2e;

// Checks the conventions that hold across kora's commands by running the binary on fixtures and
// examples. The simpler tests compare exact error texts and statuses over a list of commands. The
// longest one parses the exit statuses out of kora --help, provokes them one by one and requires
// both sets to agree. The last takes command and option names from the same help text and looks
// for them in the manual page and the bash completion, so the help is the reference for both.
const std::string kFixtures = std::string(KORA_FIXTURES) + "/";
const std::string kPackaging = std::string(KORA_FIXTURES) + "/../../packaging/";

// These are built from kFixtures when the program starts, in the order of their definitions, so
// they must stay below it.
const std::string kProved = kFixtures + "run/proved.ver";
const std::string kRemains = kFixtures + "run/remains.ver";
const std::string kSyntaxError = kFixtures + "smt/syntax.ver";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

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
    std::string missing = testFile("missing.ver");
    for (const char* cmd : {"check", "check --json", "vcs", "prove", "prove --trace",
                            "prove --json", "explain", "run"}) {
        Outcome o = kora(std::string(cmd) + " " + missing);
        EXPECT_EQ(o.status, 3) << cmd;
        EXPECT_EQ(o.out, "") << cmd;
        EXPECT_EQ(o.err, "kora: " + missing + ": No such file or directory\n") << cmd;
    }
}

TEST(CommandLine, VcsGivesTheSyntaxErrorWhereCheckDoes) {
    // Stops here if check does not reject the fixture, since comparing the two error texts would
    // then mean nothing.
    Outcome check = kora("check " + kSyntaxError);
    ASSERT_EQ(check.status, 1);
    Outcome vcs = kora("vcs " + kSyntaxError);
    EXPECT_EQ(vcs.status, 2);
    EXPECT_EQ(vcs.out, "");
    EXPECT_EQ(vcs.err, check.err);
    // Equality alone would also hold for two empty or equally wrong texts, so the place and the
    // message are checked as well.
    EXPECT_TRUE(has(vcs.err, "syntax.ver:3:10: error: THEN expected")) << vcs.err;
}

TEST(CommandLine, ACommandThatSucceedsWritesNothingToStderr) {
    for (const char* cmd : {"check", "check --json", "vcs", "prove", "prove --trace",
                            "prove --json", "explain", "explain --time"}) {
        Outcome o = kora(std::string(cmd) + " " + kProved);
        EXPECT_EQ(o.status, 0) << cmd;
        EXPECT_EQ(o.err, "") << cmd;
    }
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
    size_t at = help.find("Exit status:\n");
    EXPECT_NE(at, std::string::npos) << help;
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value.
    // Without this return, npos + 12 would wrap round to 11 and the wrong part of the help would
    // be parsed.
    if (at == std::string::npos) return listed;
    // An entry is a newline, exactly two spaces and a name. A following line belongs to it only
    // when indented by five spaces or more; otherwise the match stops before the newline, which
    // the next entry needs for its own start.
    std::regex entry(R"(\n  (\w+) +((?:[^\n]|\n {5,})*))");
    // A description ends only at a comma followed by a number and a space, or at the end. So "0 a,
    // b, 1 c" yields 0 with "a, b" and 1 with "c".
    std::regex status(R"((\d+) (.*?)(?=, \d+ |$))");
    // The heading is 12 characters without its newline. The newline is kept because the entry
    // pattern has to begin with one.
    std::string rest = help.substr(at + 12);
    for (std::sregex_iterator e(rest.begin(), rest.end(), entry), end; e != end; ++e) {
        // Joins continuation lines into one, because the dot in the status pattern does not cross
        // a line break. The result needs a name of its own: the iterator below points into it.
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
    // One run of kora and what it should end with. A status may have several rows, such as check's
    // 3 for a missing file and for wrong usage, each tied to a different word of the help.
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
        {"lsp", "", 1, "input ended"},
        {"lsp", "--bogus", 3, "usage"},
    };
    // Not const, because the lookups below use operator[]. For a status the help leaves out, that
    // inserts an empty text, so it is the wording check that fails then, not the comparison of the
    // sets.
    auto listed = listedStatuses(kora("--help").out);
    // kora's 0 after Quit needs a real terminal: Interactive.OptionsProveAndQuitInARealTerminal.
    // lsp's 0 after shutdown and exit needs a client: LspSession.* in tests/lsp.
    std::set<std::pair<std::string, int>> observed = {{"kora", 0}, {"lsp", 0}};
    for (const Case& c : cases) {
        std::string args = std::string(c.command) == "kora" ? c.args : c.command + (" " + c.args);
        // The empty input keeps a bare kora from finding a terminal and gives lsp an immediate end
        // of input, which is its status 1.
        Outcome o = kora(args + " </dev/null");
        EXPECT_EQ(o.status, c.status) << args << "\n" << o.err;
        observed.insert({c.command, o.status});
        EXPECT_TRUE(has(listed[{c.command, c.status}], c.says))
            << c.command << " " << c.status << ": " << listed[{c.command, c.status}];
    }
    std::set<std::pair<std::string, int>> keys;
    for (const auto& [key, what] : listed)
        keys.insert(key);
    // A status that the help lists but no row provokes makes this fail, so a new entry in the help
    // needs a new row above or a place in the initial set.
    EXPECT_EQ(keys, observed);
}

// The commands and options that `kora --help` names.
std::set<std::string> helpWords(const std::string& help, const std::regex& word) {
    // The pattern must have a capture group, since group 1 is what gets collected. The set drops
    // repeats and holds copies, so it may outlive the temporary pattern a caller passes.
    std::set<std::string> words;
    for (std::sregex_iterator w(help.begin(), help.end(), word), end; w != end; ++w)
        words.insert((*w)[1]);
    return words;
}

TEST(CommandLine, TheManualPageAndTheCompletionNameEveryCommandAndOption) {
    std::string help = kora("--help").out;
    std::string man = slurp(kPackaging + "kora.1");
    std::string completion = slurp(kPackaging + "kora.bash-completion");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(completion.empty());
    std::set<std::string> commands = helpWords(help, std::regex(R"(\n  kora ([a-z]+))"));
    // Guards the loop below, which would pass without checking anything if the pattern stopped
    // matching the help.
    EXPECT_GE(commands.size(), 4u) << help;
    for (const std::string& c : commands) {
        EXPECT_TRUE(has(man, ".SS \"kora " + c)) << c;
        // The word boundaries keep a command from being found inside a longer word, and the class
        // without quotes keeps the search within the commands string.
        EXPECT_TRUE(std::regex_search(completion, std::regex("commands=\"[^\"]*\\b" + c + "\\b")))
            << c;
    }
    // For the manual page --max-steps becomes \-\-max\-steps. In the completion a quote or a space
    // must follow the name, so a longer option that starts the same way does not count.
    for (const std::string& o : helpWords(help, std::regex(R"((--[a-z][a-z-]*))"))) {
        // The page writes each hyphen as \- so that it prints as a hyphen.
        EXPECT_TRUE(has(man, std::regex_replace(o, std::regex("-"), "\\-"))) << o;
        EXPECT_TRUE(std::regex_search(completion, std::regex(o + "[\" ]"))) << o;
    }
}

} // namespace
