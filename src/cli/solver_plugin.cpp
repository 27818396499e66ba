// The plugin's side of the solver's door (see solver_door.h): the commands
// compiled into the plugin, with their own copy of the table of doors.

#include <cstdio>
#include <new>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "cli/commands.h"
#include "cli/doors.h"
#include "cli/solver_door.h"
#include "terms/bigstack.h"

namespace kora::cli {

namespace {

// Z3 fills hash tables of several megabytes for every context and solver, and
// glibc hands such blocks back to the system when they are freed, so the next
// query touches fresh pages again. A command that asks many queries in one
// short process keeps what it frees instead.
void keepFreedMemory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

} // namespace

} // namespace kora::cli

extern "C" int kora_door_main(int argc, char** argv) {
    using namespace kora::cli;
    const Door* door = findDoor(argc, argv);
    if (!door || door->program != Program::Solver) return -1;
    const std::string command = door->name;
    // The language server lives long; the other commands end with their work.
    if (command != "lsp") keepFreedMemory();
    // explain walks deep terms on the main thread (generation, the failing
    // runs, the report) with its stack let grow instead of on a thread of its
    // own each time; it starts no other program.
    if (command == "explain") kora::growMainStack();
    // kora may hold a C++ runtime of its own (linked in), whose handlers do not
    // catch this library's exceptions: running out of memory ends here, as it
    // would in kora's main.
    try {
        if (command == "explain") return cmdExplain(argc - 2, argv + 2);
        if (command == "prove") return cmdProveJson(argc - 2, argv + 2);
        if (command == "grade") return cmdGrade(argc - 2, argv + 2);
        if (command == "course") return cmdCourseCheck(argc - 2, argv + 2);
        if (command == "lsp") return cmdLsp(argc - 2, argv + 2);
    } catch (const std::bad_alloc&) {
        std::fputs("kora: out of memory\n", stderr);
        return 3;
    }
    return -1;
}
