// A course's format (the exercises' headers, the course file, the order and
// the solutions) and a student's progress.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "course/course.h"
#include "course/progress.h"
#include "test_files.h"

namespace {

using namespace kora::course;

// Ends in a slash so that the tests can append relative paths directly.
const std::string kFixtures = std::string(KORA_FIXTURES) + "/";

// Repeated statement lines join with one space into "Exchange x and y.", while each hint line
// opens an entry of its own. The line "% kora:" closes the hint before it, so "%   loose" is added
// to nothing. The squeezed row shows that blanks after "%" and the key are optional and that a
// carriage return is trimmed.
TEST(CourseHeader, ReadsTheLeadingCommentsOnly) {
    struct Case {
        const char* text;
        const char* title;
        const char* statement;
        std::vector<std::string> hints;
    } cases[] = {
        {"% title: A swap\n% statement: Exchange x\n% statement: and y.\n% hint: one\n"
         "% hint: two\n{true}\n",
         "A swap",
         "Exchange x and y.",
         {"one", "two"}},
        // A line "%" and blanks goes on with the entry before it; other keys end it.
        {"% hint: carry n >= 1\n%   into the invariant\n% kora: arithmetic unbounded\n%   loose\n",
         "",
         "",
         {"carry n >= 1 into the invariant"}},
        // Blank lines among the comments are skipped; the program ends the header.
        {"\n% title: T\n\n% hint: h\n{x = 1}\n% hint: not a hint\n", "T", "", {"h"}},
        {"{true} x := 1 {x = 1}\n% title: late\n", "", "", {}},
        {"%title:squeezed\r\n%hint:  spaced  \r\n", "squeezed", "", {"spaced"}},
        {"", "", "", {}},
    };
    // The row's text labels each failure, since the rows have no names.
    for (const Case& c : cases) {
        Header h = readHeader(c.text);
        EXPECT_EQ(h.title, c.title) << c.text;
        EXPECT_EQ(h.statement, c.statement) << c.text;
        EXPECT_EQ(h.hints, c.hints) << c.text;
    }
}

// A removed key takes its continuation lines with it, here "%   more" and "%   goes on". The
// arithmetic line and the plain comment stay, and from the first program line on the text is kept
// to the byte, even without a newline at the end.
TEST(CourseHeader, TheStudentsCopyLeavesOutTheTitleStatementAndHints) {
    EXPECT_EQ(studentText("% title: T\n% statement: S\n%   more\n% hint: H\n%   goes on\n"
                          "% kora: arithmetic unbounded\n\n% A plain comment\n{true}\n"
                          "% hint: in the program, kept\nbegin x := 1 end\n{x = 1}"),
              "% kora: arithmetic unbounded\n\n% A plain comment\n{true}\n"
              "% hint: in the program, kept\nbegin x := 1 end\n{x = 1}");
    EXPECT_EQ(studentText("{true} x := 1 {x = 1}\n"), "{true} x := 1 {x = 1}\n");
}

TEST(CourseDirectory, ExercisesInNameOrderWithTheirSolutionsAndNotes) {
    std::string why;
    auto c = loadCourse(kFixtures + "course/small", why);
    // The reason is printed on failure, and the test stops because the lines below dereference c.
    ASSERT_TRUE(c) << why;
    EXPECT_EQ(c->title, "Two small steps");
    ASSERT_EQ(c->exercises.size(), 2u);
    EXPECT_EQ(c->exercises[0].name, "a-swap");
    EXPECT_EQ(c->exercises[0].header.statement, "Exchange x and y through a third variable.");
    // The solution is held as a path, not as the file's text.
    EXPECT_EQ(c->exercises[0].solution, kFixtures + "course/small/solutions/a-swap.ver");
    EXPECT_EQ(c->exercises[0].note, "");
    EXPECT_EQ(c->exercises[1].name, "b-max");
    EXPECT_EQ(c->exercises[1].note, "The second exercise.");

    // Without a course file the title is the directory's name, without a
    // header title the exercise's; a missing solution is "".
    auto broken = loadCourse(kFixtures + "course/broken/", why);
    ASSERT_TRUE(broken) << why;
    EXPECT_EQ(broken->title, "broken");
    // The indexes follow name order, so a fixture file added before 3-alone would shift this one
    // and the next.
    EXPECT_EQ(broken->exercises[2].name, "3-alone");
    EXPECT_EQ(broken->exercises[2].solution, "");
    EXPECT_EQ(broken->exercises[3].header.title, "Not a program");

    // A failed load gives an empty result and puts the reason in why, which is the same string the
    // earlier calls were given.
    EXPECT_FALSE(loadCourse(kFixtures + "course/none", why));
    EXPECT_NE(why.find("not a directory"), std::string::npos) << why;
}

TEST(CourseProgress, ReadsWhatItWritesAndSkipsWhatItCannotRead) {
    Progress p;
    p.entries["01-assign"] = {State::Solved, 2};
    p.entries["02-two-steps"] = {State::Started, 1};
    std::string text = progressText(p);
    EXPECT_EQ(text, "01-assign solved 2\n02-two-steps started 1\n");
    // Each added line but the last has one defect: an unknown state, a negative hint count,
    // missing fields. The good line after them shows that reading goes on past a bad one.
    Progress back = readProgress(text + "03-x finished 1\n04-y new -1\nbroken\n05-z new 0\n");
    EXPECT_EQ(progressText(back), text + "05-z new 0\n");
    // An exercise without an entry counts as New, so callers need not check for it first.
    EXPECT_EQ(back.of("nothing").state, State::New);
    EXPECT_EQ(back.of("02-two-steps").hints, 1);
}

// The result is an index into the course's exercises, or -1 once all are solved. A started
// exercise is still the next one: with a-swap solved and b-max started the answer stays 1.
TEST(CourseProgress, TheNextExerciseIsTheFirstNotSolved) {
    std::string why;
    auto c = loadCourse(kFixtures + "course/small", why);
    ASSERT_TRUE(c) << why;
    Progress p;
    EXPECT_EQ(nextExercise(*c, p), 0);
    p.entries["a-swap"] = {State::Solved, 0};
    EXPECT_EQ(nextExercise(*c, p), 1);
    p.entries["b-max"] = {State::Started, 1};
    EXPECT_EQ(nextExercise(*c, p), 1);
    p.entries["b-max"] = {State::Solved, 1};
    EXPECT_EQ(nextExercise(*c, p), -1);
}

TEST(CourseProgress, KeptInTheUsersDataDirectoryApartForEachCourse) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // The values are copied at once because setenv may invalidate what getenv returned. Later on,
    // xdg and home are only tested for null, to tell an unset variable from an empty one.
    std::string savedXdg = xdg ? xdg : "", savedHome = home ? home : "";
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(dataDirectory(), "/data/kora");
    setenv("XDG_DATA_HOME", "relative", 1); // not absolute: ignored
    setenv("HOME", "/home/student", 1);
    EXPECT_EQ(dataDirectory(), "/home/student/.local/share/kora");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(dataDirectory(), "/home/student/.local/share/kora");
    // No else is needed here, as the variable has just been unset; HOME still holds the test's
    // value and has to be restored or removed.
    if (xdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");

    // The directory's last name is only a prefix; what follows it depends on the whole path. So a
    // trailing slash or "broken/.." leads to the same place, while course/small and grade/small
    // stay apart.
    std::string a = courseDataDir("/d", kFixtures + "course/small");
    EXPECT_EQ(a.rfind("/d/courses/small-", 0), 0u) << a;
    EXPECT_EQ(a, courseDataDir("/d", kFixtures + "course/small/"));
    EXPECT_EQ(a, courseDataDir("/d", kFixtures + "course/broken/../small"));
    EXPECT_NE(a, courseDataDir("/d", kFixtures + "course/broken"));
    EXPECT_NE(a, courseDataDir("/d", kFixtures + "grade/small"));
}

} // namespace
