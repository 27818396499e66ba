// The plugin's side of the course in the full-screen program: a student's copy
// judged against its exercise as kora grade judges a submission, in a worker
// process as grade does, so that the solver's threads, its memory and a crash
// stay out of the full-screen program.

#include <string>
#include <string_view>

#include "grade/grade.h"
#include "grade/workers.h"
#include "terms/bigstack.h"
#include "terms/term.h"

extern "C" int kora_door_course_judge(const char* exercise, unsigned long exerciseLength,
                                      const char* submission, unsigned long submissionLength,
                                      unsigned timeoutMs) {
    using namespace kora;
    const std::string_view text(exercise, exerciseLength), copy(submission, submissionLength);
    auto judge = [&](size_t) {
        int rc = 3;
        const TermMark mark = markTerms();
        auto work = [&] {
            grade::GradeOptions opts;
            opts.hints = false;
            opts.solverTimeoutMs = timeoutMs;
            std::string why;
            auto ex = grade::loadExercise("exercise.ver", text, opts, why);
            if (!ex) return;
            switch (grade::gradeText(*ex, "copy.ver", copy, opts).result) {
            case grade::Result::Verified:
            case grade::Result::VerifiedBeyondRules: rc = 0; break;
            case grade::Result::NotVerified: rc = 1; break;
            case grade::Result::Rejected: rc = 2; break;
            case grade::Result::Error: rc = 3; break;
            }
        };
        if (!runWithStack(work)) work();
        releaseTerms(mark);
        return std::to_string(rc);
    };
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
