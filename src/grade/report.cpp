/*
 * Turns a finished grading into text for a terminal, JSON, JUnit XML, TAP or Gradescope, and reads
 * the JSON form back so that partial results can be joined. formatGrading picks the writer; the
 * writers only read the Grading, build a string from small helpers and return it, with nothing
 * kept between calls. The helpers draw on the same predicates, holds, refuted and passed, so the
 * formats agree on what counts as success. For a merge, readGrading parses the documents one at a
 * time and mergeGradings then joins them into one Grading, which can be written in any format or
 * turned into an exit status by gradingStatus.
 */
#include "grade/report.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "terms/text.h"

namespace kora::grade {

namespace {

// Must list the results in the order the enum declares them: totals counts by enum value, and the
// reports pair n[i] with kResults[i]. Swap two entries and the counts are printed under the wrong
// names.
constexpr std::array<Result, 5> kResults = {Result::Verified, Result::VerifiedBeyondRules,
                                            Result::NotVerified, Result::Rejected, Result::Error};

// Indexed by the numeric value of Result, so NotVerified, the third enumerator, is counted in
// n[2]. A new enumerator needs this size and kResults to grow with it, or the increment would
// write past the array.
std::array<int, 5> totals(const Grading& g) {
    std::array<int, 5> n{};
    for (const auto& s : g.submissions)
        ++n[static_cast<size_t>(s.result)];
    return n;
}

// Verified beyond the rules passes too, even though it may earn less than full score. TAP's
// top-level points and the exit status both rest on this.
bool passed(const Submission& s) {
    return s.result == Result::Verified || s.result == Result::VerifiedBeyondRules;
}

// A file name or a reason on one line of a terminal: every control character
// (ESC, a line end, a tab) shown as ^X, as the checker shows an illegal
// character, so that a student's file name neither acts on the teacher's
// terminal nor splits a row.
std::string visible(std::string_view s) {
    std::string out;
    for (char ch : s) {
        // Compared as unsigned: where char is signed, the bytes of a UTF-8 letter are negative and
        // would all fall below 0x20.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            out += '^';
            // Flipping bit 6 gives the usual caret letter: ESC 0x1b becomes 0x5b, shown as ^[, and
            // DEL 0x7f becomes 0x3f, shown as ^?.
            out += static_cast<char>(c ^ 0x40);
        } else {
            out += ch;
        }
    }
    return out;
}

// What is left after the conditions that hold and those refuted. The subtraction works because
// holds() excludes refuted conditions, so none is taken off twice: 6 conditions with 3 holding, 1
// false and 1 overflowing leave 1.
int unknownCount(const Submission& s) {
    return static_cast<int>(s.conditions.size()) - s.count(&GradedCondition::holds) -
           s.count(&GradedCondition::refuted);
}

// "condition 2 (WHILE at line 5: the body keeps the invariant)"
std::string conditionName(const GradedCondition& c) {
    std::string name = "condition " + std::to_string(c.number);
    return c.where.empty() ? name : name + " (" + c.where + ")";
}

// What a condition's verdict says, in one line: "proved by the rules", "false:
// x = 3; remains x>3".
std::string conditionSummary(const GradedCondition& c) {
    // A refutation outweighs the rules' proof, so a condition that is both proved and refuted goes
    // on to be reported as false or overflowing.
    if (c.proved && !c.refuted()) return "proved by the rules";
    std::string out;
    if (c.holds())
        out = "valid beyond the rules";
    else if (c.verdict == "false")
        out = "false";
    else if (c.verdict == "overflow")
        out = "false through 16-bit overflow";
    else
        out = "not proved, undecided";
    // The tail depends on the rules: an unproved condition shows its remainder, as in "false: x =
    // 3; remains x>3", while one proved yet refuted ends in "(the rules proved it)" so that the
    // disagreement can be seen.
    if (c.refuted() && !c.counterexample.empty()) out += ": " + c.counterexample;
    if (!c.proved)
        out += "; remains " + c.remainder;
    else if (c.refuted())
        out += " (the rules proved it)";
    return out;
}

// The hints on one line: "first; second".
std::string joinedHints(const GradedCondition& c) {
    std::string out;
    for (const std::string& h : c.hints)
        out += (out.empty() ? "" : "; ") + h;
    return out;
}

// ---- text

std::string textReport(const Grading& g) {
    std::string out;
    // Holds only the fixed columns, 71 characters while the values fit their widths; the longest
    // result name, "verified-beyond-rules", is exactly 21. File names and reasons have no length
    // limit, so they are appended to the string instead and are never cut off here.
    char line[160];
    std::snprintf(line, sizeof line, "%-21s %5s %5s %6s %5s %5s %8s %7s  %s\n", "RESULT", "SCORE",
                  "CONDS", "PROVED", "HOLDS", "FALSE", "OVERFLOW", "UNKNOWN", "FILE");
    out += line;
    for (const auto& s : g.submissions) {
        // The FALSE column counts isFalse, not refuted, so an overflowing condition appears under
        // OVERFLOW alone and HOLDS, FALSE, OVERFLOW and UNKNOWN add up to CONDS.
        std::snprintf(line, sizeof line, "%-21s %5s %5zu %6d %5d %5d %8d %7d  ",
                      resultName(s.result), scoreText(s.score).c_str(), s.conditions.size(),
                      s.provedByRules(), s.count(&GradedCondition::holds),
                      s.count(&GradedCondition::isFalse), s.count(&GradedCondition::overflows),
                      unknownCount(s));
        out += line + visible(s.file);
        if (!s.reason.empty()) out += ": " + visible(s.reason);
        out += "\n";
    }
    auto n = totals(g);
    out += std::to_string(g.submissions.size()) +
           (g.submissions.size() == 1 ? " submission:" : " submissions:");
    for (size_t i = 0; i < kResults.size(); ++i)
        out += (i ? ", " : " ") + std::to_string(n[i]) + " " + resultName(kResults[i]);
    return out + "\n";
}

// ---- JSON

std::string jsonReport(const Grading& g) {
    std::string out = "{\"exercise\": " + jsonQuoted(g.exercise) + ",\n \"submissions\": [";
    for (size_t i = 0; i < g.submissions.size(); ++i)
        out += (i ? ",\n  " : "\n  ") + submissionJson(g.submissions[i]);
    // readGrading does not read the totals back; they are counted afresh from the submissions, so
    // a merged document gets its own.
    out += "],\n \"totals\": {";
    auto n = totals(g);
    for (size_t i = 0; i < kResults.size(); ++i)
        out += (i ? ", " : "") + jsonQuoted(resultName(kResults[i])) + ": " + std::to_string(n[i]);
    // Conditions, not submissions: how many of all end in overflow.
    int overflow = 0;
    for (const auto& s : g.submissions)
        overflow += s.count(&GradedCondition::overflows);
    return out + ", \"overflow\": " + std::to_string(overflow) + "}}\n";
}

// ---- JUnit XML

// Text for an attribute or element: the five entities escaped, and the control
// characters that XML 1.0 cannot hold shown as '?'.
std::string xml(std::string_view s) {
    std::string out;
    for (char ch : s) {
        // Unsigned, so that bytes of 0x80 and above are not taken for control characters and
        // turned into '?'.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += (c < 0x20 && ch != '\n' && ch != '\t') ? '?' : ch;
        }
    }
    return out;
}

