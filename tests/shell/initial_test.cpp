// The options, their records and log files, and the "Toggle" pull-down.

#include "shell/initial.h"

#include "../platform/as_ordinary_user.h"
#include "driver.h"
#include "shell/util.h"

namespace kora::test {
namespace {

using kora::test::runAsOrdinaryUser;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The empty list, duplicates and prefixes are all covered: "a" given twice comes out twice, ahead
// of "ab" and "abc".
TEST(SortStrings, AscendingByteOrderWithPrefixesFirst) {
    struct Case {
        std::vector<std::string> in, out;
    } cases[] = {
        {{}, {}},
        {{"trace - Off", "log-file - Off", "axioms - Off"},
         {"axioms - Off", "log-file - Off", "trace - Off"}},
        {{"ab", "a", "abc", "a"}, {"a", "a", "ab", "abc"}},
        // Bytes compare unsigned: 0xE9 after "z"; capitals before small letters.
        {{"\xE9t\xE9", "zoo", "Zoo"}, {"Zoo", "zoo", "\xE9t\xE9"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortStrings(c.in), c.out);
    EXPECT_EQ(maxLength({}), 0u);
    // The lengths are 12, 14 and 10, so the longest stands in the middle and neither the first nor
    // the last entry would pass for it.
    EXPECT_EQ(maxLength({"axioms - Off", "log-file - Off", "trace - On"}), 14u);
}

// Calls the settings functions directly, without a key plan, so it rests on the empty records and
// directory that SetUp leaves.
TEST_F(ProgramTest, SettingsKeepOneRecordEachAndSwitchTheLogFiles) {
    initialize();
    EXPECT_EQ(records().settings.size(), 6u);
    EXPECT_TRUE(settingIs("trace", "Off"));
    EXPECT_TRUE(settingIs("opinion", "On"));
    EXPECT_TRUE(settingIs("16-bit arithmetic", "On"));
    EXPECT_TRUE(settingIs("explain in logs", "Off"));
    EXPECT_EQ(currentWorkfile(), "work.ver");
    EXPECT_EQ(editPosition(), 0);

    toggleSetting("log-file");
    EXPECT_TRUE(settingIs("log-file", "On"));
    EXPECT_TRUE(streamOpen(Stream::logfile));
    streamSink(Stream::logfile).write("old report");
    toggleSetting("log-file");
    EXPECT_FALSE(streamOpen(Stream::logfile));
    // The file is read only after the option is off and the stream closed, so text still held in a
    // buffer cannot be missed.
    EXPECT_EQ(slurp("session.log"), "old report");
    toggleSetting("log-file"); // on again: emptied
    EXPECT_EQ(slurp("session.log"), "");

    toggleSetting("axioms");
    EXPECT_TRUE(std::filesystem::exists("axioms.log"));
    toggleSetting("trace");
    EXPECT_TRUE(settingIs("trace", "On"));

    // A value that is neither becomes "Off".
    records().settings.push_back({"odd", "Maybe"});
    toggleSetting("odd");
    EXPECT_TRUE(settingIs("odd", "Off"));
    EXPECT_FALSE(settingIs("odd", "Maybe"));

    std::vector<std::string> names;
    for (const SettingRecord& s : records().settings)
        names.push_back(s.name);
    // ElementsAre wants exactly seven names, the six options and "odd". A switch that appended a
    // second record instead of changing the first would fail here.
    EXPECT_THAT(sortStrings(names), ElementsAre("16-bit arithmetic", "axioms", "explain in logs",
                                                "log-file", "odd", "opinion", "trace"));
    // Only the two logs and the work file were made.
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("."))
        ++files;
    // The count also shows that switching session.log on a second time moved no copy aside: a
    // session.log.1 would make it 4.
    EXPECT_EQ(files, 3);
}

TEST_F(ProgramTest, ALogThatCannotBeOpenedIsShownAndItsOptionStaysOff) {
    // A directory under the log's name makes opening for writing fail whatever rights the user
    // has, so this case also works for the superuser.
    std::filesystem::create_directory("session.log");
    KeyPlan plan;
    // The first space leaves the title screen and the one after the snap closes the error window;
    // only then is the menu bar back for options().
    plan.keys(" ").keys(toggle("log-file")).snap("error").keys(" ").keys(options()).snap("after");
    plan.keys(kEsc + quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(rowOf(plan.shot("error"), 11),
                HasSubstr("Cannot open session.log: Is a directory"));
    // The frame's top is on row 1 and the sorted options start on row 2, so "log-file", the
    // fourth, is on row 5.
    EXPECT_THAT(rowOf(plan.shot("after"), 5), HasSubstr("|log-file - Off "));
    EXPECT_TRUE(settingIs("log-file", "Off"));
    EXPECT_FALSE(streamOpen(Stream::logfile));
}

TEST_F(ProgramTest, ALogInADirectoryThatCannotBeWrittenIsShownAndTheProgramGoesOn) {
    // The superuser is not held back by permission bits, so the missing write right would stop
    // nothing; the test goes on only when this call returns true.
    if (!runAsOrdinaryUser()) return;
    KeyPlan plan;
    // The action runs when the key after the space is read, at the menu bar. Start-up has made its
    // work file by then, which it could not do in a read-only directory. TearDown gives the
    // owner's rights back before removing it.
    plan.keys(" ").then([&] {
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
    });
    plan.keys(toggle("log-file"))
        .snap("error")
        .keys(" " + toggle("axioms"))
        .snap("axioms")
        .keys(" " + quit());
    ASSERT_TRUE(run(plan));
    EXPECT_THAT(rowOf(plan.shot("error"), 11),
                HasSubstr("Cannot open session.log: Permission denied"));
    EXPECT_THAT(rowOf(plan.shot("axioms"), 11),
                HasSubstr("Cannot open axioms.log: Permission denied"));
    EXPECT_TRUE(settingIs("log-file", "Off"));
    EXPECT_TRUE(settingIs("axioms", "Off"));
}

TEST_F(ProgramTest, TheFirstLogOfASessionMovesTheLastSessionsAside) {
    spit("session.log", "the last session");
    spit("session.log.1", "older still");
    spit("axioms.log", "last remainders");
    initialize();
    toggleSetting("log-file");
    toggleSetting("axioms");
    // Only one earlier log is kept: "older still" is overwritten, not moved on to a further
    // number.
    EXPECT_EQ(slurp("session.log.1"), "the last session");
    // Each log has its own first opening: session.log was moved before, yet axioms.log is still
    // moved when its turn comes.
    EXPECT_EQ(slurp("axioms.log.1"), "last remainders");
    streamSink(Stream::logfile).write("this session");
    toggleSetting("log-file");
    toggleSetting("log-file"); // again in the same session: emptied, as ever
    EXPECT_EQ(slurp("session.log"), "");
    EXPECT_EQ(slurp("session.log.1"), "the last session");
}

// Every condition's report is on the disk when its key wait comes; a log
// that cannot take it is said once and switched off, and the run goes on.
TEST_F(ProgramTest, TheLogReachesTheDiskAtEachConditionsEndAndAFailedWriteIsShownOnce) {
    spit("work.ver", fixture("mixed.ver"));
    std::string first = fixture("mixed.log");
    // The expected text is cut from the full report in two steps: first at the second condition's
    // title, then at the last line of equals signs before it, dropping that line and the newline
    // in front of it.
    first = first.substr(0, first.find("=== Verification Condition No.: 2"));
    first = first.substr(0, first.rfind("\n=====")); // the second's opening rule
    std::string atFirstWait;
    KeyPlan plan;
    // This action runs when the program asks for a key at the first condition's wait. The log is
    // still open then, so the file holds just what has been written out.
    plan.keys(" ").keys(toggle("log-file")).keys(prove()).then([&] {
        atFirstWait = slurp("session.log");
    });
    plan.keys("   ").keys(quit());
    ASSERT_TRUE(run(plan));
    EXPECT_EQ(atFirstWait, first);

    // The new plan takes the keyboard over from the first one and, being destroyed first, hands it
    // back in the right order.
    KeyPlan full;
    full.keys(" ").keys(toggle("log-file")).then([] {
        // /dev/full opens normally but fails each write for lack of space, so the error comes from
        // writing the report and not from switching the option on.
        openForWriting(Stream::logfile, "/dev/full");
    });
    // The first space closes the error window; the last three answer the two conditions and the
    // final key, which shows that the run was not cut short.
    full.keys(prove()).snap("error").keys(" ").snap("first").keys("   ");
    full.keys(options()).snap("options").keys(kEsc + quit());
    ASSERT_TRUE(run(full));
    EXPECT_THAT(rowOf(full.shot("error"), 11),
                HasSubstr("Cannot write /dev/full: No space left on device"));
    EXPECT_THAT(full.shot("first"), Not(HasSubstr("Error")));
    EXPECT_THAT(full.shot("first"), HasSubstr("Proof succeeded"));
    EXPECT_THAT(rowOf(full.shot("options"), 5), HasSubstr("|log-file - Off "));
}

TEST_F(ProgramTest, TheTogglePullDownListsTheSortedOptionsAndFlipsOne) {
    KeyPlan plan;
    plan.keys(" ").keys(options()).snap("start").keys(kDown + kDown + kDown + kEnter);
    plan.keys(options()).snap("on").keys(kEsc);
    plan.keys(toggle("explain in logs") + options()).snap("explain").keys(kEsc);
    // Right goes on to Help on the bar, Left back to Options, Enter opens it.
    plan.keys(options() + kRight).snap("unchanged").keys(kLeft + kEnter).snap("again");
    plan.keys(kEsc + quit());
    ASSERT_TRUE(run(plan));

    const std::string& start = plan.shot("start");
    // As wide as its longest line, and far enough left to fit the screen.
    EXPECT_EQ(rowOf(start, 1).substr(55, 24), "+--------Toggle--------+");
    // The longest line, "16-bit arithmetic - On", has 22 characters; with the two frame columns
    // the window is 24 wide, in columns 55 to 78.
    EXPECT_EQ(rowOf(start, 2).substr(55, 24), "|16-bit arithmetic - On|");
    EXPECT_EQ(rowOf(start, 3).substr(55, 24), "|axioms - Off          |");
    EXPECT_EQ(rowOf(start, 4).substr(55, 24), "|explain in logs - Off |");
    EXPECT_EQ(rowOf(start, 5).substr(55, 24), "|log-file - Off        |");
    EXPECT_EQ(rowOf(start, 6).substr(55, 24), "|opinion - On          |");
    EXPECT_EQ(rowOf(start, 7).substr(55, 24), "|trace - Off           |");
    EXPECT_EQ(rowOf(start, 8).substr(55, 24), "+----------------------+");
    EXPECT_THAT(rowOf(plan.shot("on"), 5), HasSubstr("|log-file - On "));
    // A value switched does not move it.
    EXPECT_EQ(rowOf(plan.shot("explain"), 4).substr(55, 24), "|explain in logs - On  |");
    EXPECT_THAT(plan.shot("unchanged"), Not(HasSubstr("Toggle")));
    EXPECT_THAT(plan.shot("again"), HasSubstr("Toggle"));
    EXPECT_TRUE(settingIs("log-file", "On"));
    EXPECT_TRUE(settingIs("axioms", "Off"));
    EXPECT_EQ(slurp("session.log"), "");
    // A log file is made when its option is switched on, not at start-up, and "axioms" was never
    // switched.
    EXPECT_FALSE(std::filesystem::exists("axioms.log"));
}

TEST_F(ProgramTest, TheLogsGetTheReportAndTheRemaindersWhileTheScreenShowsOneLine) {
    spit("work.ver", fixture("mixed.ver"));
    KeyPlan plan;
    plan.keys(" ").keys(toggle("log-file")).keys(toggle("axioms")).keys(prove()).snap("first");
    // The first space moves on to the second condition; the next two answer its wait and the final
    // key.
    plan.keys(" ").snap("second").keys("  ").keys(quit());
    ASSERT_TRUE(run(plan));

    EXPECT_EQ(slurp("session.log"), fixture("mixed.log"));
    // Quit has flushed and closed the axioms log: the remainder is there.
    EXPECT_EQ(slurp("axioms.log"), "y<x\n\n");
    EXPECT_FALSE(streamOpen(Stream::logfile));
    EXPECT_FALSE(streamOpen(Stream::axiomsfile));
    // With the session log on, formulas on the screen take one line.
    EXPECT_THAT(plan.shot("first"), HasSubstr("TRUE AND x>y ==> x>=x AND x>y"));
    EXPECT_THAT(plan.shot("second"), HasSubstr("TRUE AND NOT x>y ==> y>=x AND y>y"));
}

TEST_F(ProgramTest, WithoutTheSessionLogFormulasTakeTheMultiLineLayout) {
    spit("work.ver", fixture("mixed.ver"));
    KeyPlan plan;
    // End at the first wait skips the second condition, but the final key is still awaited, hence
    // the space before quit().
    plan.keys(" ").keys(prove()).snap("first").keys(kEnd + " ").keys(quit());
    ASSERT_TRUE(run(plan));
    // On one line the hypothesis and the arrow would stand together as "x>y ==>"; the multi-line
    // layout parts them, while the short conclusion stays whole.
    EXPECT_THAT(plan.shot("first"), Not(HasSubstr("x>y ==>")));
    EXPECT_THAT(plan.shot("first"), HasSubstr("x>=x AND x>y"));
    EXPECT_FALSE(std::filesystem::exists("session.log"));
}

} // namespace
} // namespace kora::test
