#pragma once
// The results of a grading run in the formats teachers and autograders read:
// a text table, the JSON document (also what --merge reads), JUnit XML, TAP
// and Gradescope's results.json. Every text depends only on the results, in
// their order: the same submissions give the same bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grade/grade.h"

namespace kora::grade {

struct Grading {
    std::string exercise;
    std::vector<Submission> submissions; // in file order
};

enum class Format { Text, Json, Junit, Tap, Gradescope };
std::optional<Format> formatFromName(std::string_view name);

// The document in `format`; `tapVersion` is the version line TAP gets (14, or
// 13 for a harness that reads no later one).
std::string formatGrading(const Grading& g, Format format, int tapVersion = 14);

// 0 every submission verified (by the rules or beyond them), else 1.
int gradingStatus(const Grading& g);

// A JSON document of `kora grade --format json` read back, or nullopt with `why`.
std::optional<Grading> readGrading(const std::string& doc, std::string& why);

// Several results of one exercise as one, in file order; nullopt with `why`
// when the exercises differ or a file is graded twice.
std::optional<Grading> mergeGradings(std::vector<Grading> parts, std::string& why);

} // namespace kora::grade
