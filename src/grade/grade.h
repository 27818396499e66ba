#pragma once
// Grading one submission against an exercise: the exercise fixes what the
// program must meet (its precondition, its postcondition and every assertion marked
// "% fixed"), the submission must keep it, and its conditions are proved by the
// rules and given the second opinion as `kora prove --json` gives them.
//
// A graded submission is plain data (texts and counts, no terms), so that a
// worker process can hand it back as JSON and `kora grade --merge` can read it
// again; the JSON of a condition is kept as the text `kora prove --json` writes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grade/walk.h"
#include "prover/budget.h"
#include "terms/arithmetic.h"
#include "terms/term.h"
#include "json/json.h"

namespace kora::grade {

enum class Result : uint8_t {
    Verified,            // every condition proved by the rules (and none false)
    VerifiedBeyondRules, // every condition proved or found valid by the second opinion
    NotVerified,         // some condition false or undecided
    Rejected,            // syntax error, not parsable, no conditions, specification changed
    Error,               // could not be graded: unreadable, out of time or memory, crashed
};

// "verified", "verified-beyond-rules", "not-verified", "rejected", "error".
const char* resultName(Result r);
std::optional<Result> resultFromName(std::string_view name);

// How much a submission earns; every score lies in 0..1.
struct Credit {
    double beyondRules = 0.8; // verified beyond the rules
    double partial = 0.5;     // not verified: this times the share of conditions that hold
};

struct GradeOptions {
    long maxSteps = kDefaultMaxSteps; // the prover's budget per condition
    unsigned solverTimeoutMs = 2000;  // per solver query
    bool opinion = true;              // false: the rules only
    bool hints = true;                // the second opinion's checked hints, with the opinion
    // What the conditions mean, unless the exercise's own line says it.
    Arithmetic arithmetic = Arithmetic::Bits16;
    Credit credit;
};

// An assertion of the exercise that every submission must keep.
struct FixedAssertion {
    Term formula = nullptr;
    bool invariant = false; // a loop's invariant, else an intermediate assertion
    int line = 0;
};

// A WHILE loop's variant in the exercise: a submission must keep it, so that
// its loops are shown to end as the exercise's are.
struct FixedVariant {
    Term expr = nullptr;
    int line = 0;
};

struct Exercise {
    std::string file;
    Term pre = nullptr, post = nullptr;
    std::vector<FixedAssertion> fixed;
    // Every submission is judged in it: the exercise's line, else the option.
    Arithmetic arithmetic = Arithmetic::Bits16;
    std::vector<FixedVariant> variants;
};

// The exercise read from its text, or nullopt with `why` set to a one-line
// reason (a syntax diagnostic, "not parsable", "no conditions", "the
// precondition is unsatisfiable"). Its terms must outlive the grading.
std::optional<Exercise> loadExercise(const std::string& file, std::string_view text,
                                     const GradeOptions& opts, std::string& why);

struct GradedCondition {
    int number = 0;
    std::string condition; // one-line layout
    bool proved = false;   // by the rules
    std::string remainder; // what the rules left, "" when proved
    std::string verdict;   // the second opinion: "proved", "valid", "overflow", "false", "unknown"
    std::string counterexample;     // when false or overflow
    std::string state;              // the state the counterexample describes, when known
    std::string where;              // the origin in words, when known ("WHILE at line 5: ...")
    std::string json;               // the object as `kora prove --json` writes it
    std::vector<std::string> hints; // the second opinion's checked hints, most specific first

    bool holds() const;   // proved or valid, and not refuted
    bool refuted() const; // false or overflow
    bool overflows() const { return verdict == "overflow"; }
    bool isFalse() const { return verdict == "false"; }
};

struct Submission {
    std::string file;
    Result result = Result::Error;
    double score = 0;
    std::string reason;        // why rejected or an error; "" otherwise
    std::string specification; // "kept", "changed", or "" when not compared
    bool vacuous = false;      // the precondition is unsatisfiable
    std::vector<GradedCondition> conditions;

    int count(bool (GradedCondition::*is)() const) const;
    int provedByRules() const;
};

// Grades a submission's text (already read in text mode) in this process.
// Nothing is written anywhere; the terms made are left to the caller's arena.
Submission gradeText(const Exercise& ex, const std::string& file, std::string_view text,
                     const GradeOptions& opts);

// A course's copy judged against its exercise as a submission is: 0 solved
// (verified, the fixed parts kept), 1 not verified, 2 rejected (a syntax error,
// the fixed parts changed), 3 it could not be judged. On a large stack; the
// terms it makes are released.
int judgeCopy(std::string_view exercise, std::string_view copy, unsigned timeoutMs);
// The same for a file; an unreadable one is an error with the reason.
Submission gradeFile(const Exercise& ex, const std::string& file, const GradeOptions& opts);

// The same for an entry of a class: read from its path, named by its name;
// an entry with an error is that error.
Submission gradeEntry(const Exercise& ex, const Entry& entry, const GradeOptions& opts);

// A submission that could not be graded.
Submission errorSubmission(const std::string& file, const std::string& reason);

// The result and score that the conditions give (Rejected and Error keep theirs).
void settle(Submission& s, const Credit& credit);

// The submission's object of the `kora grade --format json` document, on one
// line per condition; and read back from a parsed one.
std::string submissionJson(const Submission& s);
std::optional<Submission> submissionFromJson(const std::string& doc, const Json& v,
                                             std::string& why);

// A score as written: rounded to 3 decimals, at least one decimal ("1.0", "0.833").
std::string scoreText(double score);

} // namespace kora::grade
