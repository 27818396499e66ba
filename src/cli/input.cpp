// What every command does with its FILE before its own work: read it, with one
// wording for a file that cannot be read, and pass it through the syntax check.

#include <cstdio>

#include "checker/checker.h"
#include "checker/diagnostic.h"
#include "cli/commands.h"
#include "terms/textfile.h"

namespace kora::cli {

std::optional<std::string> readInput(const std::string& file) {
    ReadResult read = readTextFile(file);
    if (!read.text) std::fprintf(stderr, "kora: %s: %s\n", file.c_str(), read.error.c_str());
    return std::move(read.text);
}

bool passesSyntaxCheck(const std::string& file, const std::string& text, Sink& console) {
    SyntaxResult syntax = checkSyntaxText(text, console);
    if (syntax.status == 0) return true;
    std::fflush(stdout);
    std::fputs(formatDiagnostic(file, text, syntax).c_str(), stderr);
    return false;
}

} // namespace kora::cli
