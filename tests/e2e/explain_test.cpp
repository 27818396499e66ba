// kora explain and kora prove --json as a script sees them: one block per
// condition with the rules' verdict and the checked second opinion.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "kora_run.h"

namespace {

// Runs the kora binary on small fixture programs and compares exit status, stdout and stderr with
// literal text. Most tests go through kora(), which hands back an Outcome; the textbook test
// builds its own shell commands so that several threads can share the work. Matching is mostly by
// substring, so the newlines and indentation inside the expected strings are what tie a match to
// the start of a report line. Status 1 goes with a condition that is refuted or remains, 2 with a
// rejected program, 3 with bad usage or a missing file.
const std::string kSmt = std::string(KORA_FIXTURES) + "/smt/";

using namespace e2e;

// An empty part is found in every text, so an expectation built from one would pass without
// checking anything.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// rules is matched up to the " (" that follows it, so it must be the whole verdict. opinion is
// only the start of its line, which leaves room for explanations after it.
struct Case {
    const char* fixture;
    const char* rules;
    const char* opinion;
    const char* counterexample; // the whole line, or "" for none
    const char* note;           // a line that follows it, or "" for none
    int status;
};

TEST(ExplainCommand, EachVerdictOnASmallProgram) {
    // The overflow row is where rules and opinion part. Its condition is x<>0 ==> x-1<x, true of
    // whole numbers; at x = -32768 the subtraction gives -32769, which wraps to 32767, and 32767 <
    // -32768 is false. Hence status 1 although the rules say proved.
    const Case cases[] = {
        {"valid.ver", "not proved", "valid, beyond the rules", "", "", 0},
        {"false.ver", "not proved", "false", "counterexample: x = 0", "", 1},
        {"overflow.ver", "proved", "overflow: false in 16-bit arithmetic only because a result",
         "counterexample: x = -32768", "note:    x-1 = -32769 wraps to 32767", 1},
        {"array.ver", "not proved", "false", "counterexample: a[2] = 3, i = 1, j = 2", "", 1},
        {"function.ver", "not proved", "false", "counterexample: f(2) = 7, x = 2",
         "note:    nothing but the condition fixes f; the counterexample chose the values it needs",
         1},
        {"sequence.ver", "proved", "proved, and valid", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        Outcome o = kora("explain --timeout 10000 " + kSmt + c.fixture);
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_TRUE(has(o.out, "Condition 1: (")) << o.out;
        // The label in front keeps "proved" from matching inside "not proved".
        EXPECT_TRUE(has(o.out, std::string("\n  rules:   ") + c.rules + " (")) << o.out;
        EXPECT_TRUE(has(o.out, std::string("\n  opinion: ") + c.opinion)) << o.out;
        if (*c.counterexample)
            EXPECT_TRUE(has(o.out, std::string("\n  ") + c.counterexample + "\n" +
                                       (*c.note ? std::string("  ") + c.note + "\n" : "")))
                << o.out;
        else
            EXPECT_FALSE(has(o.out, "counterexample")) << o.out;
        // Works in both directions: a row with a note must show one, and a row without one must
        // not show a stray note.
        EXPECT_EQ(has(o.out, "note:"), *c.note != 0) << o.out;
        EXPECT_TRUE(has(o.out, "\n1 condition: 1 ")) << o.out;
    }
}

TEST(ExplainCommand, DivisionByZeroRefutesAProofOfTheRules) {
    Outcome o = kora("explain --timeout 10000 " + kSmt + "divzero.ver");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has(o.out, "Condition 1: (TRUE ==> x div x=1)\n  rules:   proved (")) << o.out;
    // With 0 div 0 taken as 0, the condition reads 0 = 1 at x = 0. The refutation decides the
    // status, so it is 1 in spite of the proof.
    EXPECT_TRUE(has(o.out, "  opinion: false (the rules proved it, but it does not hold)\n"
                           "  counterexample: x = 0, if 0 div 0 = 0\n"))
        << o.out;
}

// Textbook programs, right and wrong: every condition gets an answer except
// where the variant's placeholder stands, and every refutation shows values.
// The programs run side by side, each kora with output files of its own.
TEST(ExplainCommand, TextbookProgramsAreDecided) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(kSmt + "textbook"))
        if (entry.path().extension() == ".ver") files.push_back(entry.path().string());
    // Guards against a wrong or empty directory, where the loops below would pass without testing
    // a program.
    ASSERT_GE(files.size(), 50u);
    // Sized before the threads start: each thread writes only the elements whose index it drew, so
    // the vector needs no lock and must not grow meanwhile.
    std::vector<Outcome> outcomes(files.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic post-increment gives each index to exactly one thread; a thread stops at the
        // first index past the end.
        for (size_t i = next++; i < files.size(); i = next++) {
            std::string out = testFile(std::to_string(i) + ".out");
            std::string err = testFile(std::to_string(i) + ".err");
            std::string cmd = std::string(KORA_BINARY) + " explain --timeout 20000 " + files[i] +
                              " >" + out + " 2>" + err;
            int rc = std::system(cmd.c_str());
            // -1 stands for a command that did not exit normally, so it cannot be mistaken for a
            // status of kora.
            outcomes[i] = {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
        }
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back(work);
    // All outcomes are complete and visible to this thread only after the joins.
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < files.size(); ++i) {
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(files[i]);
        // Right and wrong programs are mixed here, so 0 and 1 are both fine; 2 would mean that a
        // fixture was rejected and never judged.
        EXPECT_NE(o.status, 2) << o.err;
        std::istringstream lines(o.out);
        std::string line, condition;
        while (std::getline(lines, line)) {
            // Remembers the latest heading, because the opinion comes lines later and has to be
            // judged against its condition.
            if (line.rfind("Condition ", 0) == 0) condition = line;
            if (line.rfind("  opinion: unknown", 0) == 0) {
                // The placeholder is the underscore in the condition's text; an unknown opinion on
                // a condition without one fails.
                EXPECT_NE(condition.find('_'), std::string::npos) << condition << "\n" << line;
            }
            if (line.rfind("  opinion: false", 0) == 0 ||
                line.rfind("  opinion: overflow", 0) == 0) {
                // Takes the next line out of the stream, so the counterexample must follow its
                // opinion directly.
                std::getline(lines, line);
                EXPECT_EQ(line.rfind("  counterexample: ", 0), 0u) << condition;
            }
        }
    }
}

