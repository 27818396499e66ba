// kora grade EXERCISE SUBMISSION... [options]: every submission graded against
// the exercise, each in a worker process of its own, in one of the formats
// teachers and autograders read.
// kora grade --merge RESULT.json... [--format F]: the JSON results of several
// shards as one.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/doors.h"
#include "grade/grade.h"
#include "grade/report.h"
#include "grade/walk.h"
#include "grade/workers.h"
#include "terms/arithmetic.h"
#include "terms/term.h"
#include "terms/textfile.h"

namespace kora::cli {

namespace {

// Filled by parseJob and read by cmdGrade and merge. A zero in jobs or memoryMb is passed on as it
// is to planWorkers, which settles the real number.
struct GradeJob {
    std::vector<std::string> paths; // the exercise first, unless merging
    bool merge = false;
    grade::Format format = grade::Format::Text;
    grade::GradeOptions opts;
    grade::WorkerLimits limits;
    unsigned jobs = 0;   // 0: as many as the machine's cores and memory allow
    size_t memoryMb = 0; // per worker; 0: what fits the machine
    // Shards count from 1, so the default 1 of 1 takes the whole list of submissions.
    long shard = 1, shards = 1;
};

// Returns -1 to go on, or the exit status to end with. On -1 the paths hold at least one result
// when merging, otherwise the exercise and at least one submission; cmdGrade takes front() and
// begin() + 1 without a test of its own.
int parseJob(int argc, char** argv, GradeJob& job) {
    job.merge = false;
    // --merge has to be found before the real parse, because it decides which door, and so which
    // set of options, parseArgs is given.
    for (int i = 0; i < argc; ++i)
        job.merge = job.merge || !std::strcmp(argv[i], "--merge");
    const Door& self = door("grade", job.merge ? "--merge" : nullptr);
    Args args;
    if (int rc = parseArgs(self, argc, argv, args); rc >= 0) return rc;
    for (const char* path : args.operands)
        job.paths.push_back(path);
    if (const char* f = args.text("--format")) job.format = *grade::formatFromName(f);
    if (args.has("-j")) job.jobs = static_cast<unsigned>(args.number("-j"));
    job.opts.maxSteps = args.number("--max-steps");
    if (args.has("--timeout")) job.limits.wallMs = static_cast<unsigned>(args.number("--timeout"));
    if (args.has("--solver-timeout"))
        job.opts.solverTimeoutMs = static_cast<unsigned>(args.number("--solver-timeout"));
    if (args.has("--memory")) job.memoryMb = static_cast<size_t>(args.number("--memory"));
    if (args.has("--no-opinion")) job.opts.opinion = false;
    if (args.has("--no-hints")) job.opts.hints = false;
    // A word that parseArithmetic does not know leaves the default of GradeOptions in place.
    if (const char* word = args.text("--arithmetic"))
        job.opts.arithmetic = parseArithmetic(word).value_or(job.opts.arithmetic);
    if (args.has("--beyond-rules-credit"))
        job.opts.credit.beyondRules = args.fraction("--beyond-rules-credit");
    if (args.has("--partial-credit")) job.opts.credit.partial = args.fraction("--partial-credit");
    if (const char* shard = args.text("--shard")) parseShard(shard, job.shard, job.shards);
    if (job.merge && job.paths.empty())
        return usageError(self, "grade: --merge needs RESULT.json files");
    if (!job.merge && job.paths.size() < 2)
        return usageError(self, "grade: EXERCISE and at least one SUBMISSION needed");
    return -1;
}

// The TAP version line: 14, unless the harness running us says it reads an
// older one (prove sets TAP_VERSION to the latest it knows).
int tapVersion() {
    const char* v = std::getenv("TAP_VERSION");
    long n = 0;
    // TAP_VERSION=13 gives 13, and so does 12; unset, not a count, or 14 and above gives 14.
    return v && parseCount(v, n) && n < 14 ? 13 : 14;
}

// Both ways through the command end here, so merged shards are printed and turned into an exit
// status exactly as one whole run is.
int emit(const grade::Grading& g, grade::Format format) {
    std::fputs(grade::formatGrading(g, format, tapVersion()).c_str(), stdout);
    std::fflush(stdout);
    return grade::gradingStatus(g);
}

// All or nothing: the first result that cannot be read ends the merge with 3 before anything is
// written to stdout, so a total never silently lacks a shard.
int merge(const GradeJob& job) {
    std::vector<grade::Grading> parts;
    for (const std::string& path : job.paths) {
        std::optional<std::string> text = readInput(path);
        if (!text) return 3;
        std::string why;
        auto g = grade::readGrading(*text, why);
        if (!g) {
            std::fprintf(stderr, "kora: %s: %s\n", path.c_str(), why.c_str());
            return 3;
        }
        parts.push_back(std::move(*g));
    }
    std::string why;
    auto all = grade::mergeGradings(std::move(parts), why);
    if (!all) {
        std::fprintf(stderr, "kora: grade --merge: %s\n", why.c_str());
        return 3;
    }
    return emit(*all, job.format);
}

} // namespace

int cmdGrade(int argc, char** argv) {
    GradeJob job;
    if (int rc = parseJob(argc, argv, job); rc >= 0) return rc;
    if (job.merge) return merge(job);

    const std::string& exerciseFile = job.paths.front();
    std::optional<std::string> text = readInput(exerciseFile);
    if (!text) return 3;
    std::string why;
    // Loaded once, before any worker is started: a rejected exercise ends the command with 2 and
    // no submission is graded.
    std::optional<grade::Exercise> exercise =
        grade::loadExercise(exerciseFile, *text, job.opts, why);
    if (!exercise) {
        std::fprintf(stderr, "kora: %s: exercise rejected: %s\n", exerciseFile.c_str(),
                     why.c_str());
        return 2;
    }

    std::vector<grade::Entry> all = grade::submissionEntries(
        std::vector<std::string>(job.paths.begin() + 1, job.paths.end()), exerciseFile);
    std::vector<grade::Entry> files;
    // Entries are dealt out in turn: shard 2 of 3 over seven entries takes i = 1 and 4, as i % 3
    // must be 1. The shards cover the list without overlap only if each run is given the same
    // entries in the same order.
    for (size_t i = 0; i < all.size(); ++i)
        if (static_cast<long>(i % static_cast<size_t>(job.shards)) == job.shard - 1)
            files.push_back(all[i]);

    // The plan fixes the number of workers and the memory of each together, so its memoryMb must
    // go into the limits before runInWorkers reads them.
    grade::WorkerPlan plan = grade::planWorkers(
        job.jobs, job.memoryMb, std::thread::hardware_concurrency(), grade::machineMemoryMb());
    job.limits.memoryMb = plan.memoryMb;
    auto outcomes = grade::runInWorkers(files.size(), plan.jobs, job.limits, [&](size_t i) {
        // The result leaves as a string of its own, built before the release, so the terms made
        // for one submission can be dropped before the next.
        TermMark mark = markTerms();
        std::string json = grade::submissionJson(grade::gradeEntry(*exercise, files[i], job.opts));
        releaseTerms(mark);
        return json;
    });

    grade::Grading g;
    g.exercise = exerciseFile;
    for (size_t i = 0; i < files.size(); ++i) {
        // Outcomes are matched to files by index alone, so files must not change between the run
        // and this loop.
        const grade::WorkerOutcome& o = outcomes[i];
        std::optional<grade::Submission> s;
        // This wording stands when the text is not JSON at all; submissionFromJson is handed the
        // same string for its own reason, and a failed worker's reason replaces it.
        std::string bad = "the worker's result could not be read";
        if (o.ok) {
            if (auto v = parseJson(o.text)) s = grade::submissionFromJson(o.text, *v, bad);
        } else {
            bad = o.why;
        }
        // A submission without a usable result still gets an entry, under its own name and in its
        // own place, so one bad worker neither shortens the report nor stops the others from being
        // reported.
        g.submissions.push_back(s ? std::move(*s) : grade::errorSubmission(files[i].name, bad));
    }
    return emit(g, job.format);
}

} // namespace kora::cli