// `inner` is put in as it is and must already be XML, as failure() returns it; `file` and `name`
// are escaped here and must come in raw, or an ampersand would be escaped twice.
std::string testcase(const std::string& file, const std::string& name, const std::string& inner) {
    std::string out = "    <testcase classname=\"" + xml(file) + "\" name=\"" + xml(name) + "\"";
    return inner.empty() ? out + "/>\n" : out + ">\n" + inner + "    </testcase>\n";
}

// `element` is written unescaped and so has to be a plain tag name; the callers pass "failure" or
// "error". The other three are raw text.
std::string failure(const char* element, const std::string& type, const std::string& message,
                    const std::string& body) {
    return "      <" + std::string(element) + " type=\"" + xml(type) + "\" message=\"" +
           xml(message) + "\">" + xml(body) + "</" + element + ">\n";
}

// The body of a JUnit failure, one fact per line; xml() lets the line ends through, so the layout
// survives the escaping.
std::string conditionDetail(const GradedCondition& c) {
    std::string out = "condition: " + c.condition + "\n";
    if (!c.where.empty()) out += "origin: " + c.where + "\n";
    if (!c.proved) out += "remains: " + c.remainder + "\n";
    out += "opinion: " + c.verdict + "\n";
    if (c.refuted() && !c.counterexample.empty()) {
        out += "counterexample: " + c.counterexample + "\n";
        if (!c.state.empty()) out += "state: " + c.state + "\n";
    }
    for (const std::string& h : c.hints)
        out += "hint: " + h + "\n";
    return out;
}

