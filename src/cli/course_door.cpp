// The plugin's side of the course in the full-screen program: a student's copy
// judged against its exercise as kora grade judges a submission.

#include <string>
#include <string_view>

#include "grade/grade.h"
#include "terms/bigstack.h"
#include "terms/term.h"

extern "C" int kora_door_course_judge(const char* exercise, unsigned long exerciseLength,
                                      const char* submission, unsigned long submissionLength,
                                      unsigned timeoutMs) {
    using namespace kora;
    const TermMark mark = markTerms();
    int rc = 3;
    try {
        auto judge = [&] {
            grade::GradeOptions opts;
            opts.hints = false;
            opts.solverTimeoutMs = timeoutMs;
            std::string why;
            std::string_view text(exercise, exerciseLength);
            auto ex = grade::loadExercise("exercise.ver", text, opts, why);
            if (!ex) return;
            grade::Submission s = grade::gradeText(
                *ex, "copy.ver", std::string_view(submission, submissionLength), opts);
            switch (s.result) {
            case grade::Result::Verified:
            case grade::Result::VerifiedBeyondRules: rc = 0; break;
            case grade::Result::NotVerified: rc = 1; break;
            case grade::Result::Rejected: rc = 2; break;
            case grade::Result::Error: rc = 3; break;
            }
        };
        if (!runWithStack(judge)) judge();
    } catch (...) {
        rc = 3; // nothing may travel across the door
    }
    releaseTerms(mark);
    return rc;
}