// Only the commands that ask the solver load its library, from their plugin.
TEST(ExplainCommand, OnlyTheSecondOpinionLoadsTheSolver) {
    std::string file = kSmt + "false.ver";
    // The file stays the same in all the calls, so a difference comes from the command or flag
    // alone: plain prove must not load the library, prove --json must.
    auto loadsZ3 = [&](const std::string& args) { return has(loadedLibraries(args), "libz3"); };
    EXPECT_FALSE(loadsZ3("check " + file));
    EXPECT_FALSE(loadsZ3("vcs " + file));
    EXPECT_FALSE(loadsZ3("prove " + file));
    EXPECT_TRUE(loadsZ3("explain " + file));
    EXPECT_TRUE(loadsZ3("prove --json " + file));
    EXPECT_TRUE(loadsZ3("grade " + file + " " + file));
}

// A time limit of a few milliseconds runs out in the middle of the queries:
// the opinion is the one asked for or unknown, the report is whole, and a
// context the watchdog stopped is never used again (it used to be freed under
// a query that still held its terms).
TEST(ExplainCommand, ATinyTimeLimitEndsInAVerdictOrUnknown) {
    // Hides the Case of the enclosing namespace inside this test.
    struct Case {
        const char* fixture;
        const char* verdict;
    } cases[] = {{"false.ver", "false"}, {"overflow.ver", "overflow"}};
    for (const auto& c : cases)
        for (int ms = 1; ms <= 8; ++ms) {
            SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(ms) + " ms");
            Outcome o = kora("explain --timeout " + std::to_string(ms) + " " + kSmt + c.fixture);
            // How far a run gets depends on the machine, so three statuses are allowed; 2 and 3
            // would blame the program or the command line instead of the time.
            EXPECT_TRUE(o.status == 0 || o.status == 1 || o.status == 4) << o.status << o.err;
            EXPECT_TRUE(has(o.out, std::string("\n  opinion: ") + c.verdict) ||
                        has(o.out, "\n  opinion: unknown: "))
                << o.out;
            EXPECT_TRUE(has(o.out, "\n1 condition: 1 ")) << o.out;
        }
}