struct JunitCounts {
    int tests = 0, failures = 0, errors = 0;
};

// A submission's suite; its counts are added to `all`.
std::string junitSuite(const Submission& s, JunitCounts& all) {
    // One test case stands for the submission itself and one more for each condition, so a kept
    // specification with 3 conditions, one of them undecided, gives tests 4 and failures 1.
    std::string cases;
    int tests = 0, failures = 0, errors = 0;
    // Tested before the specification, since an ungraded submission may have no specification
    // verdict and would otherwise be counted as a failure instead of an error.
    if (s.result == Result::Error) {
        ++tests, ++errors;
        cases += testcase(s.file, "grading", failure("error", "error", s.reason, s.reason + "\n"));
    } else if (s.specification != "kept") {
        ++tests, ++failures;
        // An empty specification means the comparison was never made, which is reported here as a
        // syntax rejection.
        std::string name = s.specification == "changed" ? "specification" : "syntax";
        cases += testcase(s.file, name, failure("failure", "rejected", s.reason, s.reason + "\n"));
    } else {
        ++tests;
        cases += testcase(s.file, "specification", "");
    }
    for (const auto& c : s.conditions) {
        ++tests;
        std::string inner;
        if (!c.holds()) {
            ++failures;
            // Refuted conditions carry their verdict, "false" or "overflow", as the type; the
            // others that do not hold share "unknown", whatever the verdict text is.
            std::string type = c.refuted() ? c.verdict : "unknown";
            inner = failure("failure", type, conditionSummary(c), conditionDetail(c));
        }
        cases += testcase(s.file, conditionName(c), inner);
    }
    // The opening tag carries the counts, so it can be built only after the cases have been
    // gathered.
    std::string out = "  <testsuite name=\"" + xml(s.file) + "\" tests=\"" + std::to_string(tests) +
                      "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
                      std::to_string(errors) + "\" skipped=\"0\">\n";
    out += "    <properties>\n      <property name=\"result\" value=\"" +
           std::string(resultName(s.result)) + "\"/>\n      <property name=\"score\" value=\"" +
           scoreText(s.score) + "\"/>\n    </properties>\n";
    all.tests += tests, all.failures += failures, all.errors += errors;
    return out + cases + "  </testsuite>\n";
}

std::string junitReport(const Grading& g) {
    // The suites are built first because the root element, written ahead of them, needs the sums
    // that junitSuite adds to `n`.
    std::string suites;
    JunitCounts n;
    for (const auto& s : g.submissions)
        suites += junitSuite(s, n);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kora grade " +
           xml(g.exercise) + "\" tests=\"" + std::to_string(n.tests) + "\" failures=\"" +
           std::to_string(n.failures) + "\" errors=\"" + std::to_string(n.errors) + "\">\n" +
           suites + "</testsuites>\n";
}

// ---- TAP

// A test point's description: one line, without the '#' that starts a directive.
std::string tapText(std::string_view s) {
    // Backslashes are doubled so that an escaped '#' stays distinct from a backslash in the text.
    // File names reach this through visible(), which has already made a line end ^J; condition
    // names do not, so the line end is replaced here.
    std::string out;
    for (char c : s) {
        if (c == '#')
            out += "\\#";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c == '\n' ? ' ' : c;
    }
    return out;
}

// A YAML block of `key: "value"` lines at `indent`.
std::string tapYaml(const std::string& indent,
                    const std::vector<std::pair<std::string, std::string>>& fields) {
    // The block sits two spaces deeper than its test point, which is how TAP ties it to that
    // point. Values are written as JSON strings, which YAML reads as double-quoted scalars, so
    // colons and '#' in a formula need no further care.
    std::string out = indent + "  ---\n";
    for (const auto& [k, v] : fields)
        out += indent + "  " + k + ": " + jsonQuoted(v) + "\n";
    return out + indent + "  ...\n";
}

