#include <cstdio>
#include <cstring>
#include <new>

#include "cli/commands.h"
#include "cli/doors.h"
#include "cli/plugin_doors.h"
#include "terms/bigstack.h"

namespace {

int dispatch(int argc, char** argv) {
    using namespace kora::cli;
    const Door* door = findDoor(argc, argv);
    // A door's help is the table's: neither kora-full nor the plugin is started for it.
    int first = door && *door->name ? 2 : 1;
    if (door && asksForHelp(*door, argc - first, argv + first)) {
        std::fputs(doorHelp(door->name).c_str(), stdout);
        return 0;
    }
    if (door && door->program != Program::Kora) return pluginDoor(*door, argc, argv);
    const char* cmd = argv[1];
    if (!door) {
        if (!std::strcmp(cmd, "--options") && argc <= 3) {
            std::string list = optionsList(argc == 3 ? argv[2] : nullptr);
            std::fputs(list.c_str(), stdout);
            return list.empty() ? 3 : 0;
        }
        if (!std::strcmp(cmd, "--help") || !std::strcmp(cmd, "-h")) {
            std::fputs(overviewHelp().c_str(), stdout);
            return 0;
        }
        if (!std::strcmp(cmd, "--version")) {
            std::printf("kora %s\n", KORA_VERSION);
            return 0;
        }
        // Neither a command nor an option: one line that points to the help.
        if (cmd[0] == '-')
            std::fprintf(stderr, "kora: unknown option '%s' (see kora --help)\n", cmd);
        else
            std::fprintf(stderr, "kora: '%s' is not a command (see kora --help)\n", cmd);
        return 3;
    }
    // These doors walk deep terms on the main thread, its stack let grow as
    // far as a large stack's: starting a thread costs more than proving a
    // short program. They start no other program.
    if (std::strcmp(cmd, "check")) kora::growMainStack();
    if (!std::strcmp(cmd, "check")) return cmdCheck(argc - 2, argv + 2);
    if (!std::strcmp(cmd, "vcs")) return cmdVcs(argc - 2, argv + 2);
    if (!std::strcmp(cmd, "prove")) return cmdProve(argc - 2, argv + 2);
    return cmdRun(argc - 2, argv + 2);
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
