// The program as a student meets it: start-up, the menu bar, Syntax, Prove.

#include "shell/main.h"

#include "driver.h"
#include "prover/display.h"
#include "shell/initial.h"
#include "shell/util.h"
#include "shell/windows.h"
#include "terms/globals.h"
#include "terms/term.h"

namespace kora::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string attrs(const std::string& attr, int n) {
    std::string a = attr;
    for (int i = 1; i < n; ++i)
        a += " " + attr;
    return a;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(ProgramTest, StartUpCreatesAnEmptyWorkFileShowsTheWindowsAndQuitEndsIt) {
    KeyPlan plan;
    std::string filesAttrs, optionsAttrs;
    plan.snap("title").keys(" ").snap("bar").then([&] {
        filesAttrs = screen().attrText(0, 17, 7);
        optionsAttrs = screen().attrText(0, 65, 7);
    });
    plan.keys(quit());
    ASSERT_TRUE(run(plan));

    EXPECT_TRUE(std::filesystem::exists("work.ver"));
    EXPECT_EQ(slurp("work.ver"), "");
    EXPECT_THAT(rowOf(plan.shot("title"), 5), HasSubstr(" K O R A "));
    EXPECT_THAT(rowOf(plan.shot("title"), 8), HasSubstr("            Tarnby"));
    EXPECT_THAT(rowOf(plan.shot("title"), 10), HasSubstr("(Ver. 1.2)"));

    const std::string& bar = plan.shot("bar");
    EXPECT_EQ(rowOf(bar, 0),
              "     Help        Files       Edit        Syntax F8   Prove  F9   Options");
    EXPECT_THAT(rowOf(bar, 1), HasSubstr("Tarnby Program Verifier"));
    EXPECT_THAT(rowOf(bar, 2), HasSubstr(" Current Workfile : work.ver"));
    EXPECT_EQ(filesAttrs, "78 78 78 78 78 78 78");
    EXPECT_EQ(optionsAttrs, "70 07 07 07 07 07 07");

    // Quit leaves a blank screen, no window and no open log.
    EXPECT_EQ(screen().text(), std::string(25, '\n'));
    EXPECT_EQ(screen().currentWindow(), 0);
    EXPECT_TRUE(quitRequested());
}

TEST_F(ProgramTest, AnExistingWorkFileIsLeftUntouchedAndShown) {
    std::string text = fixture("mixed.ver");
    spit("work.ver", text);
    KeyPlan plan;
    plan.keys(" ").snap("bar").keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(slurp("work.ver"), text);
    EXPECT_FALSE(std::filesystem::exists("work.BAK"));
    EXPECT_THAT(rowOf(plan.shot("bar"), 4), HasSubstr("{true}"));
    EXPECT_THAT(rowOf(plan.shot("bar"), 6), HasSubstr("if x > y then m := x else m := y"));
}

TEST_F(ProgramTest, EveryPassStartsOnFilesWhateverChoseTheLastCommand) {
    KeyPlan plan;
    std::string afterOptions, afterHelp, afterLetter;
    // Options left with Esc, then Help (which fails: no help file here).
    plan.keys(" ").keys(options() + kEsc).then([&] { afterOptions = screen().attrText(0, 5, 61); });
    plan.keys(help() + " ").then([&] { afterHelp = screen().attrText(0, 5, 61); });
    // A first letter chooses its item: "h" is Help again.
    plan.keys("h").snap("letter").keys(" ").then(
        [&] { afterLetter = screen().attrText(0, 5, 61); });
    plan.keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(afterOptions, afterHelp);
    EXPECT_EQ(afterOptions, afterLetter);
    EXPECT_EQ(afterOptions.substr(12 * 3, 7 * 3 - 1), "78 78 78 78 78 78 78");
    EXPECT_THAT(rowOf(plan.shot("letter"), 11), HasSubstr("KORA.HLP not in current directory"));
}

// Menus as a user of other full-screen programs works them: letters in the
// pull-downs, F8 and F9 on the bar, Left and Right on to the next menu, the
// mouse.
TEST_F(ProgramTest, HotkeysFunctionKeysNeighboursAndTheMouseWorkTheMenus) {
    spit("work.ver", fixture("mixed.ver"));
    KeyPlan plan;
    plan.keys(" ");
    // F9 proves; the two conditions, then the final key.
    plan.keys(ext(kScanF1 + 8)).snap("prove").keys("   ");
    // F8 checks: a correct program shows nothing.
    plan.keys(ext(kScanF1 + 7));
    // Files, "d" is Directory (its pick list), Esc.
    plan.keys(kEnter + "d").snap("dir").keys(kEsc);
    // Files, Right: on the bar at Edit; Left, Left: Help; Right: Files again,
    // whose pull-down Enter opens.
    plan.keys(kEnter + kRight).snap("edit").keys(kLeft + kLeft).snap("help");
    plan.keys(kRight + kEnter).snap("files").keys(kEsc);
    // Options, then Left: on the bar at Prove, which Enter runs.
    plan.keys(options() + kLeft).snap("moved").keys(kEnter).snap("proveAgain").keys("   ");
    // Clicks: Options on the bar, "trace" in its pull-down.
    plan.click(0, 66).snap("clicked").click(7, 60).keys(options()).snap("traceOn").keys(kEsc);
    // A click on the bar beside an open pull-down runs what it hits.
    plan.keys(kEnter).click(0, 30).snap("editor").keys(kEsc);
    // "q" in Files quits.
    plan.keys(kEnter + "q");
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(plan.shot("prove"), HasSubstr("Trying to prove : work.ver"));
    EXPECT_THAT(plan.shot("dir"), HasSubstr("DIR"));
    EXPECT_EQ(screen().attrText(0, 0, 1), "07");
    EXPECT_THAT(plan.shot("edit"), Not(HasSubstr("SaveAs..")));
    EXPECT_THAT(plan.shot("files"), HasSubstr("SaveAs.."));
    EXPECT_THAT(plan.shot("moved"), Not(HasSubstr("Toggle")));
    EXPECT_THAT(plan.shot("proveAgain"), HasSubstr("Trying to prove : work.ver"));
    EXPECT_THAT(plan.shot("clicked"), HasSubstr("Toggle"));
    EXPECT_THAT(rowOf(plan.shot("traceOn"), 7), HasSubstr("|trace - On            |"));
    EXPECT_THAT(rowOf(plan.shot("editor"), 23), HasSubstr("F2: Save"));
    EXPECT_TRUE(quitRequested());
}

TEST_F(ProgramTest, SyntaxOnACorrectProgramSaysSoOnTheBarUntilTheNextKey) {
    spit("work.ver", fixture("mixed.ver"));
    KeyPlan plan;
    // F8 as well as the bar's item; a key that selects nothing brings the bar back.
    plan.keys(" ").snap("before").keys(syntax()).snap("said").keys(kUp).snap("back");
    plan.keys(ext(kScanF1 + 7)).snap("saidAgain").keys("h").snap("help").keys(" " + quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(rowOf(plan.shot("said"), 0), "  No syntax errors");
    EXPECT_EQ(rowOf(plan.shot("saidAgain"), 0), "  No syntax errors");
    for (int r = 1; r < 25; ++r)
        EXPECT_EQ(rowOf(plan.shot("said"), r), rowOf(plan.shot("before"), r));
    EXPECT_EQ(plan.shot("back"), plan.shot("before"));
    // The key that ends the message still acts on the bar.
    EXPECT_THAT(plan.shot("help"), HasSubstr("KORA.HLP not in current directory"));
}

TEST_F(ProgramTest, SyntaxErrorOpensTheEditorAtTheTokenAndTheNextEditResumesThere) {
    std::string text = fixture("error.ver"); // "  if x > 0 x := 1": THEN missing before x
    spit("work.ver", text);
    long errorAt = long(text.find("x :="));
    long afterSyntax = -1;
    KeyPlan plan;
    plan.keys(" ").keys(syntax()).snap("editor").keys(kEsc).then(
        [&] { afterSyntax = editPosition(); });
    // Edit resumes at the error: typing there mends the program.
    plan.keys(edit() + "then " + kEsc).snap("ask").keys("y");
    plan.keys(syntax()).snap("checked").keys(quit());
    ASSERT_TRUE(run(plan));

    EXPECT_THAT(rowOf(plan.shot("editor"), 23), HasSubstr("THEN expected"));
    EXPECT_THAT(rowOf(plan.shot("editor"), 2), HasSubstr("work.ver"));
    EXPECT_EQ(afterSyntax, errorAt);
    EXPECT_THAT(plan.shot("ask"), HasSubstr("Save (y/n) ?"));
    EXPECT_THAT(slurp("work.ver"), HasSubstr("  if x > 0 then x := 1\n"));
    EXPECT_EQ(slurp("work.BAK"), text);
    EXPECT_THAT(plan.shot("checked"), Not(HasSubstr("THEN expected")));
}

TEST_F(ProgramTest, ProveReportsAProvedAndAnUnprovedConditionThenBringsTheWorkWindowBack) {
    spit("work.ver", fixture("mixed.ver"));
    std::string headerAttrs;
    KeyPlan plan;
    plan.keys(" ").keys(prove()).snap("first").then(
        [&] { headerAttrs = screen().attrText(2, 26, 49); });
    plan.keys(" ").snap("second").keys(" ").snap("finished").keys(" ").snap("after");
    plan.keys(quit());
    ASSERT_TRUE(run(plan));

    const std::string& first = plan.shot("first");
    EXPECT_THAT(rowOf(first, 1), HasSubstr("K O R A  Output"));
    EXPECT_EQ(rowOf(first, 2).substr(26, 48), "Trying to prove : work.ver" + std::string(22, ' '));
    // 48 cells in reverse video, then the window's own colours.
    EXPECT_EQ(headerAttrs, attrs("70", 48) + " 30");
    EXPECT_THAT(rowOf(first, 3), HasSubstr("Generating verification conditions..."));
    EXPECT_THAT(rowOf(first, 4), HasSubstr("O.K."));
    EXPECT_THAT(first, HasSubstr("=== Verification Condition No.: 1 ==="));
    EXPECT_THAT(first, HasSubstr("=========  Proof succeeded  ========="));
    EXPECT_THAT(first, Not(HasSubstr("No.: 2")));

    const std::string& second = plan.shot("second");
    EXPECT_THAT(second, Not(HasSubstr("No.: 1 ")));
    EXPECT_THAT(rowOf(second, 4), HasSubstr("=== Verification Condition No.: 2 ==="));
    EXPECT_THAT(second, HasSubstr("--------- Remains to prove  ---------"));
    EXPECT_THAT(second, HasSubstr("y<x"));
    EXPECT_THAT(second, Not(HasSubstr("F I N I S H E D")));

    EXPECT_THAT(plan.shot("finished"), HasSubstr("                   F I N I S H E D"));
    // The work window is in front again: its frame spans the whole screen.
    EXPECT_THAT(rowOf(plan.shot("after"), 1), HasSubstr("-Tarnby Program Verifier-"));
    EXPECT_THAT(rowOf(plan.shot("after"), 1), Not(HasSubstr("K O R A  Output")));
    EXPECT_THAT(rowOf(plan.shot("after"), 2), HasSubstr(" Current Workfile : work.ver"));
}

TEST_F(ProgramTest, ProveOnASyntaxErrorOpensTheEditorInsteadOfTheRun) {
    spit("work.ver", fixture("error.ver"));
    KeyPlan plan;
    plan.keys(" ").keys(prove()).snap("editor").keys(kEsc + quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(rowOf(plan.shot("editor"), 23), HasSubstr("THEN expected"));
    EXPECT_THAT(plan.shot("editor"), Not(HasSubstr("Generating")));
}

// F8 and F9 in the editor leave it as Esc does (the question when the text
// changed, the answer kept or dropped), then run Syntax or Prove on the file.
TEST_F(ProgramTest, F8AndF9InTheEditorLeaveItAsEscDoesThenRunSyntaxOrProve) {
    const std::string f8 = ext(kScanF1 + 7), f9 = ext(kScanF1 + 8);
    const std::string mixed = fixture("mixed.ver"), error = fixture("error.ver");
    struct Case {
        std::string text, key, typed, answer;
        std::string file;  // work.ver afterwards
        int row;           // where the screen after shows
        std::string shows; // this
        std::string rest;  // the keys that end the command
    } cases[] = {
        {mixed, f8, "", "", mixed, 0, "  No syntax errors", " "},
        {mixed, f9, "", "", mixed, 2, "Trying to prove : work.ver", "   "},
        {mixed, f9, "% ok ", "y", "% ok " + mixed, 2, "Trying to prove : work.ver", "   "},
        {mixed, f8, "Z", "n", mixed, 0, "  No syntax errors", " "},
        // The check fails: the editor again, at the error.
        {error, f8, "", "", error, 23, "THEN expected", kEsc},
        {error, f9, "", "", error, 23, "THEN expected", kEsc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + " " + std::to_string(c.key.back()) + " " + c.answer);
        TearDown();
        SetUp();
        spit("work.ver", c.text);
        KeyPlan plan;
        plan.keys(" ").keys(edit()).keys(c.typed).keys(c.key);
        if (!c.answer.empty()) plan.snap("ask").keys(c.answer);
        plan.snap("after").keys(c.rest + quit());
        ASSERT_TRUE(run(plan));
        if (!c.answer.empty()) {
            EXPECT_THAT(plan.shot("ask"), HasSubstr("Save (y/n) ?"));
        }
        EXPECT_THAT(plan.shot("after"), Not(HasSubstr("Save (y/n) ?")));
        EXPECT_THAT(rowOf(plan.shot("after"), c.row), HasSubstr(c.shows)) << plan.shot("after");
        EXPECT_EQ(slurp("work.ver"), c.file);
    }
}

// Where nothing is edited (the help text), F9 is still no key.
TEST_F(ProgramTest, F9InTheHelpTextDoesNothing) {
    spit("KORA.HLP", "How to use KORA\n");
    spit("work.ver", fixture("mixed.ver"));
    KeyPlan plan;
    plan.keys(" ").keys(help()).keys(ext(kScanF1 + 8)).snap("help").keys(kEsc).snap("after");
    plan.keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(rowOf(plan.shot("help"), 3), HasSubstr("How to use KORA"));
    EXPECT_THAT(plan.shot("after"), Not(HasSubstr("Trying to prove")));
}

TEST_F(ProgramTest, ProveEndsAtOnceWithoutAKeyWhenNoConditionsCanBeGenerated) {
    spit("work.ver", fixture("nogen.ver"));
    KeyPlan plan;
    // No key is awaited: the next keys already work the menu bar.
    plan.keys(" ").keys(prove()).snap("after").keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(plan.shot("after"), HasSubstr("Generating verification conditions..."));
    EXPECT_THAT(plan.shot("after"), Not(HasSubstr("O.K.")));
    EXPECT_THAT(rowOf(plan.shot("after"), 1), HasSubstr("K O R A  Output"));
}

TEST_F(ProgramTest, AConditionPastTheTextBoundIsCutOnTheScreen) {
    // 40 assignments, each reading the element the one before wrote: the
    // condition's text has 30,792,768,028,663 characters.
    std::string text = "{true} begin a[0] := a[1] + 1";
    for (int i = 1; i < 40; ++i)
        text += ";\n a[" + std::to_string(i) + "] := a[" + std::to_string(i + 1) + "] + 1";
    spit("work.ver", text + "\nend {a[0] = a[0]}\n");
    records().maxText = 300;
    KeyPlan plan;
    plan.keys(" " + prove()).snap("first").keys(" ").keys(" ").keys(quit());
    bool ran = run(plan);
    records().maxText = kDefaultMaxText;
    ASSERT_TRUE(ran);
    const std::string& first = plan.shot("first");
    EXPECT_THAT(first, HasSubstr("... [the whole condition has 30,792,768,028,663 chara"));
    EXPECT_THAT(first, HasSubstr("=========  Proof succeeded  ========="));
}

TEST_F(ProgramTest, EndAtTheWaitEndsTheRunButTheFinalKeyIsStillAwaited) {
    spit("work.ver", fixture("mixed.ver"));
    KeyPlan plan;
    plan.keys(" ").keys(prove() + kEnd).snap("ended").keys(" ").keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(plan.shot("ended"), HasSubstr("Proof succeeded"));
    EXPECT_THAT(plan.shot("ended"), Not(HasSubstr("No.: 2")));
    EXPECT_THAT(plan.shot("ended"), Not(HasSubstr("F I N I S H E D")));
}

TEST_F(ProgramTest, EscInTheOutputWindowViewsTheWorkFileAndArrowsScroll) {
    std::string text = fixture("mixed.ver");
    spit("work.ver", text);
    long secondLine = long(text.find('\n')) + 1;
    long afterView = -1;
    KeyPlan plan;
    // With "opinion" Off the view starts at the edit position (On: at the
    // condition's origin).
    plan.keys(" " + toggle("opinion")).keys(prove() + kEsc).snap("view");
    plan.keys("abc").keys(kDown + kEsc).then([&] { afterView = editPosition(); }).snap("back");
    plan.keys(kUp).snap("up").keys(kDown).snap("down");
    plan.keys(kEnd + " " + quit());
    ASSERT_TRUE(run(plan));

    const std::string& view = plan.shot("view");
    EXPECT_THAT(rowOf(view, 2), HasSubstr(" Current Workfile : work.ver"));
    EXPECT_THAT(rowOf(view, 3), HasSubstr("View"));
    EXPECT_THAT(view, HasSubstr("if x > y then m := x else m := y"));
    EXPECT_THAT(view, Not(HasSubstr("K O R A  Output")));
    // View only: typing changed nothing, and the position on leaving is kept.
    EXPECT_EQ(slurp("work.ver"), text);
    EXPECT_EQ(afterView, secondLine);

    const std::string& back = plan.shot("back");
    EXPECT_THAT(rowOf(back, 1), HasSubstr("K O R A  Output"));
    EXPECT_THAT(rowOf(back, 2), HasSubstr("Trying to prove : work.ver"));
    EXPECT_THAT(back, HasSubstr("Proof succeeded"));
    // All of the first condition is in view: the arrows have nothing to read back.
    EXPECT_EQ(plan.shot("up"), back);
    EXPECT_EQ(plan.shot("down"), back);
}

// The output window's part of a screen row, and of rows 2 to 23.
std::string outputRow(const std::string& shot, int row) {
    return rowOf(shot, row).substr(26);
}
std::string outputRows(const std::string& shot) {
    std::string rows;
    for (int r = 2; r <= 23; ++r)
        rows += outputRow(shot, r) + "\n";
    return rows;
}

// A condition longer than the window, read back from the report's start at
// its key wait and at the final key; any other key brings the live output back.
TEST_F(ProgramTest, TheScrollKeysReadTheWholeReportBack) {
    spit("work.ver", fixture("conjuncts.ver"));
    KeyPlan plan;
    plan.keys(" " + prove()).snap("live");
    plan.keys(kHome).snap("home").keys(kDown).snap("down").keys(kPgDn).snap("pgdn");
    plan.keys(kCtrlEnd).snap("end").keys(kPgUp).snap("pgup");
    plan.keys(kEsc).snap("program").keys(kEsc).snap("back");
    plan.keys(" ").snap("finished").keys(kUp).snap("finishedUp").keys(" " + quit());
    ASSERT_TRUE(run(plan));
    const std::string& live = plan.shot("live");
    EXPECT_THAT(live, Not(HasSubstr("Trying to prove")));
    EXPECT_THAT(live, HasSubstr("f(0,70)=g(0,70)"));

    const std::string& home = plan.shot("home");
    EXPECT_THAT(rowOf(home, 2), HasSubstr("Trying to prove : work.ver"));
    EXPECT_THAT(home, HasSubstr("f(y,1)=g(y,1) AND f(y,2)=g(y,2)"));
    // Where the window stands, while "opinion" is On.
    EXPECT_THAT(rowOf(home, 23), HasSubstr("1/"));
    EXPECT_THAT(rowOf(home, 23), HasSubstr("PgUp PgDn Home ^End  other key: back"));
    EXPECT_EQ(outputRow(plan.shot("down"), 2), outputRow(home, 3));
    // A page keeps its last row in view: PgDn from row 2 shows row 22 on top.
    EXPECT_EQ(outputRow(plan.shot("pgdn"), 2), outputRow(plan.shot("down"), 22));
    const std::string& end = plan.shot("end");
    EXPECT_EQ(outputRows(end).substr(0, 21 * 54), outputRows(live).substr(0, 21 * 54));
    EXPECT_EQ(outputRow(plan.shot("pgup"), 22), outputRow(live, 2));
    // Esc shows the program from the live output, and back.
    EXPECT_THAT(plan.shot("program"), HasSubstr("Current Workfile"));
    EXPECT_EQ(outputRows(plan.shot("back")), outputRows(live));
    EXPECT_THAT(plan.shot("finished"), HasSubstr("F I N I S H E D"));
    EXPECT_EQ(outputRow(plan.shot("finishedUp"), 3), outputRow(plan.shot("finished"), 2));
}

// With "trace" On a step's wait reads back too, and End after it still stops
// the reduction; with "opinion" Off no line says where the window stands.
TEST_F(ProgramTest, AStepsWaitReadsBackAndEndStillStops) {
    spit("work.ver", fixture("conjuncts.ver"));
    KeyPlan plan;
    plan.keys(" " + toggle("opinion") + toggle("trace") + prove()).snap("step");
    plan.keys(kHome).snap("home").keys(kEnd).snap("stopped").keys("  " + quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(rowOf(plan.shot("home"), 2), HasSubstr("Trying to prove : work.ver"));
    EXPECT_THAT(plan.shot("home"), Not(HasSubstr("other key")));
    // What remains is the first step's formula: the rules would have split it.
    EXPECT_THAT(plan.shot("stopped"), HasSubstr("f(0,68)=g(0,68) AND f(0,69)=g(0,69)"));
    EXPECT_THAT(plan.shot("stopped"), Not(HasSubstr("--- and also ---")));
}

TEST_F(ProgramTest, ProveOnAWorkFileDeletedFromTheShellOnlyClearsTheOutputWindow) {
    spit("work.ver", fixture("mixed.ver"));
    spit("shell.sh", "#!/bin/sh\nrm -f work.ver\n");
    std::filesystem::permissions("shell.sh", std::filesystem::perms::owner_all);
    std::string oldShell = getenv("SHELL") ? getenv("SHELL") : "";
    setenv("SHELL", (dir_ / "shell.sh").c_str(), 1);
    KeyPlan plan;
    plan.keys(" ").keys(files(4) + prove()).snap("after").keys(quit());
    bool quit = run(plan);
    setenv("SHELL", oldShell.c_str(), 1);
    ASSERT_TRUE(quit);
    EXPECT_FALSE(std::filesystem::exists("work.ver"));
    const std::string& after = plan.shot("after");
    EXPECT_THAT(rowOf(after, 1), HasSubstr("K O R A  Output"));
    EXPECT_THAT(after, Not(HasSubstr("Trying to prove")));
}

TEST_F(ProgramTest, TraceShowsEveryStepAndWaitsForAKeyAfterEach) {
    spit("work.ver", fixture("mixed.ver"));
    KeyPlan plan;
    plan.keys(" ").keys(toggle("trace") + prove()).snap("step1").keys(" ").snap("step2");
    // Enough keys for every step and wait; spare ones do nothing on the menu bar.
    plan.keys(times(" ", 60)).snap("done").keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(count(plan.shot("step1"), "---- reduces to ----- "), 1);
    EXPECT_THAT(plan.shot("step1"), Not(HasSubstr("Proof succeeded")));
    EXPECT_EQ(count(plan.shot("step2"), "---- reduces to ----- "), 2);
    EXPECT_THAT(rowOf(plan.shot("done"), 2), HasSubstr("Current Workfile"));
}

TEST_F(ProgramTest, EndAtATraceWaitStopsTheReduction) {
    spit("work.ver", fixture("mixed.ver"));
    KeyPlan plan;
    plan.keys(" ").keys(toggle("trace") + prove() + kEnd).snap("stopped");
    plan.keys(times(" ", 60) + quit());
    ASSERT_TRUE(run(plan));
    // The first condition would be proved; End leaves its first step's result.
    EXPECT_EQ(count(plan.shot("stopped"), "---- reduces to ----- "), 1);
    EXPECT_THAT(plan.shot("stopped"), HasSubstr("Remains to prove"));
    EXPECT_THAT(plan.shot("stopped"), HasSubstr("No.: 1"));
}

// A key typed while a long reduction runs: End or "O" stops it, and its
// current formula remains; any other key is swallowed and changes nothing.
TEST_F(ProgramTest, KeysTypedDuringALongReduction) {
    struct Case {
        std::string typed;
        bool stops;
    } cases[] = {{kEnd, true}, {"O", true}, {"x", false}, {kEsc, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        TearDown();
        SetUp();
        spit("work.ver", fixture("long.ver"));
        KeyPlan plan;
        plan.keys(" ").keys(prove()).typeAhead(c.typed, 20).snap("reported");
        plan.keys(" ").snap("finished").keys(" ").keys(quit());
        ASSERT_TRUE(run(plan));
        const std::string& reported = plan.shot("reported");
        EXPECT_EQ(reported.find("Remains to prove") != std::string::npos, c.stops);
        EXPECT_EQ(reported.find("Proof succeeded") != std::string::npos, !c.stops);
        EXPECT_THAT(plan.shot("finished"), HasSubstr("F I N I S H E D"));
        if (!c.stops) {
            EXPECT_GT(plan.polls(), 100);
        }
    }
}

} // namespace
} // namespace kora::test

namespace kora::test {
namespace {

// Everything a command made in the term store is gone when the next pass starts.
TEST_F(ProgramTest, EachCommandReleasesItsTerms) {
    spit("work.ver", fixture("mixed.ver"));
    size_t before = 0, during = 0, after = 0;
    KeyPlan plan;
    plan.keys(" ").then([&] { before = termCount(); });
    plan.keys(prove()).then([&] { during = termCount(); }).keys("   ");
    plan.then([&] { after = termCount(); }).keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_GT(during, before);
    EXPECT_EQ(after, before);
}

// The two error windows of the Syntax command, called as the loop calls it.
TEST_F(ProgramTest, SyntaxWithoutAWorkFileOrAnUnreadableOneShowsTheFatalErrorWindow) {
    struct Case {
        std::vector<std::string> workfiles;
        std::string message;
    } cases[] = {{{}, "Fatal error, notify Vantrel"},
                 {{"missing.ver"}, "Fatal error in checkSyntax"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        screen().reset();
        screen().createWindow(kMenuBarWindow, 0x1E, 0, "", 0, 0, 1, 80);
        records().workfiles = c.workfiles;
        KeyPlan plan;
        plan.snap("error").keys(" ");
        syntaxCommand();
        EXPECT_THAT(rowOf(plan.shot("error"), 11), HasSubstr("|" + c.message + "  |"));
        EXPECT_EQ(screen().currentWindow(), kMenuBarWindow);
    }
    KeyPlan plan;
    plan.keys(" ");
    EXPECT_EQ(runSyntaxCheck("missing.ver"), 1);
}

// The checker's line goes to an error window of its own, in front of the menu
// bar (which stays whole) and before the editor opens.
TEST_F(ProgramTest, AnIllegalCharacterIsReportedAndTheEditorOpensAtIt) {
    spit("work.ver", "{true} x := 1 # {x = 1}\n");
    KeyPlan plan;
    plan.keys(" ").snap("start").keys(syntax()).snap("said").keys(" ").snap("editor");
    plan.keys(kEsc).snap("bar").keys(prove()).snap("prove").keys(" " + kEsc + quit());
    ASSERT_TRUE(run(plan));
    for (const char* shot : {"said", "prove"}) {
        EXPECT_THAT(rowOf(plan.shot(shot), 10), HasSubstr("Error")) << shot;
        EXPECT_THAT(rowOf(plan.shot(shot), 11), HasSubstr("|===> No Token starts with #  |"))
            << shot;
    }
    EXPECT_EQ(rowOf(plan.shot("said"), 0), rowOf(plan.shot("start"), 0));
    EXPECT_EQ(rowOf(plan.shot("bar"), 0), rowOf(plan.shot("start"), 0));
    EXPECT_THAT(rowOf(plan.shot("editor"), 2), HasSubstr("work.ver"));
    EXPECT_THAT(rowOf(plan.shot("editor"), 3), HasSubstr("{true} x := 1 # {x = 1}"));
}

} // namespace
} // namespace kora::test
