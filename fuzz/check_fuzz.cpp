// libFuzzer target: any byte sequence gives a status, a position and a
// message; never a crash, a hang or a result outside its range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "checker/checker.h"

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kora::StringSink console;
    kora::SyntaxResult r = kora::checkSyntaxText(text, console);

    long lineEnds = 0;
    for (char c : text)
        lineEnds += c == '\n';
    require(r.status == 0 || r.status == 1, "status is 0 or 1");
    require(r.position >= 0 && r.position <= static_cast<long>(size), "position in the text");
    require(r.line >= 1 && r.line <= lineEnds + 1, "line counter within the text");
    require(r.status == 1 || r.message.empty(), "a valid text has no message");
    require(r.message.size() <= 39, "message of at most 39 characters");
    // Without a deep nesting the stack cannot fill, so every error has a message.
    require(r.status == 0 || !r.message.empty() || size > 4000, "every error has a message");
    require(console.text().empty() ||
                (console.text().size() == 30 &&
                 console.text().starts_with("\n ===> No Token starts with ")),
            "at most one illegal-character line");

    kora::StringSink again;
    kora::SyntaxResult r2 = kora::checkSyntaxText(text, again);
    require(r2.status == r.status && r2.position == r.position && r2.line == r.line &&
                r2.message == r.message && again.text() == console.text(),
            "a second check gives the same results");
    return 0;
}