TEST(ExplainCommand, RejectedAndUsage) {
    Outcome bad = kora("explain " + kSmt + "syntax.ver");
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(has(bad.err, "syntax.ver:3:10: error: THEN expected")) << bad.err;
    EXPECT_EQ(bad.out, "");
    // One status covers a missing file, a missing argument, a limit of zero or not a number, and
    // flags that exclude each other.
    EXPECT_EQ(kora("explain " + kSmt + "missing.ver").status, 3);
    EXPECT_EQ(kora("explain").status, 3);
    EXPECT_EQ(kora("explain --timeout 0 " + kSmt + "valid.ver").status, 3);
    EXPECT_EQ(kora("explain --max-steps x " + kSmt + "valid.ver").status, 3);
    EXPECT_EQ(kora("prove --json --trace " + kSmt + "valid.ver").status, 3);
}

TEST(ProveJsonCommand, OneDocumentWithTheSecondOpinion) {
    Outcome o = kora("prove --json --timeout 10000 " + kSmt + "overflow.ver");
    EXPECT_EQ(o.status, 0); // the rules proved every condition, as plain prove says
    EXPECT_TRUE(has(o.out, "{\"file\": \"" + kSmt + "overflow.ver\", \"result\": \"proved\","))
        << o.out;
    EXPECT_TRUE(has(o.out, "{\"number\": 1, \"condition\": \"(x<>0 ==> x-1<x)\", \"proved\": true, "
                           "\"remainder\": null, \"steps\": "))
        << o.out;
    EXPECT_TRUE(has(o.out, "\"opinion\": {\"verdict\": \"overflow\", \"counterexample\": \"x = "
                           "-32768\", \"model\": {\"x\": -32768}, \"note\": \"x-1 = -32769 wraps "
                           "to 32767\", \"reason\": null, "))
        << o.out;

    // A budget of one step leaves the condition unproved. The warning goes to stderr, so stdout
    // holds only the JSON document.
    Outcome remains = kora("prove --json --max-steps 1 " + kSmt + "false.ver");
    EXPECT_EQ(remains.status, 1);
    EXPECT_TRUE(has(remains.out, "\"result\": \"remains\"")) << remains.out;
    EXPECT_TRUE(has(remains.out, "\"steps\": 1,")) << remains.out;
    EXPECT_TRUE(has(remains.err, "condition 1")) << remains.err; // the budget warning

    Outcome bad = kora("prove --json " + kSmt + "syntax.ver");
    EXPECT_EQ(bad.status, 2);
    // A rejected program still yields a document with an empty condition list, whereas explain as
    // text leaves stdout empty.
    EXPECT_TRUE(has(bad.out, "\"result\": \"rejected\",\n \"conditions\": []}")) << bad.out;
}

// The doors for editors and graders: GNU lines, and the document of prove --json.
TEST(ExplainCommand, DiagnosticsAndJson) {
    const std::string file = kSmt + "false.ver";
    Outcome lines = kora("explain --diagnostics --timeout 1500 " + file);
    EXPECT_EQ(lines.status, 1);
    // Compared as a whole: one line per finding, with no heading or summary that an editor would
    // have to skip.
    EXPECT_EQ(lines.out, file + ":4:2: error: condition 1 (the statements from line 3) is false: "
                                "x = 0\n");
    Outcome json = kora("explain --json --timeout 1500 " + file);
    EXPECT_EQ(json.status, 1);
    EXPECT_TRUE(has(json.out, "\"origin\": {\"role\": \"assign\", \"line\": 3, \"column\": 1, "
                              "\"path\": [], \"goal\": {\"line\": 4, \"column\": 1}}"))
        << json.out;
    EXPECT_TRUE(has(json.out, "\"run\": {\"initial\": {\"x\": 0}, \"line\": 4, "
                              "\"annotation\": \"y = 2\", \"command\": \"kora run " +
                                  file + " x=0\"}"))
        << json.out;
    EXPECT_EQ(kora("explain --json --diagnostics " + file).status, 3);
}

} // namespace
