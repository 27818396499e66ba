// The plugin's side of the course in the full-screen program: a student's copy
// judged against its exercise as kora grade judges a submission, in a worker
// process as grade does, so that the solver's threads, its memory and a crash
// stay out of the full-screen program.

#include <string>
#include <string_view>

#include "grade/grade.h"
#include "grade/workers.h"

extern "C" int kora_door_course_judge(const char* exercise, unsigned long exerciseLength,
                                      const char* submission, unsigned long submissionLength,
                                      unsigned timeoutMs) {
    using namespace kora;
    const std::string_view text(exercise, exerciseLength), copy(submission, submissionLength);
    auto judge = [&](size_t) { return std::to_string(grade::judgeCopy(text, copy, timeoutMs)); };
    int rc = 3;
    try {
        grade::WorkerLimits limits;
        limits.memoryMb = grade::memoryLimitAvailable() ? 4096 : 0;
        auto outcomes = grade::runInWorkers(1, 1, limits, judge);
        if (outcomes.size() == 1 && outcomes[0].ok && outcomes[0].text.size() == 1)
            rc = outcomes[0].text[0] - '0';
    } catch (...) {
        rc = 3; // nothing may travel across the door
    }
    return rc;
}
