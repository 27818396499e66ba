// kora grade as a teacher's script and an autograder see it: a small exercise
// and a class of submissions, each format read by a reader of that format.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "kora_run.h"

namespace {

using namespace e2e;

// Grades a fixture class and some submissions built on the spot, and has most formats read back by
// a consumer: Python scripts for JSON, JUnit and Gradescope, the prove harness for TAP. The
// scripts assert the structure themselves and print a plain table, which the C++ side then
// compares or searches. Many tests share kClass, one exercise with a directory of twelve
// submissions, so adding or changing a fixture there shifts counts, scores and plans in several
// tests at once.
const std::string kGrade = std::string(KORA_FIXTURES) + "/grade/";
// The exercise and the class, with a step budget that the long way round blows.
const std::string kClass = kGrade + "exercise.ver " + kGrade + "class --max-steps 40";

// Each test file keeps its own copy in an unnamed namespace, so the copies do not clash when
// linked together.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Asks the shell, whose command -v succeeds only for a name it can resolve. Tests use it to skip
// rather than fail where a reader is not installed.
bool onPath(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a python3 script on a file; its stdout and status.
Outcome python(const std::string& script, const std::string& file) {
    // stderr is sent to the same file as stdout, so the traceback of a failed Python assertion
    // ends up in out, which the callers print on failure.
    std::string path = writeFile("check.py", script);
    std::string out = testFile("py.out");
    int rc = std::system(("python3 " + path + " " + file + " >" + out + " 2>&1").c_str());
    Outcome o;
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    o.out = slurp(out);
    return o;
}

// The submissions' files as the output names them: relative to the fixtures.
std::string relative(const std::string& text) {
    std::string out = text;
    // Each round removes one occurrence and so shortens the text, which ends the loop once no copy
    // of the prefix is left.
    for (size_t at; (at = out.find(kGrade)) != std::string::npos;)
        out.erase(at, kGrade.size());
    return out;
}

TEST(GradeCommand, EachKindOfSubmissionInTheClass) {
    // The solver's limits are wide: the condition compared with `kora prove
    // --json` below must not hit a time limit in one run and not the other.
    Outcome o = kora("grade --format json -j 4 --solver-timeout 30000 " + kClass);
    // One submission that is not verified is enough for status 1, even though others in the class
    // pass.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "");
    std::string json = writeFile("class.json", o.out);
    // One line per submission: file, result, score, vacuous, the false
    // conditions' counterexamples, the reason.
    Outcome table = python(R"(import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["exercise"].endswith("exercise.ver")
for s in doc["submissions"]:
    cex = [c["opinion"]["counterexample"] for c in s["conditions"] if c["opinion"]["verdict"] == "false"]
    print(s["file"].split("/grade/")[1], s["result"], s["score"], s["vacuous"], cex, s["reason"])
print(doc["totals"])
)",
                           json);
    // Must hold before the table is compared, as a script that stopped half way would have printed
    // only some rows.
    ASSERT_EQ(table.status, 0) << table.out;
    // Compared as one text, so the order of the rows counts as well. The totals account for all
    // twelve submissions: 2 + 2 + 2 + 6. wrong.ver scores 0.4 because four of its five conditions
    // earn 0.1 each.
    const char* rows[] = {
        "class/beyond.ver verified-beyond-rules 0.8 False [] None",
        "class/budget.ver verified-beyond-rules 0.8 False [] None",
        "class/correct.ver verified 1.0 False [] None",
        "class/dir/first.ver verified 1.0 False [] None",
        "class/dir/second.ver not-verified 0.4 False ['c = 0, k = 1, n = 1'] None",
        "class/invariant.ver rejected 0.0 False [] specification changed: the fixed invariant "
        "c=k-1 (line 6) is missing",
        "class/renamed.ver rejected 0.0 False [] specification changed: postcondition c=n became "
        "d=n",
        "class/strengthened.ver rejected 0.0 False [] specification changed: precondition n>=1 "
        "became n>=1 AND n<=10",
        "class/syntax.ver rejected 0.0 False [] ",
        "class/vacuous.ver rejected 0.0 True [] specification changed: precondition n>=1 became "
        "n>=1 AND n<1; the precondition is unsatisfiable (vacuous)",
        "class/weakened.ver rejected 0.0 False [] specification changed: postcondition c=n became "
        "c>=0",
        "class/wrong.ver not-verified 0.4 False ['c = 0, k = 1, n = 1'] None",
        "{'verified': 2, 'verified-beyond-rules': 2, 'not-verified': 2, 'rejected': 6, 'error': 0, "
        "'overflow': 0}",
    };
    std::string expected;
    for (const char* r : rows)
        expected += std::string(r) + "\n";
    // The syntax error's reason is its diagnostic, with the file's full path.
    std::string got = relative(table.out);
    EXPECT_TRUE(has(got, "class/syntax.ver:6:19: error: DO expected")) << got;
    // The diagnostic holds a path, so it is checked on its own above and then cut out. The erase
    // runs from the end of this prefix up to, but not including, the newline, which leaves the row
    // exactly as the table has it.
    std::string syntaxLine = "class/syntax.ver rejected 0.0 False [] ";
    size_t at = got.find(syntaxLine);
    // An assertion rather than an expectation, because the positions computed next would be
    // meaningless without a match.
    ASSERT_NE(at, std::string::npos) << got;
    got.erase(at + syntaxLine.size(), got.find('\n', at) - at - syntaxLine.size());
    EXPECT_EQ(got, expected);

    // Each condition is the object `kora prove --json` writes for it.
    Outcome prove =
        kora("prove --json --max-steps 40 --timeout 30000 " + kGrade + "class/wrong.ver");
    // Cuts out the object of condition 5, the last one: from its opening to the final "]}", which
    // closes the list and the document. Both searches run from the back, so the same characters
    // earlier in the output do no harm.
    std::string lastCondition = prove.out.substr(prove.out.rfind("{\"number\": 5"));
    lastCondition.erase(lastCondition.rfind("]}"));
    // The match is byte for byte, which is why both commands get the same step budget and the same
    // solver limit.
    EXPECT_TRUE(has(o.out, lastCondition)) << prove.out << "\ngrade:\n" << o.out;
}

TEST(GradeCommand, SameFilesGiveTheSameBytes) {
    for (const char* format : {"text", "json", "junit", "tap", "gradescope"}) {
        SCOPED_TRACE(format);
        // One worker and eight finish the submissions in different orders, and the order of
        // finishing must not show in any format.
        Outcome one = kora(std::string("grade -j 1 --format ") + format + " " + kClass);
        Outcome many = kora(std::string("grade -j 8 --format ") + format + " " + kClass);
        EXPECT_EQ(one.out, many.out);
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(one.err + many.err, "");
    }
}

TEST(GradeCommand, ShardsMergedAreOneRun) {
    Outcome whole = kora("grade --format json " + kClass);
    std::string results;
    for (int k = 1; k <= 3; ++k) {
        Outcome part = kora("grade --format json --shard " + std::to_string(k) + "/3 " + kClass);
        EXPECT_EQ(part.err, "");
        // Makes sure that a shard is really a part; if the option were ignored, each part would
        // equal the whole run.
        EXPECT_NE(part.out, whole.out);
        // Each path is added with a space in front, so the list can be appended to a command as it
        // is.
        results += " " + writeFile("shard" + std::to_string(k) + ".json", part.out);
    }
    Outcome merged = kora("grade --format json --merge" + results);
    EXPECT_EQ(merged.out, whole.out);
    EXPECT_EQ(merged.status, 1);
    // Shards are kept as JSON, yet the merge can write another format, and the result must equal a
    // direct run in that format.
    Outcome text = kora("grade --merge --format text" + results);
    EXPECT_EQ(text.out, kora("grade " + kClass).out);

    // A submission in two results is refused.
    Outcome twice = kora("grade --merge" + results + results.substr(0, results.find(' ', 1)));
    EXPECT_EQ(twice.status, 3);
    EXPECT_TRUE(has(twice.err, "is in two results")) << twice.err;
}

TEST(GradeCommand, JunitIsTheUsualStructure) {
    if (!onPath("python3")) GTEST_SKIP() << "no python3";
    Outcome o = kora("grade --format junit " + kClass);
    EXPECT_EQ(o.err, "");
    // The script recounts the elements against the attributes: tests and failures of each suite,
    // then the sum over all suites against the root. It prints one line per failure for the checks
    // below.
    Outcome check = python(R"(import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "testsuites"
total = 0
for suite in root.findall("testsuite"):
    cases = suite.findall("testcase")
    assert int(suite.get("tests")) == len(cases)
    fails = [c for c in cases if c.find("failure") is not None]
    assert int(suite.get("failures")) == len(fails)
    total += len(cases)
    for c in cases:
        assert c.get("classname") == suite.get("name") and c.get("name")
    for c in fails:
        f = c.find("failure")
        print(suite.get("name").split("/grade/")[1], c.get("name"), f.get("type"), f.get("message"))
        if f.get("type") == "false":
            assert "counterexample: c = 0, k = 1, n = 1\nstate: at the start of" in f.text
            assert "remains: " in f.text
assert int(root.get("tests")) == total
)",
                           writeFile("class.xml", o.out));
    ASSERT_EQ(check.status, 0) << check.out;
    // The word false appears twice because the failure's type is printed before its message, which
    // begins with the same word. The values do refute what remains: with k = 1 and n = 1, 1<=k is
    // true and n<k is 1<1.
    EXPECT_TRUE(has(check.out,
                    "class/wrong.ver condition 5 (FOR at line 6: the body keeps the "
                    "invariant) false false: c = 0, k = 1, n = 1; remains (1<=k ==> n<k)"))
        << check.out;
    EXPECT_TRUE(has(check.out, "class/weakened.ver specification rejected specification changed: "
                               "postcondition c=n became c>=0"))
        << check.out;
}

