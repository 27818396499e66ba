// kora run FILE [NAME=VALUE ...] [A[I]=V ...] [Q=[V, ...]] [A=[others:V, I:V, ...]]
// [--max-steps N] [--max-text N] [--arithmetic 16-bit|unbounded]: the program run
// from the given initial values, every annotation checked where control reaches it.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/diagnostic.h"
#include "cli/commands.h"
#include "cli/doors.h"
#include "exec/interpreter.h"
#include "frontend/parser.h"
#include "prover/display.h"
#include "terms/arithmetic.h"
#include "terms/bigstack.h"
#include "terms/sink.h"

namespace kora::cli {

namespace {

// A whole number as written on the command line, within the run's arithmetic:
// -32768 .. 32767 in 16 bits, 64 bits when unbounded.
bool parseNumber(std::string_view s, Arithmetic arithmetic, int64_t& out) {
    // Blanks are trimmed here so that callers can pass pieces cut straight out of a list: "[3, 1]"
    // yields the item " 1".
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    std::string text(s);
    if (text.empty()) return false;
    // strtoll stops at the first character it cannot use, so "12x" leaves end at the x and is
    // refused; with no digits at all, as in "-", end stays at the start, which is not the
    // terminator because the text is not empty. errno is cleared first because strtoll sets it on
    // overflow but does not reset it on success.
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end || errno == ERANGE) return false;
    // The 64-bit limits are already enforced by ERANGE; only the narrower range needs a test, so
    // 32768 passes when unbounded and fails in 16 bits. out is written only on success.
    if (arithmetic == Arithmetic::Bits16 && (v < -32768 || v > 32767)) return false;
    out = v;
    return true;
}

// Completes the messages of setComposite and setValue; its limits must stay in step with those
// parseNumber enforces.
std::string rangeWords(Arithmetic arithmetic) {
    return arithmetic == Arithmetic::Bits16
               ? "a number from -32768 to 32767"
               : "a number from -9223372036854775808 to 9223372036854775807";
}

// The items of "[a, b, ...]" (none for "[]"), or nothing when s is not so written.
std::optional<std::vector<std::string_view>> bracketItems(std::string_view s) {
    // The length is tested first because front and back need a non-empty view. The items returned
    // are views into the caller's text and must not outlive it.
    if (s.size() < 2 || s.front() != '[' || s.back() != ']') return std::nullopt;
    s = s.substr(1, s.size() - 2);
    std::vector<std::string_view> items;
    // "[]" and "[ ]" end here with no items; the loop below would make one blank item of them,
    // which parseNumber refuses.
    if (s.find_first_not_of(' ') == std::string_view::npos) return items;
    // "3, 1" is cut into "3" and " 1". A trailing comma gives an empty last item, which the caller
    // then refuses as no number or as lacking its colon.
    for (;;) {
        size_t comma = s.find(',');
        items.push_back(s.substr(0, comma));
        if (comma == std::string_view::npos) return items;
        s.remove_prefix(comma + 1);
    }
}

// A sequence "[3, 1]" or an array "[others:1, 2:5]" into v, of the kind v has.
std::string setComposite(RunValue& v, std::string_view name, std::string_view text,
                         Arithmetic arithmetic) {
    // An empty string means success, otherwise the reason is returned. The form of the list is
    // judged before the kind of the name, and whatever is neither Int nor Seq is treated as an
    // array below.
    std::optional<std::vector<std::string_view>> items = bracketItems(text);
    if (!items) return "expected a number, [V, ...] or [others:V, I:V, ...]";
    if (v.kind == RunValue::Kind::Int)
        return std::string(name) + " is an integer (give it as " + std::string(name) + "=V)";
    if (v.kind == RunValue::Kind::Seq) {
        // The old sequence is dropped before the new elements are read, so a bad element leaves v
        // partly filled; cmdRun does not execute the program once a reason has come back.
        v.seq.clear();
        for (std::string_view item : *items) {
            int64_t e = 0;
            if (!parseNumber(item, arithmetic, e))
                return "an element of " + std::string(name) + " is not " + rangeWords(arithmetic);
            v.seq.push_back(e);
        }
        if (arithmetic == Arithmetic::Bits16 && v.seq.size() > 32767)
            return std::string(name) + " has more than 32767 elements";
        return "";
    }
    // Elements are gathered apart from v because others:V may stand anywhere in the list, and
    // which elements need storing is known only once it has been read.
    std::map<int64_t, int64_t> elems;
    int64_t others = 0;
    for (std::string_view item : *items) {
        size_t colon = item.find(':');
        if (colon == std::string_view::npos)
            return "an element of the array " + std::string(name) + " is written I:V or others:V";
        std::string_view key = item.substr(0, colon);
        while (!key.empty() && key.front() == ' ')
            key.remove_prefix(1);
        while (!key.empty() && key.back() == ' ')
            key.remove_suffix(1);
        int64_t e = 0;
        if (!parseNumber(item.substr(colon + 1), arithmetic, e))
            return "an element of " + std::string(name) + " is not " + rangeWords(arithmetic);
        // Without others:V the rest of the array is 0. When others or an index is given twice, the
        // last one counts.
        if (key == "others") {
            others = e;
            continue;
        }
        int64_t index = 0;
        if (!parseNumber(key, arithmetic, index))
            return "an index of " + std::string(name) + " is not " + rangeWords(arithmetic);
        elems[index] = e;
    }
    // The list replaces the whole array, including elements set by earlier arguments. Only values
    // that differ from others are stored: "[2:5, others:1, 3:1]" leaves num 1 and the single
    // element 2:5.
    v.num = others;
    v.elems.clear();
    for (auto [k, e] : elems)
        if (e != others) v.elems[k] = e;
    return "";
}

// NAME=VALUE, NAME[I]=VALUE, NAME=[V, ...] or NAME=[others:V, I:V, ...] into
// `state`, whose names have their kinds; the reason when the argument does not
// fit the program.
std::string setValue(RunState& state, std::string_view arg, Arithmetic arithmetic) {
    // The split is at the first '=', and a leading one is refused, so lhs has at least one
    // character and lhs.back() below is valid.
    size_t eq = arg.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return "expected NAME=VALUE, NAME[I]=VALUE, NAME=[V, ...] or NAME=[others:V, I:V, ...]";
    std::string_view lhs = arg.substr(0, eq), rhs = arg.substr(eq + 1);
    // With no bracket, open is npos and substr takes all of lhs as the name.
    size_t open = lhs.find('[');
    std::string_view name = lhs.substr(0, open);
    auto it = state.find(intern(name));
    if (it == state.end()) return "the program has no name " + std::string(name);
    RunValue& v = it->second;
    // Only a bare name can take a list; "A[1]=[2]" goes on to parseNumber and is refused there as
    // no number.
    if (open == std::string_view::npos && !rhs.empty() && rhs.front() == '[')
        return setComposite(v, name, rhs, arithmetic);
    int64_t value = 0;
    if (!parseNumber(rhs, arithmetic, value))
        return "the value of " + std::string(lhs) + " is not " + rangeWords(arithmetic);
    if (open == std::string_view::npos) {
        if (v.kind == RunValue::Kind::Array)
            return std::string(name) + " is an array (give it as " + std::string(name) +
                   "=[others:V, I:V, ...] or its elements as " + std::string(name) + "[I]=V)";
        if (v.kind == RunValue::Kind::Seq)
            return std::string(name) + " is a sequence (give it as " + std::string(name) +
                   "=[V, ...])";
        v.num = value;
        return "";
    }
    int64_t index = 0;
    // For "A[2]" open is 1 and the length 4, so one character from position 2 is read: "2".
    // Testing for ']' first matters: for "A[" the length lhs.size() - open - 2 would wrap below
    // zero. "A[]" gives an empty index, which parseNumber refuses.
    if (lhs.back() != ']' ||
        !parseNumber(lhs.substr(open + 1, lhs.size() - open - 2), arithmetic, index))
        return "expected NAME[I]=VALUE with a number I";
    if (v.kind != RunValue::Kind::Array) return std::string(name) + " is not an array";
    // Keeps the rule of setComposite that elems holds only what differs from num: after
    // A=[others:1, 2:5], A[2]=1 removes the element instead of storing a 1.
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

// Exit status: 0 when every annotation held, 1 when one failed, 4 when the precondition was false
// for the given values, 3 when the file cannot be read, and 2 for a program refused or a run
// stopped early.
int cmdRun(int argc, char** argv) {
    const Door& self = door("run");
    Args args;
    if (int rc = parseArgs(self, argc, argv, args); rc >= 0) return rc;
    const char* file = args.file();
    if (!file) return usageError(self, "run: FILE missing");
    // The first operand is FILE and the others are the initial values. They are applied in the
    // order written, so a later argument overrides an earlier one for the same name.
    std::vector<std::string> values(args.operands.begin() + 1, args.operands.end());
    std::optional<Arithmetic> arithmetic;
    if (const char* word = args.text("--arithmetic")) arithmetic = parseArithmetic(word);
    long maxText = args.number("--max-text");

    std::optional<std::string> text = readInput(file);
    if (!text) return 3;
    // An illegal character in a message is shown as ^X, not sent to the terminal.
    FileSink errStream(stderr);
    VisibleSink err(errStream);
    if (!passesSyntaxCheck(file, *text, err)) return 2;
    // The program's own line governs, as in every door; the command line's
    // arithmetic is for a program without one.
    ExecOptions options;
    options.maxSteps = args.number("--max-steps");
    options.arithmetic = programArithmetic(*text).value_or(arithmetic.value_or(Arithmetic::Bits16));
    // A --max-text of 0 means the state is shown uncut.
    size_t shown = maxText ? size_t(maxText) : std::numeric_limits<size_t>::max();

    // The value that remains when the lambda returns early because the program cannot be parsed.
    int status = 2;
    TermMark mark = markTerms();
    // Results leave through status, captured by reference, since the body may run on another stack
    // and returns nothing. Everything that holds terms stays local to it, so the terms can be
    // released afterwards.
    auto run = [&] {
        SourceMap where;
        Term prog = parseProgramText(*text, err, &where);
        if (!prog) {
            std::fprintf(stderr, "kora: %s: the program cannot be parsed\n", file);
            return;
        }
        // The names and their kinds come from the program itself; setValue depends on them to
        // refuse unknown names and values of the wrong shape.
        RunState initial = startingState(prog);
        for (const std::string& v : values)
            if (std::string why = setValue(initial, v, options.arithmetic); !why.empty()) {
                // The first argument that does not fit ends the command before any of the program
                // is executed.
                status = usageError(self, "run: " + v + ": " + why);
                return;
            }
        ExecResult r = executeProgram(prog, *text, where, initial, options);
        std::string out;
        switch (r.end) {
        case ExecEnd::Held:
            out = "every annotation held\nfinal state: " + formatRunState(r.state, shown) + "\n";
            status = 0;
            break;
        // out stays empty in this case, so the fputs below adds nothing to stdout.
        case ExecEnd::Rejected:
            // As vcs, prove and explain say it, on stderr.
            err.write(r.message + "\n");
            status = 2;
            break;
        case ExecEnd::AnnotationFailed:
        case ExecEnd::PreconditionFalse:
        case ExecEnd::Stopped:
            // The three ends share one layout: the place in the file, the message, then the state
            // reached; only the exit status tells them apart.
            out = placeText(file, where, r.at) + "error: " + r.message +
                  "\n  state: " + formatRunState(r.state, shown) + "\n";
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
    // Must come after the run: the program's terms, made since the mark, are in use until the
    // lambda has returned.
    releaseTerms(mark);
    return status;
}

} // namespace kora::cli
