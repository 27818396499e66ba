// kora course [DIR]: the course in the full-screen program (shell/course_view.h),
// the installed one when no DIR is given. kora course --check DIR, for
// teachers, is in the solver's plugin (cmd_course_check.cpp).

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "cli/doors.h"
#include "cli/solver_door.h"
#include "course/course.h"
#include "course/progress.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "shell/course_view.h"
#include "shell/opinion_view.h"
#include "terms/install.h"

namespace kora::cli {

int cmdCourse(int argc, char** argv) {
    const Door& self = door("course");
    Args args;
    if (int rc = parseArgs(self, argc, argv, args); rc >= 0) return rc;
    std::string dir;
    if (const char* given = args.file()) {
        dir = given;
    } else {
        std::string program = programPath();
        dir = program.empty() ? "" : installedDataFile("course", program);
        std::error_code ec;
        if (dir.empty() || !std::filesystem::is_directory(dir, ec))
            return usageError(self, "course: DIR missing, and no course is installed");
    }
    // The program works in the course's data directory: the exercises are
    // found from there.
    std::error_code ec;
    dir = std::filesystem::absolute(dir, ec).lexically_normal().string();
    std::string why;
    std::optional<course::Course> c = course::loadCourse(dir, why);
    if (!c) {
        std::fprintf(stderr, "kora: %s\n", why.c_str());
        return 3;
    }
    std::string data = course::dataDirectory();
    if (data.empty()) {
        std::fprintf(stderr, "kora: course: no data directory (neither XDG_DATA_HOME nor HOME)\n");
        return 3;
    }
    std::string reason;
    if (!startTerminal(&reason)) {
        std::fprintf(stderr, "kora: %s\n", reason.c_str());
        return 3;
    }
    setTerminalExitHook(flushStreamsOnExit);
    setOpinionDoor([](std::string& w) {
        return reinterpret_cast<KoraOpinionDoorFn>(doorSymbol("kora_door_opinions", w));
    });
    runCourse(*c, course::courseDataDir(data, dir), [](std::string& w) {
        return reinterpret_cast<CourseJudgeFn>(doorSymbol("kora_door_course_judge", w));
    });
    terminate(0);
}

} // namespace kora::cli
