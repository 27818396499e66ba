// kora's side of the solver's door (see solver_door.h): explain, prove --json,
// grade and lsp open the plugin and run there.

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "cli/doors.h"
#include "cli/solver_door.h"
#include "terms/install.h"

namespace kora::cli {

// The plugin in the companions' places.
void* doorSymbol(const char* name, std::string& why) {
    std::string dir = programDirectory();
    why.clear();
    for (const char* place : kCompanionPlaces) {
        std::string path = dir + place + "kora-solver.so";
        if (void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            if (void* entry = dlsym(plugin, name)) return entry;
        const char* error = dlerror();
        if (why.empty()) why = error ? error : path;
    }
    return nullptr;
}

namespace {

// The commands' entry; nothing when the plugin does not open, after a message
// on stderr.
KoraDoorMain openDoor() {
    std::string error;
    if (void* entry = doorSymbol("kora_door_main", error))
        return reinterpret_cast<KoraDoorMain>(entry);
    std::fprintf(stderr, "kora: the solver's commands cannot be opened: %s\n", error.c_str());
    return nullptr;
}

} // namespace

int solverDoor(int argc, char** argv) {
    KoraDoorMain door = openDoor();
    if (!door) return 3;
    int rc = door(argc, argv);
    std::fflush(stdout);
    return rc < 0 ? 3 : rc;
}

} // namespace kora::cli
