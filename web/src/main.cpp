// The browser edition's entry: the page has mounted the storage and seeded it
// with the examples on the first start (page/kora.js). The shipped course's
// list comes first, its progress and the student's copies in ".kora-course/"
// there; Esc leaves it for the program in that directory on "work.ver", as
// `kora` does with no arguments.

#include <emscripten.h>
#include <sys/stat.h>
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
#include "terms/globals.h"

namespace kora {
const QueuedOpinionDoor* webSolverDoor();                                  // web_solver.cpp
bool runShippedCourse(const std::string& course, const std::string& data); // web_course.cpp
} // namespace kora

namespace {

std::string workfileName;
constexpr char kHome[] = "/home/kora";

// A name of the program's current directory as the page reads it: from the
// root (the course's copies are in a directory of their own).
std::string fromRoot(const std::string& name) {
    if (name.empty() || name.front() == '/') return name;
    std::error_code ec;
    return (std::filesystem::current_path(ec) / name).lexically_normal().string();
}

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
    std::ofstream(kUnsaved, std::ios::binary | std::ios::trunc) << fromRoot(file) << '\n' << text;
    kept = true;
}

} // namespace

// The page's download button asks which file the program works on.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kora_workfile() {
    workfileName = fromRoot(kora::currentWorkfile());
    return workfileName.c_str();
}

int main() {
    // The runtime starts with a mask of 0777, under which every file the
    // program makes (a new work file, the course's copies) would be written
    // with no permissions and could not be read again: the usual one instead.
    ::umask(022);
    seedExamples(kHome);
    if (::chdir(kHome) != 0) kora::fatalError(kHome, "no storage");
    kora::setEditorWatch(keepUnsaved);
    kora::startTerminal();
    kora::setTerminalExitHook(kora::flushStreamsOnExit);
    // The second opinion comes from the page's solver worker.
    kora::setQueuedOpinionDoor(kora::webSolverDoor());
    // The course's directory is hidden, as the program's own files here are:
    // Files, Load lists what it listed before.
    if (kora::runShippedCourse("/course", std::string(kHome) + "/.kora-course")) {
        // Back from the course: the program's own work file, as on any start.
        if (::chdir(kHome) != 0) kora::fatalError(kHome, "no storage");
        kora::records().workfiles.clear();
    }
    kora::startProgram();
    kora::terminate(0);
}
