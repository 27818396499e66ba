// kora grade EXERCISE SUBMISSION... [options]: every submission graded against
// the exercise, each in a worker process of its own, in one of the formats
// teachers and autograders read.
// kora grade --merge RESULT.json... [--format F]: the JSON results of several
// shards as one.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "grade/grade.h"
#include "grade/report.h"
#include "grade/workers.h"
#include "terms/term.h"
#include "terms/textfile.h"

namespace kora::cli {

namespace {

namespace fs = std::filesystem;

// What the command line asks for: parseArgs fills it, and merge and cmdGrade only read it. An
// option not given keeps its default, so shard 1 of 1 takes every submission.
struct GradeJob {
    std::vector<std::string> paths; // the exercise first, unless merging
    bool merge = false;
    grade::Format format = grade::Format::Text;
    grade::GradeOptions opts;
    grade::WorkerLimits limits;
    unsigned jobs = 0; // 0: the machine's cores
    long shard = 1, shards = 1;
};

// Reads a number from 0 to 1. A null or empty string fails, and `out` is written only on success,
// so a default credit survives a bad value.
bool parseFraction(const char* s, double& out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    double v = std::strtod(s, &end);
    // `*end` refuses trailing text such as "0.5x". The range test is negated as a whole so that
    // "nan", which strtod accepts, fails too.
    if (*end || !(v >= 0 && v <= 1)) return false;
    out = v;
    return true;
}

// "K/N" with 1 <= K <= N.
bool parseShard(const char* s, long& k, long& n) {
    // Splits at the first slash: "2/4" gives k = 2 and n = 4, while "5/4" fails on k <= n.
    const char* slash = s ? std::strchr(s, '/') : nullptr;
    if (!slash) return false;
    std::string left(s, slash);
    return parseCount(left.c_str(), k) && parseCount(slash + 1, n) && k <= n;
}

// Returns 0 with `job` filled, or the usage error's status at the first bad argument. Options and
// paths may be mixed, and the paths keep their order, which makes the first one the exercise.
int parseArgs(int argc, char** argv, GradeJob& job) {
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        // Steps over the option's value and turns a failed test into the usage error. The caller
        // parses the value in the argument `ok`, before this runs, and `a` still points at the
        // option for the message.
        auto needs = [&](bool ok, const char* what) {
            ++i;
            return ok ? 0 : usageError((std::string("grade: ") + a + " needs " + what).c_str());
        };
        int rc = 0;
        if (!std::strcmp(a, "--merge")) {
            job.merge = true;
        } else if (!std::strcmp(a, "--format")) {
            auto f = v ? grade::formatFromName(v) : std::nullopt;
            // The value is stored only when `needs` returns 0, so an empty `f` is never
            // dereferenced. The numeric options below follow the same pattern, which puts their
            // range test before the narrowing cast.
            if (!(rc = needs(f.has_value(), "text, json, junit, tap or gradescope")))
                job.format = *f;
        } else if (!std::strcmp(a, "-j") || !std::strcmp(a, "--jobs")) {
            if (!(rc = needs(parseCount(v, n) && n <= 1024, "a number of jobs, 1 to 1024")))
                job.jobs = static_cast<unsigned>(n);
        } else if (!std::strcmp(a, "--max-steps")) {
            if (!(rc = needs(parseCount(v, n), "a positive whole number"))) job.opts.maxSteps = n;
        } else if (!std::strcmp(a, "--timeout")) {
            if (!(rc = needs(parseCount(v, n) && n <= 86400000, "milliseconds, 1 to 86400000")))
                job.limits.wallMs = static_cast<unsigned>(n);
        } else if (!std::strcmp(a, "--solver-timeout")) {
            if (!(rc = needs(parseCount(v, n) && n <= 3600000, "milliseconds, 1 to 3600000")))
                job.opts.solverTimeoutMs = static_cast<unsigned>(n);
        } else if (!std::strcmp(a, "--memory")) {
            if (!(rc = needs(parseCount(v, n) && n <= (1L << 24), "megabytes")))
                job.limits.memoryMb = static_cast<size_t>(n);
        } else if (!std::strcmp(a, "--no-opinion")) {
            job.opts.opinion = false;
        } else if (!std::strcmp(a, "--beyond-rules-credit")) {
            rc = needs(parseFraction(v, job.opts.credit.beyondRules), "a number from 0 to 1");
        } else if (!std::strcmp(a, "--partial-credit")) {
            rc = needs(parseFraction(v, job.opts.credit.partial), "a number from 0 to 1");
        } else if (!std::strcmp(a, "--shard")) {
            rc = needs(parseShard(v, job.shard, job.shards), "K/N with 1 <= K <= N");
        } else if (a[0] == '-' && a[1] != '\0') {
            // A lone "-" does not come here; it is taken as a path.
            return usageError((std::string("grade: unknown option ") + a).c_str());
        } else {
            job.paths.push_back(a);
        }
        if (rc) return rc;
    }
    if (job.merge && job.paths.empty()) return usageError("grade: --merge needs RESULT.json files");
    if (!job.merge && job.paths.size() < 2)
        return usageError("grade: EXERCISE and at least one SUBMISSION needed");
    return 0;
}

// Compares the files themselves, not the spelling of their paths, so the exercise is recognised
// under another relative path or through a link. An error counts as not the same.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Every submission named: a file as given, a directory as every .ver file
// below it; sorted by name, each once, the exercise left out of directories.
std::vector<std::string> submissionFiles(const std::vector<std::string>& args,
                                         const std::string& exercise) {
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        std::error_code ec;
        // A path that is no directory, or cannot be examined, stays in the list as given. The
        // suffix and exercise tests below apply only to files found in directories.
        if (!fs::is_directory(arg, ec)) {
            files.push_back(arg);
            continue;
        }
        auto opts = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(arg, opts, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::string name = it->path().generic_string();
            if (it->is_regular_file(ec) && isProgramFile(name.c_str()) &&
                !sameFile(it->path(), exercise))
                files.push_back(name);
        }
    }
    // unique drops only neighbours that are equal, so the sort must come first. The sorted order
    // also gives shards run separately the same numbering.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

// The TAP version line: 14, unless the harness running us says it reads an
// older one (prove sets TAP_VERSION to the latest it knows).
int tapVersion() {
    const char* v = std::getenv("TAP_VERSION");
    long n = 0;
    // TAP_VERSION=13 or lower gives 13; unset, unreadable, 14 or higher gives 14.
    return v && parseCount(v, n) && n < 14 ? 13 : 14;
}

// Both ways through the command end here, so a merged result is printed and turned into an exit
// status just like a fresh one.
int emit(const grade::Grading& g, grade::Format format) {
    std::fputs(grade::formatGrading(g, format, tapVersion()).c_str(), stdout);
    std::fflush(stdout);
    return grade::gradingStatus(g);
}

// Reads all parts before printing anything: one unreadable file or a failed merge ends with status
// 3 and no output on stdout.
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

// Returns 3 when the exercise cannot be read and 2 when it is rejected; otherwise the grading
// decides the status.
int cmdGrade(int argc, char** argv) {
    GradeJob job;
    if (int rc = parseArgs(argc, argv, job)) return rc;
    if (job.merge) return merge(job);

    const std::string& exerciseFile = job.paths.front();
    std::optional<std::string> text = readInput(exerciseFile);
    if (!text) return 3;
    std::string why;
    std::optional<grade::Exercise> exercise =
        grade::loadExercise(exerciseFile, *text, job.opts, why);
    if (!exercise) {
        std::fprintf(stderr, "kora: %s: exercise rejected: %s\n", exerciseFile.c_str(),
                     why.c_str());
        return 2;
    }

    std::vector<std::string> all = submissionFiles(
        std::vector<std::string>(job.paths.begin() + 1, job.paths.end()), exerciseFile);
    std::vector<std::string> files;
    // Deals the sorted list out in turn: with --shard 2/3 the indexes 1, 4, 7 and so on are taken.
    // Shards given the same list therefore never overlap and together cover it.
    for (size_t i = 0; i < all.size(); ++i)
        if (static_cast<long>(i % static_cast<size_t>(job.shards)) == job.shard - 1)
            files.push_back(all[i]);

    // hardware_concurrency may return 0 when the number of cores is unknown, hence the floor of 1.
    unsigned jobs = job.jobs ? job.jobs : std::max(1u, std::thread::hardware_concurrency());
    auto outcomes = grade::runInWorkers(files.size(), jobs, job.limits, [&](size_t i) {
        // The mark is set after the exercise was loaded, so the release covers only what grading
        // this submission added. The result is turned into a string first, and the graded
        // submission is gone before its terms are released.
        TermMark mark = markTerms();
        std::string json = grade::submissionJson(grade::gradeFile(*exercise, files[i], job.opts));
        releaseTerms(mark);
        return json;
    });

    grade::Grading g;
    g.exercise = exerciseFile;
    // Outcome i belongs to files[i], so the report keeps the sorted order.
    for (size_t i = 0; i < files.size(); ++i) {
        const grade::WorkerOutcome& o = outcomes[i];
        std::optional<grade::Submission> s;
        // This text stands when the worker succeeded but its output does not parse as JSON; a
        // failed worker's own reason replaces it below.
        std::string bad = "the worker's result could not be read";
        if (o.ok) {
            if (auto v = parseJson(o.text)) s = grade::submissionFromJson(o.text, *v, bad);
        } else {
            bad = o.why;
        }
        // A submission without a usable result still gets an entry, carrying the reason, so every
        // file of the shard appears in the report.
        g.submissions.push_back(s ? std::move(*s) : grade::errorSubmission(files[i], bad));
    }
    return emit(g, job.format);
}

} // namespace kora::cli