TEST(GradeCommand, TapIsReadByProve) {
    if (!onPath("prove")) GTEST_SKIP() << "no prove";
    // prove runs the grader as a test script; it says which TAP it reads.
    auto run = [](const std::string& submissions) {
        // prove is told to run the script with sh, and exec then replaces that shell with kora, so
        // the harness gets kora's own output and exit status.
        std::string script =
            writeFile("grade.t", std::string("exec ") + KORA_BINARY + " grade --format tap " +
                                     kGrade + "exercise.ver " + submissions + "\n");
        Outcome o;
        std::string out = testFile("prove.out");
        int rc = std::system(("prove --exec /bin/sh " + script + " >" + out + " 2>&1").c_str());
        o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        o.out = slurp(out);
        return o;
    };
    // Includes a submission verified beyond the rules, which must count as a passed test.
    Outcome pass = run(kGrade + "class/correct.ver " + kGrade + "class/beyond.ver " + kGrade +
                       "class/dir/first.ver");
    EXPECT_EQ(pass.status, 0) << pass.out;
    EXPECT_TRUE(has(pass.out, "Result: PASS")) << pass.out;

    Outcome fail = run(kGrade + "class");
    EXPECT_NE(fail.status, 0) << fail.out;
    // The eight failures are the two submissions not verified and the six rejected ones.
    EXPECT_TRUE(has(fail.out, "Tests: 12 Failed: 8")) << fail.out;
    // The failure has to come from the test results, not from output that the harness could not
    // parse.
    EXPECT_FALSE(has(fail.out, "Parse errors")) << fail.out;

    // Without a harness's version the stream is TAP 14.
    Outcome own = kora("grade --format tap " + kClass);
    // 21 characters are the version line with its newline, 15, and the plan line with its newline,
    // 6.
    EXPECT_EQ(own.out.substr(0, 21), "TAP version 14\n1..12\n");
}

