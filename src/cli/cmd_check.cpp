// kora check [--json] FILE: the syntax check of one file.
#include <cstdio>
#include <string>

#include "checker/checker.h"
#include "checker/diagnostic.h"
#include "cli/commands.h"
#include "cli/doors.h"
#include "terms/sink.h"

namespace kora::cli {

int cmdCheck(int argc, char** argv) {
    Args args;
    if (int rc = parseArgs(door("check"), argc, argv, args); rc >= 0) return rc;
    bool json = args.has("--json");
    const char* file = args.file();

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
