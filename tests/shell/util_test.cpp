// The file commands, Edit, Help, and saving with "Save (y/n) ?" and ".BAK".

#include "shell/util.h"

#include "../platform/as_ordinary_user.h"
#include "driver.h"
#include "shell/initial.h"

namespace kora::test {
namespace {

using kora::test::runAsOrdinaryUser;

using ::testing::HasSubstr;
using ::testing::Not;

const char kEditMessage[] = "F1: Help   F2: Save    ESC: Exit without saving";

TEST(WrapAtBlanks, BreaksRowsAtBlanksSoThatNoWordIsCut) {
    struct Case {
        const char* text;
        int width;
        const char* wrapped;
    } const cases[] = {
        {"fits the row", 12, "fits the row"},
        {"4 of 6: the invariant and the exit condition", 20,
         "4 of 6: the\n  invariant and the\n  exit condition"},
        {"a blank at the edge", 8, "a blank\n  at the\n  edge"},
        // A word longer than a row is the window's to wrap.
        {"x supercalifragilistic y", 10, "x\n  supercalifragilistic y"},
        // Rows of the text stay rows; cells, not bytes, are counted.
        {"one\ntwo three", 5, "one\ntwo\n  three"},
        {"\xe2\x80\x94 ab cd", 5, "\xe2\x80\x94 ab\n  cd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapAtBlanks(c.text, c.width), c.wrapped) << c.text;
}

TEST_F(ProgramTest, HelpWithoutTheHelpFileShowsTheErrorWindow) {
    KeyPlan plan;
    int beeps = screen().beeps();
    plan.keys(" ").keys(help()).snap("error").keys(" ").keys(quit());
    ASSERT_TRUE(run(plan));
    const std::string& error = plan.shot("error");
    EXPECT_EQ(rowOf(error, 10).substr(20, 37), "+---------------Error---------------+");
    EXPECT_EQ(rowOf(error, 11).substr(20, 37), "|KORA.HLP not in current directory  |");
    EXPECT_EQ(screen().beeps(), beeps + 1);
}

TEST_F(ProgramTest, HelpShowsTheHelpFileReadOnlyAndKeepsNoPosition) {
    spit("KORA.HLP", "How to use KORA\nline two\n");
    KeyPlan plan;
    plan.keys(" ")
        .keys(help())
        .snap("help")
        .keys("zz")
        .keys(kDown + kEsc)
        .snap("after")
        .keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(rowOf(plan.shot("help"), 3), HasSubstr("How to use KORA"));
    EXPECT_THAT(rowOf(plan.shot("help"), 2), HasSubstr("View"));
    EXPECT_THAT(plan.shot("after"), Not(HasSubstr("Save (y/n) ?")));
    EXPECT_EQ(slurp("KORA.HLP"), "How to use KORA\nline two\n");
    EXPECT_EQ(editPosition(), 0);
}

// Leaving the editor with a changed text asks once; "y" and "Y" save and keep
// the previous version as the ".BAK" file, every other key drops the text.
TEST_F(ProgramTest, TheSaveQuestionAfterAnEdit) {
    struct Case {
        std::string answer;
        bool saved;
    } cases[] = {{"y", true}, {"Y", true}, {"n", false}, {kEsc, false}, {kDown, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.answer));
        TearDown();
        SetUp();
        spit("work.ver", "A\n");
        std::string promptAttrs;
        KeyPlan plan;
        plan.keys(" ").keys(edit()).snap("editor").keys("Z").keys(kEsc).snap("ask").then(
            [&] { promptAttrs = screen().attrText(5, 25, 2) + " " + screen().attrText(6, 26, 1); });
        // A turn of the mouse wheel is no answer.
        plan.mouse({MouseEvent::Action::wheelDown, 0, 6, 30});
        plan.keys(c.answer + quit());
        ASSERT_TRUE(run(plan));
        EXPECT_THAT(rowOf(plan.shot("editor"), 23), HasSubstr(kEditMessage));
        EXPECT_EQ(rowOf(plan.shot("ask"), 5).substr(25, 16), "+-Save (y/n) ?-+");
        EXPECT_EQ(promptAttrs, "24 24 1E");
        EXPECT_EQ(slurp("work.ver"), c.saved ? "ZA\n" : "A\n");
        EXPECT_EQ(std::filesystem::exists("work.BAK"), c.saved);
        if (c.saved) {
            EXPECT_EQ(slurp("work.BAK"), "A\n");
        }
    }
}

TEST_F(ProgramTest, LeavingUnchangedNeverAsksAndEachSaveReplacesTheBackup) {
    spit("work.ver", "A\n");
    KeyPlan plan;
    // No question after an unchanged edit: the next keys work the menu bar.
    plan.keys(" ").keys(edit() + kEsc);
    plan.keys(edit() + "B" + kEsc + "y");
    // The second edit starts where the first one left: after the B.
    plan.keys(edit() + "C" + kEsc + "y" + quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(slurp("work.ver"), "BCA\n");
    EXPECT_EQ(slurp("work.BAK"), "BA\n");
}

TEST_F(ProgramTest, TheEditPositionIsKeptAcrossCommandsAndWorkFiles) {
    spit("work.ver", "abcdef\n");
    spit("a.ver", "second file\n");
    long afterEdit = -1, afterLoad = -1;
    KeyPlan plan;
    plan.keys(" ").keys(edit() + times(kRight, 3) + kEsc).then([&] { afterEdit = editPosition(); });
    // Load: the pick list offers a.ver first; the editor opens it at 3.
    plan.keys(files(0)).snap("pick").keys(kEnter).snap("loaded");
    plan.keys("X").keys(kEsc + "y").then([&] { afterLoad = editPosition(); }).keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(afterEdit, 3);
    EXPECT_EQ(rowOf(plan.shot("pick"), 2).substr(17, 35), "+---------------DIR---------------+");
    EXPECT_THAT(rowOf(plan.shot("pick"), 3), HasSubstr("a.ver"));
    EXPECT_THAT(rowOf(plan.shot("pick"), 4), HasSubstr("work.ver"));
    EXPECT_THAT(rowOf(plan.shot("loaded"), 2), HasSubstr("a.ver"));
    EXPECT_EQ(currentWorkfile(), "a.ver");
    EXPECT_EQ(slurp("a.ver"), "secXond file\n");
    EXPECT_EQ(afterLoad, 4);
}

TEST_F(ProgramTest, EditPositionsBeyond32767DoNotWrap) {
    std::string big(40000, 'x');
    spit("work.ver", big);
    long first = -1, second = -1;
    KeyPlan plan;
    plan.keys(" ").keys(edit() + kCtrlEnd + kEsc).then([&] { first = editPosition(); });
    plan.keys(edit() + kEsc).then([&] { second = editPosition(); }).keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(first, 40000);
    EXPECT_EQ(second, 40000);
}

TEST_F(ProgramTest, AFailedSaveShowsWhyAndReturnsToTheEditorWithTheText) {
    // The work file's directory vanishes while the student edits.
    std::filesystem::create_directory("sub");
    spit("sub/w.ver", "A\n");
    records().workfiles = {"sub/w.ver"};
    KeyPlan plan;
    plan.keys(" ").keys(edit() + "typed ").then([] { std::filesystem::remove_all("sub"); });
    plan.keys(kEsc + "y").snap("error").keys(" ").snap("again");
    plan.keys(kEsc).snap("ask").keys("n").keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(rowOf(plan.shot("error"), 10), HasSubstr("Error"));
    EXPECT_THAT(rowOf(plan.shot("error"), 11),
                HasSubstr("Cannot save sub/w.ver: No such file or directory"));
    EXPECT_THAT(rowOf(plan.shot("again"), 3), HasSubstr("typed A"));
    EXPECT_THAT(plan.shot("ask"), HasSubstr("Save (y/n) ?"));
}

TEST_F(ProgramTest, ASaveIntoAReadOnlyDirectoryKeepsTheText) {
    if (!runAsOrdinaryUser()) return;
    spit("work.ver", "A\n");
    KeyPlan plan;
    plan.keys(" ").keys(edit() + "typed ").then([&] {
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
    });
    plan.keys(kEsc + "y").snap("error").keys(" ").snap("again").keys(kEsc + "n" + quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(rowOf(plan.shot("error"), 11),
                HasSubstr("Cannot save work.ver: Permission denied"));
    EXPECT_THAT(rowOf(plan.shot("again"), 3), HasSubstr("typed A"));
    EXPECT_EQ(slurp("work.ver"), "A\n");
}

// Saved through a link, the file it names changes and the link stays; a
// read-only file is refused and the text goes back to the editor.
TEST_F(ProgramTest, ASaveThroughALinkAndOfAReadOnlyFile) {
    std::filesystem::create_directory("shared");
    spit("shared/prog.ver", "A\n");
    std::filesystem::create_symlink("shared/prog.ver", "work.ver");
    KeyPlan plan;
    plan.keys(" ").keys(edit() + "linked " + kEsc + "y");
    plan.then([] {
        std::filesystem::permissions("shared/prog.ver", std::filesystem::perms::owner_read);
    });
    plan.keys(edit() + "more " + kEsc + "y").snap("refused").keys(" ").snap("again");
    plan.keys(kEsc + "n" + quit());
    ASSERT_TRUE(run(plan));
    EXPECT_TRUE(std::filesystem::is_symlink("work.ver"));
    EXPECT_EQ(slurp("shared/prog.ver"), "linked A\n");
    EXPECT_EQ(slurp("shared/prog.BAK"), "A\n");
    EXPECT_THAT(rowOf(plan.shot("refused"), 11), HasSubstr("Cannot save work.ver: Read-only file"));
    EXPECT_THAT(rowOf(plan.shot("again"), 3), HasSubstr("linked more A"));
}

TEST_F(ProgramTest, LoadOrDirectoryCancelled) {
    spit("work.ver", "W\n");
    spit("b.ver", "B\n");
    KeyPlan plan;
    // Directory: a pick is not used; a cancel does nothing.
    plan.keys(" ").keys(files(3) + kDown + kEnter).keys(files(3) + kEsc);
    // Load cancelled: the editor opens on the current work file.
    plan.keys(files(0) + kEsc).snap("editor").keys(kEsc + quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(currentWorkfile(), "work.ver");
    EXPECT_THAT(rowOf(plan.shot("editor"), 2), HasSubstr("work.ver"));
    EXPECT_THAT(rowOf(plan.shot("editor"), 3), HasSubstr("W"));
}

// The pick list scrolls past its eight rows with a mark where more lie, cuts
// long names keeping their end, enters sub-directories and takes clicks.
TEST_F(ProgramTest, TheLoadListScrollsShortensAndEntersDirectories) {
    for (int i = 0; i < 9; ++i)
        spit("p" + std::to_string(i) + ".ver", "");
    std::string longName(40, 'n');
    spit(longName + ".ver", "");
    std::filesystem::create_directories("lessons/.hidden");
    spit("lessons/one.ver", "lesson one\n");
    KeyPlan plan;
    plan.keys(" ").keys(files(0)).snap("top").keys(ext(kScanEnd)).snap("end");
    plan.keys(ext(kScanHome) + kEnter).snap("inside").keys(kEnter).snap("back");
    // A click enters the directory, another picks the file.
    plan.click(3, 22).click(4, 22).snap("editor").keys(kEsc + quit());
    ASSERT_TRUE(run(plan));
    // Rows 0 to 7 of the list, inside window 11 (row 2, column 17).
    auto row = [&](const char* shot, int r) {
        return rowOf(plan.shot(shot), r + 3).substr(18, 33);
    };
    auto line = [](std::string text, char mark = ' ') {
        text.resize(32, ' ');
        return text + mark;
    };
    // 1 directory, 11 files (work.ver made at start-up), 8 rows.
    EXPECT_EQ(row("top", 0), line(" lessons/"));
    EXPECT_EQ(row("top", 1), line(" nnnnnnnnnnnnnnnnnnnnnnnn....ver"));
    EXPECT_EQ(row("top", 7), line(" p5.ver", '\x19'));
    EXPECT_EQ(row("end", 0), line(" p2.ver", '\x18'));
    EXPECT_EQ(row("end", 7), line(" work.ver"));
    EXPECT_EQ(row("inside", 0), line(" ../"));
    EXPECT_EQ(row("inside", 1), line(" one.ver"));
    EXPECT_EQ(row("inside", 2), line(""));
    EXPECT_EQ(row("back", 0), line(" lessons/"));
    EXPECT_EQ(currentWorkfile(), "lessons/one.ver");
    EXPECT_THAT(rowOf(plan.shot("editor"), 3), HasSubstr("lesson one"));
}

TEST_F(ProgramTest, NewEmptiesWorkVerKeepingTheOldTextAsTheBackup) {
    spit("work.ver", "old text\n");
    spit("other.ver", "other\n");
    records().workfiles = {"other.ver"};
    KeyPlan plan;
    plan.keys(" ").keys(files(1)).snap("ask").keys("y").snap("editor").keys(kEsc);
    // An empty work.ver is emptied again without a question.
    plan.keys(files(1)).snap("again").keys(kEsc + quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(rowOf(plan.shot("ask"), 5).substr(25, 26), "+-Empty work.ver (y/n) ?-+");
    EXPECT_THAT(rowOf(plan.shot("again"), 23), HasSubstr(kEditMessage));
    EXPECT_EQ(slurp("work.ver"), "");
    // The empty work.ver is left as it is: the backup keeps the old text.
    EXPECT_EQ(slurp("work.BAK"), "old text\n");
    EXPECT_EQ(currentWorkfile(), "work.ver");
    EXPECT_THAT(plan.shot("editor"), Not(HasSubstr("old text")));
    EXPECT_THAT(rowOf(plan.shot("editor"), 2), HasSubstr("work.ver"));
}

TEST_F(ProgramTest, NewAnsweredNoKeepsTheText) {
    spit("work.ver", "old text\n");
    KeyPlan plan;
    plan.keys(" ").keys(files(1) + "n").snap("bar").keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(slurp("work.ver"), "old text\n");
    EXPECT_FALSE(std::filesystem::exists("work.BAK"));
    EXPECT_THAT(rowOf(plan.shot("bar"), 3), HasSubstr("old text"));
}

TEST_F(ProgramTest, SaveAsRenamesTheWorkFile) {
    spit("work.ver", "A\n");
    KeyPlan plan;
    plan.keys(" ")
        .keys(files(2) + "new.ver")
        .snap("prompt")
        .keys(kEnter)
        .snap("after")
        .keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(rowOf(plan.shot("prompt"), 2).substr(17, 20), "+------*.ver-------+");
    EXPECT_THAT(rowOf(plan.shot("prompt"), 3), HasSubstr("new.ver"));
    EXPECT_FALSE(std::filesystem::exists("work.ver"));
    EXPECT_EQ(slurp("new.ver"), "A\n");
    EXPECT_EQ(currentWorkfile(), "new.ver");
    EXPECT_THAT(rowOf(plan.shot("after"), 23), Not(HasSubstr(kEditMessage)));
}

TEST_F(ProgramTest, SaveAsAddsTheExtensionAndSaysSo) {
    spit("work.ver", "A\n");
    KeyPlan plan;
    plan.keys(" ").keys(files(2) + "mine" + kEnter).snap("note").keys(" ").snap("after");
    plan.keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(rowOf(plan.shot("note"), 10), HasSubstr("Note"));
    EXPECT_THAT(rowOf(plan.shot("note"), 11), HasSubstr("|Renamed to mine.ver (.ver added)  |"));
    EXPECT_EQ(slurp("mine.ver"), "A\n");
    EXPECT_FALSE(std::filesystem::exists("mine"));
    EXPECT_EQ(currentWorkfile(), "mine.ver");
    EXPECT_THAT(rowOf(plan.shot("after"), 2), HasSubstr(" Current Workfile : mine.ver"));
}

// When "SaveAs.." cannot go ahead the editor opens on the work file instead,
// and no file gets a new name.
TEST_F(ProgramTest, SaveAsThatCannotGoAheadOpensTheEditor) {
    struct Case {
        std::string typed;
        bool missing;     // the work file is gone from the disk
        std::string said; // the error window first
    } cases[] = {{"taken.ver" + kEnter, false, "taken.ver exists already"},
                 {"taken" + kEnter, false, "taken.ver exists already"},
                 {kEnter, false, ""},
                 {"x.ver" + kEsc, false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        TearDown();
        SetUp();
        spit("work.ver", "A\n");
        spit("taken.ver", "T\n");
        KeyPlan plan;
        plan.keys(" ").keys(files(2)).keys(c.typed);
        if (!c.said.empty()) plan.snap("said").keys(" ");
        plan.snap("editor").keys(kEsc + quit());
        ASSERT_TRUE(run(plan));
        if (!c.said.empty()) {
            EXPECT_THAT(rowOf(plan.shot("said"), 11), HasSubstr(c.said));
        }
        EXPECT_THAT(rowOf(plan.shot("editor"), 23), HasSubstr(kEditMessage));
        EXPECT_EQ(slurp("work.ver"), "A\n");
        EXPECT_EQ(slurp("taken.ver"), "T\n");
        EXPECT_FALSE(std::filesystem::exists("x.ver"));
        EXPECT_EQ(currentWorkfile(), "work.ver");
    }
}

// A work file deleted from the OS shell: every command that needs its text
// says why it cannot, and the program goes on.
TEST_F(ProgramTest, ADeletedWorkFileIsAnErrorWindowNotTheEnd) {
    spit("work.ver", "A\n");
    KeyPlan plan;
    plan.keys(" ").then([] { std::filesystem::remove("work.ver"); });
    plan.keys(edit()).snap("edit").keys(" ");
    plan.keys(files(2)).snap("saveas").keys(" ");
    plan.keys(prove()).keys(files(1)).snap("new").keys(kEsc + quit());
    ASSERT_TRUE(run(plan));
    for (const char* shot : {"edit", "saveas"})
        EXPECT_THAT(rowOf(plan.shot(shot), 11),
                    HasSubstr("Cannot read work.ver: No such file or directory"))
            << shot;
    // New makes it again.
    EXPECT_THAT(rowOf(plan.shot("new"), 23), HasSubstr(kEditMessage));
    EXPECT_EQ(slurp("work.ver"), "");
}

// After every command the work window shows the work file as it is on disk.
TEST_F(ProgramTest, TheWorkWindowShowsTheFileOnDiskAfterEveryCommand) {
    spit("work.ver", "on disk\n");
    spit("KORA.HLP", "HELP LINE 1\nHELP LINE 2\n");
    KeyPlan plan;
    plan.keys(" ").snap("start");
    plan.keys(edit() + "dropped " + kEsc + "n").snap("dropped");
    plan.keys(help() + kEsc).snap("help");
    plan.keys(prove()).keys(kEsc).keys(kEsc).keys("  ").snap("viewed").keys(quit());
    ASSERT_TRUE(run(plan));
    for (const char* shot : {"dropped", "help", "viewed"})
        EXPECT_EQ(plan.shot(shot), plan.shot("start")) << shot;
}

// The editor ends what it saves with a line end, so a last line that is a
// comment is a line like the others, and the run takes a file without one
// as the syntax check does.
TEST_F(ProgramTest, AProgramWhoseLastLineIsACommentProves) {
    for (const char* kept : {"{true} x := 1 {x = 1}\n% done", ""}) {
        TearDown();
        SetUp();
        spit("work.ver", kept);
        KeyPlan plan;
        plan.keys(" ");
        if (!*kept) plan.keys(edit() + "{true} x := 1 {x = 1}" + kEnter + "% done" + kEsc + "y");
        plan.keys(prove());
        // No error window: the checker takes the last comment as ended too.
        plan.snap("proved").keys("  ").keys(quit());
        ASSERT_TRUE(run(plan));
        EXPECT_THAT(plan.shot("proved"), HasSubstr("Proof succeeded"));
        EXPECT_THAT(plan.shot("proved"), Not(HasSubstr("aborted")));
        if (!*kept) {
            EXPECT_EQ(slurp("work.ver"), "{true} x := 1 {x = 1}\n% done\n");
        }
    }
}

TEST_F(ProgramTest, ARenameThatFailsShowsWhyAndKeepsTheWorkFile) {
    spit("work.ver", "A\n");
    KeyPlan plan;
    plan.keys(" ").keys(files(2) + "nodir/x.ver" + kEnter).snap("error").keys(" ").keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(rowOf(plan.shot("error"), 11),
                HasSubstr("Cannot rename work.ver: No such file or directory"));
    EXPECT_EQ(currentWorkfile(), "work.ver");
    EXPECT_EQ(slurp("work.ver"), "A\n");
}

} // namespace
} // namespace kora::test
