// kora's side of the solver's door (see solver_door.h): explain, prove --json,
// grade and lsp open the plugin and run there.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/solver_door.h"

namespace kora::cli {

namespace {

const KoraDoorHost kHost = {
    [](const char* detail) { return usageError(detail); },
    [](const char* s, long* out) { return parseCount(s, *out) ? 1 : 0; },
    [](const char* s, unsigned long* out) {
        size_t n = 0;
        if (!parseTextLimit(s, n)) return 0;
        *out = n;
        return 1;
    },
    [](const char* arg) { return isProgramFile(arg) ? 1 : 0; },
};

} // namespace

// The plugin next to the program (the build tree) or in ../lib/kora (an
// installation).
void* doorSymbol(const char* name, std::string& why) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    why.clear();
    for (const char* place : {"", "../lib/kora/"}) {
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

int enter(const char* command, int argc, char** argv) {
    KoraDoorMain door = openDoor();
    if (!door) return 3;
    int rc = door(command, argc, argv, &kHost);
    std::fflush(stdout);
    return rc < 0 ? 3 : rc;
}

} // namespace

int cmdExplain(int argc, char** argv) {
    return enter("explain", argc, argv);
}

int cmdProveJson(int argc, char** argv) {
    return enter("prove --json", argc, argv);
}

int cmdGrade(int argc, char** argv) {
    return enter("grade", argc, argv);
}

int cmdLsp(int argc, char** argv) {
    return enter("lsp", argc, argv);
}

} // namespace kora::cli
