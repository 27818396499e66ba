// The second opinion in the browser: the page's solver worker (see
// page/page.js and worker/solver_worker.cpp) as the shell's queued door. The
// program text goes to the page, which hands it to the worker; the worker's
// opinions wait in the page's queue until the view reads them at its key wait.

#include <emscripten.h>

#include <cstdlib>
#include <string>

#include "shell/opinion_view.h"

namespace kora {

namespace {

EM_JS(void, pageSolverStart,
      (const char* text, unsigned long length, unsigned timeoutMs, int unbounded),
      { Module.koraSolverStart(HEAPU8.slice(text, text + length), timeoutMs, unbounded); });
// The next message of the page's queue becomes the current one: 0 an
// opinion, 1 the worker is done with the text, 2 the solver cannot be used;
// -1 when none waits.
EM_JS(int, pageSolverNext, (), { return Module.koraSolverNext(); });
EM_JS(int, pageSolverNumber, (), { return Module.koraSolverMessage.number; });
EM_JS(long, pageSolverFailingAt, (), { return Module.koraSolverMessage.failingAt; });
// A text of the current message (verdict, lines or reason), in memory that
// the caller frees.
EM_JS(char*, pageSolverText, (const char* field), {
    var s = String(Module.koraSolverMessage[UTF8ToString(field)] || "");
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});
// Sleeps until the queue has a message or a key waits.
EM_ASYNC_JS(void, pageSolverWait, (), { await Module.koraSolverWait(); });
EM_JS(void, pageSolverStop, (), { Module.koraSolverStop(); });

std::string text(const char* field) {
    char* p = pageSolverText(field);
    std::string s(p);
    std::free(p);
    return s;
}

void start(const char* program, unsigned long length, unsigned timeoutMs, int unbounded) {
    pageSolverStart(program, length, timeoutMs, unbounded);
}

int take(KoraOpinionEmitFn emit, void* context, bool wait, std::string& why) {
    int kind = pageSolverNext();
    if (kind < 0 && wait) {
        pageSolverWait();
        kind = pageSolverNext();
    }
    for (; kind >= 0; kind = pageSolverNext()) {
        if (kind == 1) return 1;
        if (kind == 2) {
            why = text("reason");
            return 2;
        }
        emit(context, pageSolverNumber(), text("verdict").c_str(), text("lines").c_str(),
             pageSolverFailingAt());
    }
    return 0;
}

void stop() {
    pageSolverStop();
}

const QueuedOpinionDoor door{start, take, stop};

} // namespace

const QueuedOpinionDoor* webSolverDoor() {
    return &door;
}

} // namespace kora
