// The browser edition's entry: the page has mounted the storage and seeded it
// with the examples on the first start (page/kora.js); the program works in
// that directory on "work.ver", as `kora` does with no arguments.

#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/editor.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "shell/initial.h"
#include "shell/main.h"
#include "shell/opinion_view.h"

namespace kora {
const QueuedOpinionDoor* webSolverDoor(); // web_solver.cpp
} // namespace kora

namespace {

std::string workfileName;

// On the first start (and after the page's reset) the directory receives the
// examples and the help text; a marker file says it has been done, so that a
// student's deletions stay deleted.
void seedExamples(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    const fs::path marker = home / ".kora-seeded";
    std::error_code ec;
    if (fs::exists(marker, ec)) return;
    for (const auto& entry : fs::directory_iterator("/seed", ec)) {
        fs::path to = home / entry.path().filename();
        if (!fs::exists(to, ec)) fs::copy_file(entry.path(), to, ec);
    }
    std::ofstream(marker) << "The examples were copied here.\n";
}

// The editor's unsaved text, kept in the storage as the student types (the
// key wait writes the storage back) and offered back by the page at the next
// start: the file's name on the first line, then the text.
constexpr char kUnsaved[] = "/home/kora/.kora-unsaved";

void keepUnsaved(const std::string& file, const std::string& text, bool changed) {
    static bool kept = false;
    if (!changed) {
        if (kept) std::remove(kUnsaved);
        kept = false;
        return;
    }
    std::ofstream(kUnsaved, std::ios::binary | std::ios::trunc) << file << '\n' << text;
    kept = true;
}

} // namespace

// The page's download button asks which file the program works on.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kora_workfile() {
    workfileName = kora::currentWorkfile();
    return workfileName.c_str();
}

int main() {
    seedExamples("/home/kora");
    if (::chdir("/home/kora") != 0) kora::fatalError("/home/kora", "no storage");
    kora::setEditorWatch(keepUnsaved);
    kora::startTerminal();
    kora::setTerminalExitHook(kora::flushStreamsOnExit);
    // The second opinion comes from the page's solver worker.
    kora::setQueuedOpinionDoor(kora::webSolverDoor());
    kora::startProgram();
    kora::terminate(0);
}
