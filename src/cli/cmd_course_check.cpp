// kora course --check DIR: for teachers, every exercise of a course checked as
// the grader judges a submission: its model solution verified with the
// exercise's fixed parts kept, its skeleton not verified. One line an exercise,
// then the count.

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/doors.h"
#include "course/course.h"
#include "grade/grade.h"
#include "grade/workers.h"
#include "terms/term.h"
#include "terms/textfile.h"

namespace kora::cli {

namespace {

// Both results count as verified, which serves the two opposite tests below: a model solution must
// pass this and a skeleton must not.
bool verifies(grade::Result r) {
    return r == grade::Result::Verified || r == grade::Result::VerifiedBeyondRules;
}

// What a graded text's outcome reads as in the report: its result, and why
// when it was rejected or could not be graded.
std::string outcomeWords(const grade::Submission& s) {
    std::string words = grade::resultName(s.result);
    if (!s.reason.empty()) words += " (" + s.reason + ")";
    return words;
}

} // namespace

int cmdCourseCheck(int argc, char** argv) {
    const Door& self = door("course", "--check");
    Args args;
    if (int rc = parseArgs(self, argc, argv, args); rc >= 0) return rc;
    if (args.operands.size() != 1) return usageError(self, "course: --check needs one DIR");
    const std::string dir = args.operands.front();
    std::string why;
    std::optional<course::Course> c = course::loadCourse(dir, why);
    if (!c) {
        std::fprintf(stderr, "kora: %s\n", why.c_str());
        return 3;
    }

    grade::GradeOptions opts;
    if (args.has("--solver-timeout"))
        opts.solverTimeoutMs = static_cast<unsigned>(args.number("--solver-timeout"));
    opts.hints = false;

    // Each exercise read as the grader reads it; a rejected one is reported
    // and its texts are not graded.
    struct Loaded {
        // Empty exactly when the exercise is rejected, and `rejected` then says why; the jobs and
        // the report both test this field. Entry i belongs to c->exercises[i].
        std::optional<grade::Exercise> exercise;
        std::string skeleton, solution, rejected;
    };
    std::vector<Loaded> loaded(c->exercises.size());
    for (size_t i = 0; i < c->exercises.size(); ++i) {
        const course::Exercise& x = c->exercises[i];
        Loaded& l = loaded[i];
        ReadResult r = readTextFile(x.file);
        if (!r.text) {
            l.rejected = r.error;
            continue;
        }
        l.skeleton = *r.text;
        l.exercise = grade::loadExercise(x.file, l.skeleton, opts, l.rejected);
        if (!l.exercise) continue;
        // A missing model solution is no rejection: the exercise stays loaded, so its skeleton is
        // still graded and the report names the missing file as a fault.
        if (x.solution.empty()) continue;
        ReadResult s = readTextFile(x.solution);
        if (!s.text) {
            l.rejected = x.solution + ": " + s.error;
            // Dropping the exercise already loaded makes both its jobs return at once and leaves
            // the unreadable solution as the one fault reported.
            l.exercise.reset();
            continue;
        }
        l.solution = *s.text;
    }

    // Job 2i grades exercise i's model solution, job 2i + 1 its skeleton.
    grade::WorkerLimits limits;
    grade::WorkerPlan plan =
        grade::planWorkers(0, 0, std::thread::hardware_concurrency(), grade::machineMemoryMb());
    // The memory limit and the job count come from the same plan, so they are to be used together.
    limits.memoryMb = plan.memoryMb;
    // Exercise 3 has jobs 6 and 7: job / 2 leads back to 3 for both, and the even one is the
    // solution. A job hands its result back as JSON text, which `graded` below turns into a
    // submission again.
    auto outcomes = grade::runInWorkers(2 * loaded.size(), plan.jobs, limits, [&](size_t job) {
        const Loaded& l = loaded[job / 2];
        const course::Exercise& x = c->exercises[job / 2];
        bool solution = job % 2 == 0;
        // A job with nothing to grade still takes its number, so that the 2i and 2i + 1 numbering
        // holds. Its empty text is never parsed, because the report tests the same two conditions
        // before it calls `graded`.
        if (!l.exercise || (solution && x.solution.empty())) return std::string();
        TermMark mark = markTerms();
        // The result is turned into a string before the terms made since the mark are released, so
        // nothing returned depends on them.
        std::string json = grade::submissionJson(grade::gradeText(
            *l.exercise, solution ? x.solution : x.file, solution ? l.solution : l.skeleton, opts));
        releaseTerms(mark);
        return json;
    });
    // Gives a submission whatever happened to the job: a failed worker, text that is not JSON and
    // JSON that is not a submission all end as an error submission carrying the reason in `bad`.
    // The report can thus treat every outcome alike.
    auto graded = [&](size_t job, const std::string& file) {
        const grade::WorkerOutcome& o = outcomes[job];
        std::string bad = o.ok ? "the worker's result could not be read" : o.why;
        if (o.ok)
            if (auto v = parseJson(o.text))
                if (auto s = grade::submissionFromJson(o.text, *v, bad)) return *s;
        return grade::errorSubmission(file, bad);
    };

    std::printf("%s: %s, %zu exercises\n", dir.c_str(), c->title.c_str(), c->exercises.size());
    size_t good = 0;
    for (size_t i = 0; i < loaded.size(); ++i) {
        const course::Exercise& x = c->exercises[i];
        std::string line = x.name + ": ";
        // Faults add up, so one exercise can show several, such as a missing solution together
        // with a skeleton that verifies. It counts as good only when there are none.
        std::vector<std::string> faults;
        if (!loaded[i].exercise) {
            faults.push_back("the exercise is rejected: " + loaded[i].rejected);
        } else {
            std::string solutionWords = "no model solution";
            if (!x.solution.empty()) {
                grade::Submission s = graded(2 * i, x.solution);
                solutionWords = "solution " + outcomeWords(s);
                // A solution that could not be graded lands here too, since an error result is not
                // a verified one.
                if (!verifies(s.result)) faults.push_back("the model solution does not verify");
            } else {
                faults.push_back("its model solution " + std::string(course::kSolutionsDir) + "/" +
                                 x.name + ".ver is missing");
            }
            grade::Submission k = graded(2 * i + 1, x.file);
            line += solutionWords + ", skeleton " + outcomeWords(k);
            if (verifies(k.result)) faults.push_back("the skeleton verifies as it stands");
            // This needs its own test: an error result is not a verified one, so without it a
            // skeleton that was never judged would pass as a good one.
            if (k.result == grade::Result::Error) faults.push_back("the skeleton cannot be graded");
        }
        if (faults.empty()) {
            ++good;
            line += ": ok";
        } else {
            for (const std::string& f : faults)
                line += (line.back() == ' ' ? "" : ": ") + f;
        }
        std::printf("%s\n", line.c_str());
    }
    std::printf("%zu exercises: %zu hold, %zu do not\n", loaded.size(), good, loaded.size() - good);
    std::fflush(stdout);
    // One faulty exercise is enough for 1; a course that cannot be loaded has already ended with
    // 3.
    return good == loaded.size() ? 0 : 1;
}

} // namespace kora::cli
