#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/doors.h"
#include "cli/solver_door.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "shell/main.h"
#include "shell/opinion_view.h"
#include "shell/util.h"
#include "terms/globals.h"

namespace kora::cli {

namespace {

// `kora DIR/NAME.ver`: DIR becomes the current directory; NAME.ver, the work
// file. False with the reason printed.
bool enterDirectory(const std::string& path, std::string& name) {
    auto slash = path.find_last_of('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash == std::string::npos) return true;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    if (::chdir(dir.c_str()) == 0) return true;
    std::fprintf(stderr, "kora: %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
}

} // namespace

int cmdInteractive(int argc, char** argv) {
    const Door& self = door("");
    Args args;
    if (int rc = parseArgs(self, argc, argv, args); rc >= 0) return rc;
    const char* file = args.file();
    if (file && !isProgramFile(file))
        return usageError(self, std::string(file) + " is not a program (FILE.ver)");
    if (args.has("--max-text"))
        kora::records().maxText = static_cast<size_t>(args.number("--max-text"));
    std::string name;
    if (file && !enterDirectory(file, name)) return 3;
    std::string reason;
    if (!startTerminal(&reason)) {
        std::fprintf(stderr, "kora: %s\n", reason.c_str());
        return 3;
    }
    if (file) {
        // A missing one is made empty, as work.ver is.
        if (!fileExists(name)) {
            if (auto err = writeWholeFile(name, "")) fatalError(file, err->reason);
        }
        setWorkfile(name);
    }
    // A signal or the terminal going away still leaves the logs whole up to
    // the last condition reported.
    setTerminalExitHook(flushStreamsOnExit);
    setOpinionDoor([](std::string& why) {
        return reinterpret_cast<KoraOpinionDoorFn>(doorSymbol("kora_door_opinions", why));
    });
    startProgram();
    // Quit has removed the windows and closed the logs.
    terminate(0);
}

} // namespace kora::cli
