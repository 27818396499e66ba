// The solver worker's program: the second opinion's door, with the pipeline
// and Z3 linked in, run in a worker of the page (page/solver-worker.js). Each
// opinion goes to the page as soon as it is known, in a message of its own.
// The course's judge runs here too, where the solver is.

#include <emscripten.h>

#include <string_view>

#include "cli/solver_door.h"
#include "grade/grade.h"

namespace {

// Posts {number, verdict, lines, failingAt} to the page.
EM_JS(void, postOpinion, (int number, const char* verdict, const char* lines, long failingAt), {
    postMessage({
        kind : 'opinion',
        number : number,
        verdict : UTF8ToString(verdict),
        lines : UTF8ToString(lines),
        failingAt : failingAt
    });
});

int emitToPage(void*, int number, const char* verdict, const char* lines, long failingAt) {
    postOpinion(number, verdict, lines, failingAt);
    return 0;
}

} // namespace

// The opinions on the conditions of the text, as the terminal program's door
// gives them, after a worker ended while it asked about condition `cut` (0:
// all of them); 0, 1 when the text gave no conditions, 2 when it failed.
extern "C" EMSCRIPTEN_KEEPALIVE int kora_worker_opinions(const char* text, unsigned long length,
                                                         unsigned timeoutMs, int unbounded,
                                                         int cut) {
    return kora_door_opinions_after(text, length, timeoutMs, unbounded, cut, emitToPage, nullptr);
}

// A student's copy judged against its exercise as kora grade judges a
// submission: 0 solved (verified, the fixed parts kept), 1 not verified, 2
// rejected (a syntax error, the fixed parts changed), 3 it could not be judged.
extern "C" EMSCRIPTEN_KEEPALIVE int
kora_worker_judge(const char* exercise, unsigned long exerciseLength, const char* submission,
                  unsigned long submissionLength, unsigned timeoutMs) {
    using namespace kora;
    const std::string_view text(exercise, exerciseLength), copy(submission, submissionLength);
    int rc = 3;
    try {
        rc = grade::judgeCopy(text, copy, timeoutMs);
    } catch (...) {
        rc = 3;
    }
    return rc;
}
