#pragma once
// The course in the full-screen program (`kora course [DIR]`): the list of
// the exercises with their states and the next one marked; Enter opens an
// exercise on the student's own copy, in the program as `kora FILE.ver`
// opens a file, with its statement and the hints unlocked so far at the top
// of Help. After each Prove the copy is judged as the grader judges a
// submission (verified, the fixed parts kept): solved, KORA says so and
// offers the next; not, one more hint unlocks. Progress and copies live in
// the course's directory under the user's data directory, written as the
// work file is saved.

#include <string>

#include "course/course.h"

namespace kora {

// The plugin's judge (kora_door_course_judge): 0 solved, 1 not verified,
// 2 the submission rejected (a syntax error, the fixed parts changed), 3 it
// could not be judged.
using CourseJudgeFn = int (*)(const char* exercise, unsigned long exerciseLength,
                              const char* submission, unsigned long submissionLength,
                              unsigned timeoutMs);
using CourseJudgeOpener = CourseJudgeFn (*)(std::string& why);

// The list until Esc; `data` is the course's own directory for progress and
// copies (course::courseDataDir), made when missing. The terminal is started.
void runCourse(const course::Course& c, const std::string& data, CourseJudgeOpener judge);

// For the shell's commands: what Help shows above the help file while an
// exercise is open ("" otherwise), and the course's turn after a Prove that
// ran to its end.
std::string courseHelpPreface();
void courseAfterProve();

} // namespace kora
