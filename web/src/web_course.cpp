// The course in the browser: the course shipped in the page (/course, the
// exercises without their model solutions) is the start page, with the
// student's progress and copies in the storage beside the other files. A copy
// is judged by the page's solver worker, where grade's judgement runs with
// the solver; the program waits for the verdict.

#include <emscripten.h>

#include <optional>
#include <string>

#include "course/course.h"
#include "shell/course_view.h"

namespace kora {

namespace {

EM_ASYNC_JS(int, pageJudge,
            (const char* exercise, unsigned long exerciseLength, const char* submission,
             unsigned long submissionLength, unsigned timeoutMs),
            {
                return await Module.koraJudge(
                    HEAPU8.slice(exercise, exercise + exerciseLength),
                    HEAPU8.slice(submission, submission + submissionLength), timeoutMs);
            });

int judgeInWorker(const char* exercise, unsigned long exerciseLength, const char* submission,
                  unsigned long submissionLength, unsigned timeoutMs) {
    return pageJudge(exercise, exerciseLength, submission, submissionLength, timeoutMs);
}

} // namespace

// The course's list until Esc; false when the page ships no course.
bool runShippedCourse(const std::string& course, const std::string& data) {
    std::string why;
    std::optional<course::Course> c = course::loadCourse(course, why);
    if (!c) return false;
    runCourse(*c, data, [](std::string&) -> CourseJudgeFn { return judgeInWorker; });
    return true;
}

} // namespace kora