TEST(GradeCommand, GradescopeResultsHaveItsKeys) {
    if (!onPath("python3")) GTEST_SKIP() << "no python3";
    Outcome one =
        kora("grade --format gradescope " + kGrade + "exercise.ver " + kGrade + "class/wrong.ver");
    EXPECT_EQ(one.err, "");
    // The small tolerance and the rounding of the sum allow for decimal fractions that floating
    // point cannot hold exactly.
    Outcome check = python(R"(import json, sys
doc = json.load(open(sys.argv[1]))
assert isinstance(doc["score"], (int, float)) and isinstance(doc["tests"], list)
for t in doc["tests"]:
    assert set(t) >= {"name", "score", "max_score", "status", "output"}, t
    assert t["status"] in ("passed", "failed") and 0 <= t["score"] <= t["max_score"] + 1e-9
    print(t["name"], t["status"], t["score"], t["max_score"])
print(doc["score"], round(sum(t["score"] for t in doc["tests"]), 6))
)",
                           writeFile("results.json", one.out));
    ASSERT_EQ(check.status, 0) << check.out;
    // A kept specification is worth 0 of 0 and leaves the score to the conditions. Each of the
    // five can earn up to 0.2; the four that hold get 0.1 and the false one nothing, so the total
    // is 4 x 0.1 = 0.4.
    EXPECT_EQ(
        check.out,
        "specification passed 0 0\n"
        "condition 1 (the statements from line 4) passed 0.1 0.2\n"
        "condition 2 (FOR at line 6: the invariant holds for the first value) passed 0.1 0.2\n"
        "condition 3 (FOR at line 6: the invariant after the last value gives what follows) "
        "passed 0.1 0.2\n"
        "condition 4 (FOR at line 6: an empty range gives what follows) passed 0.1 0.2\n"
        "condition 5 (FOR at line 6: the body keeps the invariant) failed 0 0.2\n"
        "0.4 0.4\n");

    Outcome changed = kora("grade --format gradescope " + kGrade + "exercise.ver " + kGrade +
                           "class/weakened.ver");
    // Once the specification is changed, its entry counts: 0 of 1 and failed, where an unchanged
    // one shows 0 of 0.
    EXPECT_TRUE(has(changed.out, "{\"name\": \"specification\", \"score\": 0, \"max_score\": 1, "
                                 "\"status\": \"failed\""))
        << changed.out;
}