std::string tapSubtest(const Submission& s) {
    const std::string in = "    ";
    // The plan counts the specification as point 1, so the conditions are numbered from 2: with 3
    // conditions it reads 1..4. A plan that differs from the number of points makes a TAP reader
    // fail the subtest.
    std::string out = in + "1.." + std::to_string(s.conditions.size() + 1) + "\n";
    // Can be written without a test because tapReport calls this only for a submission whose
    // specification was kept.
    out += in + "ok 1 - specification kept\n";
    int k = 1;
    for (const auto& c : s.conditions) {
        ++k;
        out += in + (c.holds() ? "ok " : "not ok ") + std::to_string(k) + " - " +
               tapText(conditionName(c)) + "\n";
        if (c.holds()) continue;
        std::vector<std::pair<std::string, std::string>> fields = {
            {"message", conditionSummary(c)}, {"condition", c.condition}, {"verdict", c.verdict}};
        if (!c.proved) fields.push_back({"remainder", c.remainder});
        if (c.refuted() && !c.counterexample.empty())
            fields.push_back({"counterexample", c.counterexample});
        if (!c.hints.empty()) fields.push_back({"hint", joinedHints(c)});
        out += tapYaml(in, fields);
    }
    return out;
}

std::string tapReport(const Grading& g, int version) {
    std::string out = "TAP version " + std::to_string(version) + "\n";
    out += "1.." + std::to_string(g.submissions.size()) + "\n";
    size_t k = 0;
    for (const auto& s : g.submissions) {
        ++k;
        // Rejected submissions and errors get no subtest, only their top-level point. Where there
        // is a subtest it comes before the point that sums it up, as TAP expects.
        bool graded = s.specification == "kept";
        if (graded) out += "# Subtest: " + tapText(visible(s.file)) + "\n" + tapSubtest(s);
        out += (passed(s) ? "ok " : "not ok ") + std::to_string(k) + " - " +
               tapText(visible(s.file)) + ": " + resultName(s.result) + ", score " +
               scoreText(s.score) + "\n";
        if (!s.reason.empty()) out += tapYaml("", {{"message", s.reason}});
    }
    return out;
}

// ---- Gradescope

std::string number(double x) {
    // At most four significant digits, without trailing zeros: 1.0/3 is written 0.3333 and 0.25
    // stays 0.25. The result goes into the JSON unquoted, as a number.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", x);
    return buf;
}

// The status is given outright rather than left to follow from the score, because the
// specification test is worth 0 of 0 and its score says nothing about passing.
std::string gradescopeTest(const std::string& name, double score, double max, bool ok,
                           const std::string& output) {
    return "{\"name\": " + jsonQuoted(name) + ", \"score\": " + number(score) +
           ", \"max_score\": " + number(max) +
           ", \"status\": " + (ok ? "\"passed\"" : "\"failed\"") +
           ", \"visibility\": \"visible\", \"output\": " + jsonQuoted(output) + "}";
}

void gradescopeTests(const Submission& s, const std::string& prefix,
                     std::vector<std::string>& tests) {
    bool kept = s.specification == "kept";
    std::string specOut = kept ? "the precondition, the postcondition and the fixed assertions are "
                                 "those of the exercise"
                               : s.reason;
    // With no conditions to share the marks, a single failed test worth 0 of 1 carries the reason.
    // Returning here also keeps 1 / n below from dividing by zero.
    if (s.result == Result::Error || s.conditions.empty()) {
        tests.push_back(
            gradescopeTest(prefix + (s.specification == "changed" ? "specification" : "grading"), 0,
                           1, false, specOut));
        return;
    }
    // Worth nothing, so that the maxima of the condition tests alone add up to 1.
    tests.push_back(gradescopeTest(prefix + "specification", 0, 0, kept, specOut));
    double n = static_cast<double>(s.conditions.size());
    int holding = s.count(&GradedCondition::holds);
    for (const auto& c : s.conditions) {
        // The submission's score is split evenly over the conditions that hold. With 3 of 4
        // holding and a score of 0.375, each of the three earns 0.125 of a possible 0.25 and the
        // fourth earns 0. When none holds, the check on `holding` avoids the division.
        double score = c.holds() && holding ? s.score / holding : 0;
        std::string output = conditionSummary(c);
        for (const std::string& h : c.hints)
            output += "\nhint: " + h;
        tests.push_back(gradescopeTest(prefix + conditionName(c), score, 1 / n, c.holds(), output));
    }
}

