/*
 * Starts the program and picks the door that the command line asks for. Commands that may need the
 * solver's plugin are sorted out first and get the whole argument list; the others are matched by
 * name and get what follows the command. The number parsers and the usage message serve the
 * command functions too, so that a bad option reads the same in each. The door's return value
 * becomes the exit status, and running out of memory anywhere below main ends with a message and
 * status 3.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "cli/commands.h"
#include "cli/plugin_doors.h"
#include "terms/bigstack.h"

namespace kora::cli {

namespace {

// usageError prints this on stderr after the reason. A new command or option has to be added by
// hand here, in kHelp and in the code that reads it.
const char kUsage[] =
    "usage: kora [FILE.ver | check [--json] FILE | vcs [--max-conditions N] FILE |\n"
    "             prove [--trace [--rules]] [--max-steps N] [--max-conditions N] FILE |\n"
    "             prove --json [--max-steps N] [--timeout MS] FILE |\n"
    "             explain [--max-steps N] [--timeout MS] [--time] [--json | --diagnostics]\n"
    "                     FILE |\n"
    "             run FILE [NAME=VALUE ...] [NAME[I]=VALUE ...] [--max-steps N] |\n"
    "             grade EXERCISE SUBMISSION... [options] | grade --merge RESULT.json... |\n"
    "             lsp [--prove-after MS] [--max-steps N] [--timeout MS] |\n"
    "             --help | --version]\n";

// Printed on stdout, since --help is a request and not an error. The defaults and exit statuses
// are plain text, not taken from the code: the 100000 steps, for example, are set separately in
// cmdProve and cmdRun and must be changed in each place.
const char kHelp[] =
    "KORA, the Tarnby Program Verifier.\n"
    "\n"
    "  kora                      the full-screen program (menus, editor, Prove)\n"
    "  kora FILE.ver             the full-screen program on FILE.ver, in its directory\n"
    "  kora --max-text N [FILE.ver]\n"
    "                            the same, Prove cutting a formula after N characters\n"
    "  kora check FILE           syntax check; FILE:LINE:COLUMN: error: MESSAGE on stderr\n"
    "  kora check --json FILE    syntax check; one JSON line with the raw results\n"
    "  kora vcs FILE             print the verification conditions\n"
    "  kora prove FILE           prove every condition; the report on stdout\n"
    "      --trace               show every rewrite step\n"
    "      --rules               (with --trace) name the rule of every step\n"
    "      --max-steps N         stop one condition after N steps (default 100000)\n"
    "      --max-conditions N    (also for vcs) refuse a program with more than N\n"
    "                            conditions (default 100000)\n"
    "      --max-text N          (also for vcs) cut a formula's text after N characters\n"
    "                            (default 20000, 0 never)\n"
    "      --json                the report as one JSON document, with a second opinion\n"
    "  kora explain FILE         each condition with the rules' verdict and a checked\n"
    "                            second opinion (counterexamples when it is false)\n"
    "      --timeout MS          time limit of one solver query (default 2000)\n"
    "      --time                also show how long each second opinion and the search\n"
    "                            for failing runs took\n"
    "      --json                the same as one JSON document (as prove --json)\n"
    "      --diagnostics         one FILE:LINE:COL line per condition not proved\n"
    "  kora run FILE [x=3 a[1]=5 ...]\n"
    "                            run the program from these initial values (others 0),\n"
    "                            checking every annotation where control reaches it\n"
    "      --max-steps N         stop after N statements (default 100000)\n"
    "  kora grade EXERCISE SUBMISSION...\n"
    "                            grade each submission (a file, or every .ver file\n"
    "                            in a directory) against the exercise's fixed parts\n"
    "      --format F            text, json, junit, tap or gradescope (default text)\n"
    "      -j N                  N submissions at a time (default: one per core)\n"
    "      --max-steps N         the prover's budget per condition (default 100000)\n"
    "      --timeout MS          wall-clock limit of one submission (default 60000)\n"
    "      --solver-timeout MS   time limit of one solver query (default 2000)\n"
    "      --memory MB           memory limit of one submission (default 4096)\n"
    "      --no-opinion          the rules only, no second opinion\n"
    "      --beyond-rules-credit X, --partial-credit X\n"
    "                            scores, 0 to 1 (defaults 0.8 and 0.5)\n"
    "      --shard K/N           grade the K-th of N shares of the submissions\n"
    "  kora grade --merge RESULT.json... [--format F]\n"
    "                            several shards' JSON results as one\n"
    "  kora lsp                  the language server on stdin and stdout, for editors\n"
    "      --prove-after MS      prove this long after the last change (default 3000,\n"
    "                            0 only on open and save)\n"
    "      --max-steps N, --timeout MS\n"
    "                            as for explain\n"
    "\n"
    "Exit status:\n"
    "  kora     0 after Quit, 3 not a terminal or a file error\n"
    "  check    0 valid, 1 syntax error, 3 file or usage error\n"
    "  vcs      0 conditions printed, 2 rejected (syntax error, not parsable, no\n"
    "           conditions), 3 file or usage error\n"
    "  prove    0 all proved, 1 some remain, 2 rejected, 3 file or usage error\n"
    "  explain  0 all valid, 1 some false or overflow, 4 none false but some unknown,\n"
    "           2 rejected, 3 file or usage error\n"
    "  run      0 every annotation held, 1 one failed, 4 the precondition is false,\n"
    "           2 rejected or cannot run, 3 file or usage error\n"
    "  grade    0 every submission verified, 1 some not, 2 the exercise rejected,\n"
    "           3 file or usage error\n"
    "  lsp      0 after shutdown and exit, 1 the input ended first, 3 usage error\n"
    "\n"
    "See kora(1) for the details.\n";

} // namespace

bool parseCount(const char* s, long& out) {
    // strtol would accept a sign, so "+5" is refused here, before the conversion.
    if (!s || !*s || *s == '-' || *s == '+') return false;
    // strtol sets errno when the number does not fit but does not clear it on success, so an older
    // error would otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    // Refuses an overflow, trailing text ("12x") and 0. out is not written in that case, so the
    // caller's default survives a failed parse.
    if (errno || *end || v <= 0) return false;
    out = v;
    return true;
}

bool parseTextLimit(const char* s, size_t& out) {
    long n = 0;
    // parseCount refuses 0, which is a valid limit here and means no cut, so it is recognised by
    // its text first. "00" is not that text and is refused below.
    if (s && !std::strcmp(s, "0")) {
        out = 0;
        return true;
    }
    if (!parseCount(s, n)) return false;
    out = static_cast<size_t>(n);
    return true;
}

bool isProgramFile(const char* arg) {
    size_t n = std::strlen(arg);
    // The length test keeps the pointer from going before the start of a short argument and
    // refuses a bare ".ver", which has no name. For "a.VER", n is 5 and the comparison starts at
    // index 1.
    return n > 4 && strcasecmp(arg + n - 4, ".ver") == 0;
}

// Returns the status so that a caller can write return usageError(...). A null or empty detail
// prints the usage lines alone.
int usageError(const char* detail) {
    if (detail && *detail) std::fprintf(stderr, "kora: %s\n", detail);
    std::fputs(kUsage, stderr);
    return 3;
}

bool isPluginDoor(int argc, char** argv) {
    // Without arguments the full-screen program is meant. The test also guards the use of argv[1]
    // below and in dispatch.
    if (argc < 2) return true;
    const char* cmd = argv[1];
    // prove needs the plugin for its JSON report but not for the plain one, so --json is looked
    // for anywhere after the command. A plain prove falls through to the last test, which is false
    // for it.
    if (!std::strcmp(cmd, "prove"))
        for (int i = 2; i < argc; ++i)
            if (!std::strcmp(argv[i], "--json")) return true;
    // A program file counts only as the sole argument. With --max-text, argc is 3 for "kora
    // --max-text 500" and 4 when a file follows, which is then argv[3]. The number itself is not
    // checked here; other shapes are left to dispatch, which reports an unknown option or command.
    return !std::strcmp(cmd, "explain") || !std::strcmp(cmd, "grade") || !std::strcmp(cmd, "lsp") ||
           (argc == 2 && isProgramFile(cmd)) ||
           (!std::strcmp(cmd, "--max-text") &&
            (argc == 3 || (argc == 4 && isProgramFile(argv[3]))));
}

} // namespace kora::cli

namespace {

int dispatch(int argc, char** argv) {
    using namespace kora::cli;
    // Passes the arguments whole, program name included, because pluginDoor may hand them
    // unchanged to another executable. Must come before argv[1] is read, since it takes the case
    // without arguments.
    if (isPluginDoor(argc, argv)) return pluginDoor(argc, argv);
    const char* cmd = argv[1];
    if (!std::strcmp(cmd, "--help") || !std::strcmp(cmd, "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (!std::strcmp(cmd, "--version")) {
        std::printf("kora %s\n", KORA_VERSION);
        return 0;
    }
    // These doors walk deep terms on the main thread, its stack let grow as
    // far as a large stack's: starting a thread costs more than proving a
    // short program. They start no other program.
    bool walks = !std::strcmp(cmd, "vcs") || !std::strcmp(cmd, "prove") || !std::strcmp(cmd, "run");
    if (walks) kora::growMainStack();
    // The command functions count from the first argument after the command: "kora run p.ver x=3"
    // has argc 4, and cmdRun gets 2 arguments beginning with p.ver.
    if (!std::strcmp(cmd, "check")) return cmdCheck(argc - 2, argv + 2);
    if (!std::strcmp(cmd, "vcs")) return cmdVcs(argc - 2, argv + 2);
    // prove with --json does not get this far; isPluginDoor has claimed it.
    if (!std::strcmp(cmd, "prove")) return cmdProve(argc - 2, argv + 2);
    if (!std::strcmp(cmd, "run")) return cmdRun(argc - 2, argv + 2);
    // Neither a command nor an option: one line that points to the help.
    if (cmd[0] == '-')
        std::fprintf(stderr, "kora: unknown option '%s' (see kora --help)\n", cmd);
    else
        std::fprintf(stderr, "kora: '%s' is not a command (see kora --help)\n", cmd);
    return 3;
}

} // namespace

// A text can still ask for more memory than there is (a formula of the second
// opinion, a search of the solver): the doors end with a message and the
// terminal restored rather than abort.
int main(int argc, char** argv) {
    try {
        return dispatch(argc, argv);
    } catch (const std::bad_alloc&) {
        // A fixed text written with fputs, so that reporting the shortage does not mean building a
        // string in memory that has just run out.
        std::fputs("kora: out of memory\n", stderr);
        return 3;
    }
}
