// kora check [--json] FILE: the syntax check of one file.
#include <cstdio>
#include <cstring>
#include <string>

#include "checker/checker.h"
#include "checker/diagnostic.h"
#include "cli/commands.h"
#include "terms/sink.h"

namespace kora::cli {

int cmdCheck(int argc, char** argv) {
    bool json = false;
    const char* file = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--json")) {
            json = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usageError((std::string("check: unknown option ") + argv[i]).c_str());
        } else if (file) {
            return usageError("check: only one FILE");
        } else {
            file = argv[i];
        }
    }
    if (!file) return usageError("check: FILE missing");

    std::optional<std::string> text = readInput(file);
    if (!text) return 3;
    // The illegal-character line goes where the diagnostic does not, with a
    // control character shown as ^X.
    FileSink stream(json ? stderr : stdout);
    VisibleSink console(stream);
    SyntaxResult result = checkSyntaxText(*text, console);
    std::fflush(stdout);
    if (json) {
        std::fputs(formatResultJson(result).c_str(), stdout);
    } else {
        std::fputs(formatDiagnostic(file, *text, result).c_str(), stderr);
    }
    return result.status == 0 ? 0 : 1;
}

} // namespace kora::cli