// A submission that keeps the specification but whose loops with variants
// double their conditions at every level: it runs far past any time limit.
std::string hostile() {
    // loops collects the opening parts of 14 nested loops and ends one closing word for each, so
    // the two must grow together or the program would not parse. Doubling 14 times gives a factor
    // of 2^14 = 16384.
    std::string loops, ends;
    for (int i = 0; i < 14; ++i) {
        loops += "  while j" + std::to_string(i) + " > 0 do [j" + std::to_string(i) +
                 "] {true} begin j" + std::to_string(i) + " := j" + std::to_string(i) + " - 1;\n";
        ends += " end";
    }
    // The precondition, the fixed invariant and the postcondition have to match the exercise's;
    // otherwise the submission would be rejected for its specification before its conditions cost
    // any time.
    return "{ n >= 1 }\nbegin\n  c := 0;\n  { c = 0 and n >= 1 }\n"
           "  for k := 1 to n do { c = k - 1 } % fixed\n    begin\n" +
           loops + "  c := c" + ends + ";\n  c := c + 1 end\nend\n{ c = n }\n";
}

TEST(GradeCommand, AHostileSubmissionIsAnErrorAndTheOthersGoOn) {
    std::string bad = writeFile("hostile.ver", hostile());
    // One worker: the one that takes over from the killed one grades the rest.
    Outcome o = kora("grade -j 1 --timeout 3000 " + kGrade + "exercise.ver " + bad + " " + kGrade +
                     "class/correct.ver " + testFile("missing.ver"));
    EXPECT_EQ(o.status, 1) << o.out;
    // Submissions that time out or cannot be read become rows of the report and leave stderr
    // empty.
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(has(o.out, "hostile.ver: exceeded the time limit of 3000 ms")) << o.out;
    EXPECT_TRUE(has(o.out, "missing.ver: cannot read: No such file or directory")) << o.out;
    // Matches the columns with their exact spacing, so a change to the width of the table has to
    // be made here too.
    EXPECT_TRUE(has(relative(o.out),
                    "verified                1.0     5      5     5     0        0       0  "
                    "class/correct.ver\n"))
        << o.out;
    EXPECT_TRUE(has(o.out, "3 submissions: 1 verified, 0 verified-beyond-rules, 0 not-verified, 0 "
                           "rejected, 2 error\n"))
        << o.out;
}

