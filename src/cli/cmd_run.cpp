// kora run FILE [NAME=VALUE ...] [a[I]=V ...] [--max-steps N]: the program run
// in its own arithmetic from the given initial values, every annotation checked
// where control reaches it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "checker/diagnostic.h"
#include "cli/commands.h"
#include "cli/doors.h"
#include "exec/interpreter.h"
#include "frontend/parser.h"
#include "terms/bigstack.h"
#include "terms/sink.h"

namespace kora::cli {

namespace {

// A 16-bit value as written on the command line.
bool parseValue(std::string_view s, int16_t& out) {
    std::string text(s);
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end || v < -32768 || v > 32767) return false;
    out = static_cast<int16_t>(v);
    return true;
}

// NAME=VALUE or NAME[I]=VALUE into `state`, whose names have their kinds; the
// reason when the argument does not fit the program.
std::string setValue(RunState& state, std::string_view arg) {
    size_t eq = arg.find('=');
    if (eq == std::string_view::npos || eq == 0) return "expected NAME=VALUE or NAME[I]=VALUE";
    std::string_view lhs = arg.substr(0, eq);
    int16_t value = 0;
    if (!parseValue(arg.substr(eq + 1), value))
        return "the value of " + std::string(lhs) + " is not a number from -32768 to 32767";
    size_t open = lhs.find('[');
    std::string_view name = lhs.substr(0, open);
    auto it = state.find(intern(name));
    if (it == state.end()) return "the program has no name " + std::string(name);
    RunValue& v = it->second;
    if (open == std::string_view::npos) {
        if (v.kind != RunValue::Kind::Int)
            return std::string(name) + " is not an integer (give an array's elements as " +
                   std::string(name) + "[I]=V)";
        v.num = value;
        return "";
    }
    int16_t index = 0;
    if (lhs.back() != ']' || !parseValue(lhs.substr(open + 1, lhs.size() - open - 2), index))
        return "expected NAME[I]=VALUE with a number I";
    if (v.kind != RunValue::Kind::Array) return std::string(name) + " is not an array";
    if (value == v.num)
        v.elems.erase(index);
    else
        v.elems[index] = value;
    return "";
}

std::string placeText(const std::string& file, const SourceMap& where, int32_t at) {
    SourceMap::Place p = where.place(at);
    if (!p.line) return file + ": ";
    return file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": ";
}

} // namespace

int cmdRun(int argc, char** argv) {
    const Door& self = door("run");
    Args args;
    if (int rc = parseArgs(self, argc, argv, args); rc >= 0) return rc;
    const char* file = args.file();
    if (!file) return usageError(self, "run: FILE missing");
    long maxSteps = args.number("--max-steps");
    std::vector<std::string> values(args.operands.begin() + 1, args.operands.end());

    std::optional<std::string> text = readInput(file);
    if (!text) return 3;
    // An illegal character in a message is shown as ^X, not sent to the terminal.
    FileSink errStream(stderr);
    VisibleSink err(errStream);
    if (!passesSyntaxCheck(file, *text, err)) return 2;

    int status = 2;
    TermMark mark = markTerms();
    auto run = [&] {
        SourceMap where;
        Term prog = parseProgramText(*text, err, &where);
        if (!prog) {
            std::fprintf(stderr, "kora: %s: the program cannot be parsed\n", file);
            return;
        }
        RunState initial = startingState(prog);
        for (const std::string& v : values)
            if (std::string why = setValue(initial, v); !why.empty()) {
                status = usageError(self, "run: " + v + ": " + why);
                return;
            }
        ExecResult r = executeProgram(prog, *text, where, initial, maxSteps);
        std::string out;
        switch (r.end) {
        case ExecEnd::Held:
            out = "every annotation held\nfinal state: " + formatRunState(r.state) + "\n";
            status = 0;
            break;
        case ExecEnd::AnnotationFailed:
        case ExecEnd::PreconditionFalse:
        case ExecEnd::Stopped:
            out = placeText(file, where, r.at) + "error: " + r.message +
                  "\n  state: " + formatRunState(r.state) + "\n";
            status = r.end == ExecEnd::AnnotationFailed    ? 1
                     : r.end == ExecEnd::PreconditionFalse ? 4
                                                           : 2;
            break;
        }
        std::fputs(out.c_str(), stdout);
    };
    // Deeply nested programs are walked recursively.
    if (!runWithStack(run)) run();
    std::fflush(stdout);
    releaseTerms(mark);
    return status;
}

} // namespace kora::cli
