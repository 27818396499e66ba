// The full-screen program and the doors of the solver's plugin, in the program
// that holds them all (see plugin_doors.h).

#include "cli/plugin_doors.h"

#include <cstring>
#include <new>

#include "cli/commands.h"
#include "cli/solver_door.h"
#include "platform/terminal.h"

namespace kora::cli {

int pluginDoor(const Door& door, int argc, char** argv) {
    if (door.program == Program::Solver) return solverDoor(argc, argv);
    try {
        if (!std::strcmp(door.name, "course")) return cmdCourse(argc - 2, argv + 2);
        return cmdInteractive(argc - 1, argv + 1);
    } catch (const std::bad_alloc&) {
        stopTerminal(); // before the message
        throw;
    }
}

} // namespace kora::cli