// A class directory as students can leave it: links out of it and to
// nothing, a loop of links, a FIFO, names with control characters, a name
// that looks like an option. Each is a row of its own; nothing outside the
// directory is read or shown, and no byte of a name acts on a terminal.
TEST(GradeCommand, AHostileClassDirectory) {
    namespace fs = std::filesystem;
    // The class and the outside directory are siblings because a relative link is resolved from
    // the directory that holds it: "../outside" inside the class leads to the other one.
    fs::path root = testFile("hostile");
    fs::path dir = root / "class", outside = root / "outside";
    fs::create_directories(dir);
    fs::create_directories(outside);
    std::string correct = slurp(kGrade + "class/correct.ver");
    spit((dir / "good.ver").string(), correct);
    spit((outside / "solution.ver").string(), correct);
    spit((outside / "secret.ver").string(), "SECRET_TOKEN_12345\n");
    fs::create_directory_symlink("../outside", dir / "linked");
    fs::create_symlink("../outside/solution.ver", dir / "escape.ver");
    // An absolute target, next to the relative one above, so both ways of leaving the directory
    // are covered.
    fs::create_symlink(fs::absolute(outside / "secret.ver"), dir / "secret.ver");
    // A link that stays inside the class is allowed and graded like the file it names.
    fs::create_symlink("good.ver", dir / "alias.ver");
    fs::create_symlink("nowhere.ver", dir / "dangling.ver");
    fs::create_symlink("loop.ver", dir / "loop.ver");
    // Opening a FIFO to read normally waits for a writer, and none ever comes here, so a grader
    // that simply opened it would hang.
    ASSERT_EQ(mkfifo((dir / "fifo.ver").c_str(), 0600), 0);
    spit((dir / "\x1b[31mred.ver").string(), correct);
    spit((dir / "new\nline.ver").string(), correct);
    spit((dir / "-evil.ver").string(), correct);
    // The last file is named twice, once through its directory and once by its own path. The
    // report still counts ten submissions, so it has to appear only once.
    std::string args = kGrade + "exercise.ver " + dir.string() + " " + (dir / "-evil.ver").string();

    Outcome text = kora("grade -j 2 " + args);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "");
    std::string shown = text.out;
    // Removes the long directory prefix, so that a file's name comes straight after the table's
    // columns.
    for (size_t at; (at = shown.find(dir.string() + "/")) != std::string::npos;)
        shown.erase(at, dir.string().size() + 1);
    // A tail that ends right after the name also says that the row gives no reason.
    struct Row {
        const char* result;
        const char* tail; // the file and the reason
    } rows[] = {
        {"verified", "alias.ver\n"},
        {"error", "dangling.ver: cannot read: No such file or directory\n"},
        {"error", "escape.ver: cannot read: a link that leads out of the directory\n"},
        {"error", "fifo.ver: cannot read: not a regular file\n"},
        {"verified", "good.ver\n"},
        {"error", "loop.ver: cannot read: Too many levels of symbolic links\n"},
        {"verified", "new^Jline.ver\n"},
        {"error", "secret.ver: cannot read: a link that leads out of the directory\n"},
        {"verified", "^[[31mred.ver\n"},
        {"verified", "-evil.ver\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tail);
        // The two spaces are the gap before the last column, so the tail can match only where a
        // name begins.
        size_t at = shown.find(std::string("  ") + r.tail);
        ASSERT_NE(at, std::string::npos) << shown;
        // Goes back to the start of the row, where the result stands. Were there no earlier
        // newline, npos + 1 would wrap to 0, the start of the text.
        size_t start = shown.rfind('\n', at) + 1;
        EXPECT_EQ(shown.compare(start, std::strlen(r.result), r.result), 0) << shown;
    }
    EXPECT_TRUE(has(text.out, "10 submissions: 5 verified")) << text.out;
    // Covers the content of the outside file, the names of link targets, a raw escape byte, and
    // the linked directory, which must neither be entered nor get a row.
    for (const char* leak : {"SECRET", "outside", "solution", "\x1b", "linked"})
        EXPECT_FALSE(has(text.out, leak)) << leak << "\n" << text.out;

    Outcome tap = kora("grade --format tap -j 2 " + args);
    EXPECT_FALSE(has(tap.out, "\x1b")) << tap.out;
    EXPECT_TRUE(has(tap.out, " - " + dir.string() + "/new^Jline.ver: verified")) << tap.out;
    EXPECT_FALSE(has(tap.out, "SECRET")) << tap.out;

    // "--" ends the options; a student's "-x.ver" is a file either way.
    Outcome dashes = kora("grade " + kGrade + "exercise.ver -- " + (dir / "-evil.ver").string());
    EXPECT_EQ(dashes.status, 0) << dashes.out << dashes.err;
    // A failed assertion above returns early and leaves the tree on disk.
    fs::remove_all(root);
}

