#include <cstdio>

#include "cli/commands.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "shell/main.h"

namespace kora::cli {

int cmdInteractive() {
    std::string reason;
    if (!startTerminal(&reason)) {
        std::fprintf(stderr, "kora: %s\n", reason.c_str());
        return 3;
    }
    // A signal or the terminal going away still leaves the logs whole up to
    // the last condition reported.
    setTerminalExitHook(flushStreamsOnExit);
    startProgram();
    // Quit has removed the windows and closed the logs.
    terminate(0);
}

} // namespace kora::cli
