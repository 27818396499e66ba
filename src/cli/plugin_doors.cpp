// The doors that may open the solver's plugin, in the program that holds them
// all (see plugin_doors.h).

#include "cli/plugin_doors.h"

#include <cstring>
#include <new>

#include "cli/commands.h"
#include "platform/terminal.h"
#include "terms/globals.h"

namespace kora::cli {

namespace {

int enter(int argc, char** argv) {
    if (argc < 2) return cmdInteractive();
    const char* cmd = argv[1];
    if (!std::strcmp(cmd, "prove")) return cmdProveJson(argc - 2, argv + 2);
    if (!std::strcmp(cmd, "explain")) return cmdExplain(argc - 2, argv + 2);
    if (!std::strcmp(cmd, "grade")) return cmdGrade(argc - 2, argv + 2);
    if (!std::strcmp(cmd, "lsp")) return cmdLsp(argc - 2, argv + 2);
    // kora --max-text N [FILE.ver]: the full-screen program with that bound.
    if (!std::strcmp(cmd, "--max-text")) {
        if (!parseTextLimit(argv[2], kora::records().maxText))
            return usageError("--max-text needs a whole number");
        return cmdInteractive(argc == 4 ? argv[3] : nullptr);
    }
    return cmdInteractive(cmd);
}

} // namespace

int pluginDoor(int argc, char** argv) {
    try {
        return enter(argc, argv);
    } catch (const std::bad_alloc&) {
        stopTerminal(); // the full-screen program's, before the message
        throw;
    }
}

} // namespace kora::cli