TEST(GradeCommand, ExitStatuses) {
    // Status 0 does not need a proof by the rules alone: beyond.ver is verified beyond them and
    // counts as a success.
    Outcome all = kora("grade " + kGrade + "exercise.ver " + kGrade + "class/correct.ver " +
                       kGrade + "class/dir/first.ver " + kGrade + "class/beyond.ver");
    EXPECT_EQ(all.status, 0) << all.out;
    EXPECT_EQ(all.err, "");

    // When the exercise itself does not parse nothing can be graded, so the status is 2 and stdout
    // stays empty even though the submission is correct.
    Outcome exercise = kora("grade " + kGrade + "class/syntax.ver " + kGrade + "class/correct.ver");
    EXPECT_EQ(exercise.status, 2);
    EXPECT_TRUE(has(exercise.err, "exercise rejected: ")) << exercise.err;
    EXPECT_EQ(exercise.out, "");

    // These lack a submission, name an unknown format, or give a value out of range, such as shard
    // 4 of 3 or zero workers.
    for (const char* args : {"", "EX.ver", "--format html a.ver b.ver", "--shard 4/3 a.ver b.ver",
                             "--merge", "-j 0 a.ver b.ver", "--partial-credit 2 a.ver b.ver"}) {
        SCOPED_TRACE(args);
        Outcome usage = kora(std::string("grade ") + args);
        EXPECT_EQ(usage.status, 3);
        // Status 3 also stands for file errors, so the usage text is what shows that the arguments
        // were refused.
        EXPECT_TRUE(has(usage.err, "usage: kora")) << usage.err;
    }
}

} // namespace

namespace {

// A submission whose only fault is a missing bound: its conditions end in
// overflow, counted apart from false, and the feedback says what to add.
TEST(GradeCommand, OverflowIsCountedApartAndTheFeedbackHints) {
    // The same program serves as exercise and submission, so the specification is unchanged and
    // only the conditions decide the result.
    std::string program = slurp(std::string(KORA_FIXTURES) + "/hints/missing_bound.ver");
    std::string exercise = writeFile("exercise.ver", program);
    std::string submission = writeFile("submission.ver", program);
    Outcome json =
        kora("grade " + exercise + " " + submission + " --format json --solver-timeout 8000");
    // No condition is false, yet overflow alone is enough to withhold status 0.
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_TRUE(has(json.out, "\"false\": 0, \"overflow\": 2, \"unknown\": 0}")) << json.out;
    // There is a single submission, so a count of 2 here is one of conditions, the same two that
    // the hint below names as 3 and 6.
    EXPECT_TRUE(has(json.out, "\"overflow\": 2}}")) << json.out;
    Outcome text = kora("grade " + exercise + " " + submission);
    EXPECT_TRUE(has(text.out, "FALSE OVERFLOW UNKNOWN")) << text.out;
    const std::string hint = "hint: \"adding 0 <= i to the invariant at line 5 makes conditions 3 "
                             "and 6 hold\"";
    EXPECT_TRUE(has(
        kora("grade " + exercise + " " + submission + " --format tap --solver-timeout 8000").out,
        hint));
    // The same command with hints turned off, to show that the text checked above comes from that
    // feature.
    Outcome quiet = kora("grade " + exercise + " " + submission + " --format tap --no-hints");
    EXPECT_FALSE(has(quiet.out, "hint:")) << quiet.out;
    std::remove(exercise.c_str());
    std::remove(submission.c_str());
}

} // namespace
