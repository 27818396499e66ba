// The plugin's side of the solver's door (see solver_door.h): the commands
// compiled into the plugin, and the shared helpers they call forwarded to kora.

#include <cstdio>
#include <cstring>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "cli/commands.h"
#include "cli/solver_door.h"

namespace kora::cli {

namespace {
const KoraDoorHost* host = nullptr;
} // namespace

bool parseCount(const char* s, long& out) {
    return host->parseCount(s, &out) != 0;
}

bool parseTextLimit(const char* s, size_t& out) {
    unsigned long n = 0;
    if (!host->parseTextLimit(s, &n)) return false;
    out = n;
    return true;
}

bool isProgramFile(const char* arg) {
    return host->isProgramFile(arg) != 0;
}

int usageError(const char* detail) {
    return host->usageError(detail);
}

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

extern "C" int kora_door_main(const char* command, int argc, char** argv,
                              const KoraDoorHost* from) {
    using namespace kora::cli;
    host = from;
    // The language server lives long; the other commands end with their work.
    if (std::strcmp(command, "lsp")) keepFreedMemory();
    // kora may hold a C++ runtime of its own (linked in), whose handlers do not
    // catch this library's exceptions: running out of memory ends here, as it
    // would in kora's main.
    try {
        if (!std::strcmp(command, "explain")) return cmdExplain(argc, argv);
        if (!std::strcmp(command, "prove --json")) return cmdProveJson(argc, argv);
        if (!std::strcmp(command, "grade")) return cmdGrade(argc, argv);
        if (!std::strcmp(command, "lsp")) return cmdLsp(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("kora: out of memory\n", stderr);
        return 3;
    }
    return -1;
}