std::string gradescopeReport(const Grading& g) {
    double score = 0;
    std::vector<std::string> tests;
    // Test names are prefixed with the file only when there are several submissions, to tell apart
    // tests of the same name.
    bool several = g.submissions.size() > 1;
    std::string output;
    for (const auto& s : g.submissions) {
        // The top-level score is the sum over the submissions: a lone one gives its own score, and
        // two with 1.0 and 0.375 give 1.375.
        score += s.score;
        gradescopeTests(s, several ? s.file + ": " : "", tests);
        output += s.file + ": " + resultName(s.result) +
                  (s.reason.empty() ? "" : " (" + s.reason + ")") + "\n";
    }
    std::string out = "{\"score\": " + number(score) + ", \"output\": " + jsonQuoted(output) +
                      ", \"visibility\": \"visible\", \"tests\": [";
    for (size_t i = 0; i < tests.size(); ++i)
        out += (i ? ",\n  " : "\n  ") + tests[i];
    return out + "]}\n";
}

} // namespace

// Names are matched exactly, in lower case; anything else gives nullopt and is left to the caller
// to report.
std::optional<Format> formatFromName(std::string_view name) {
    if (name == "text") return Format::Text;
    if (name == "json") return Format::Json;
    if (name == "junit") return Format::Junit;
    if (name == "tap") return Format::Tap;
    if (name == "gradescope") return Format::Gradescope;
    return std::nullopt;
}

// `tapVersion` matters to TAP alone, where it changes just the version line. A new Format needs a
// case here as well as a name in formatFromName; without the case the result is an empty string.
std::string formatGrading(const Grading& g, Format format, int tapVersion) {
    switch (format) {
    case Format::Text: return textReport(g);
    case Format::Json: return jsonReport(g);
    case Format::Junit: return junitReport(g);
    case Format::Tap: return tapReport(g, tapVersion);
    case Format::Gradescope: return gradescopeReport(g);
    }
    return {};
}

// 1 as soon as one submission is not verified, rejected or an error; 0 otherwise, which includes a
// grading with no submissions.
int gradingStatus(const Grading& g) {
    for (const auto& s : g.submissions)
        if (!passed(s)) return 1;
    return 0;
}

std::optional<Grading> readGrading(const std::string& doc, std::string& why) {
    std::optional<Json> v = parseJson(doc, &why);
    if (!v) return std::nullopt;
    const Json* subs = v->get("submissions");
    // Valid JSON of another shape is turned away here, before any submission is read; for the
    // exercise only the member's presence is tested.
    if (!subs || subs->kind() != Json::Kind::Array || !v->get("exercise")) {
        why = "not a result of kora grade --format json";
        return std::nullopt;
    }
    Grading g;
    g.exercise = v->text("exercise");
    for (const Json& s : subs->items()) {
        // One unreadable submission discards the whole document, so a merge cannot quietly lose a
        // student; `why` is then the one submissionFromJson was given to fill.
        auto sub = submissionFromJson(doc, s, why);
        if (!sub) return std::nullopt;
        g.submissions.push_back(std::move(*sub));
    }
    return g;
}

// Takes the parts by value because their submissions are moved out. No parts at all give an empty
// Grading, not an error.
std::optional<Grading> mergeGradings(std::vector<Grading> parts, std::string& why) {
    Grading all;
    for (size_t i = 0; i < parts.size(); ++i) {
        // The first part has nothing to be compared with and sets the exercise; the later ones
        // must name the same text exactly.
        if (i && parts[i].exercise != all.exercise) {
            why = "the results are of different exercises: " + all.exercise + " and " +
                  parts[i].exercise;
            return std::nullopt;
        }
        all.exercise = parts[i].exercise;
        for (auto& s : parts[i].submissions)
            all.submissions.push_back(std::move(s));
    }
    // Sorting by file name makes the order independent of how the work was divided, and it puts
    // equal names side by side, which the duplicate check below relies on.
    std::stable_sort(all.submissions.begin(), all.submissions.end(),
                     [](const Submission& a, const Submission& b) { return a.file < b.file; });
    for (size_t i = 1; i < all.submissions.size(); ++i) {
        // Comparing neighbours is enough after the sort. A repeated file fails the whole merge,
        // since keeping either result would mean choosing between two grades.
        if (all.submissions[i].file == all.submissions[i - 1].file) {
            why = all.submissions[i].file + " is in two results";
            return std::nullopt;
        }
    }
    return all;
}

} // namespace kora::grade
