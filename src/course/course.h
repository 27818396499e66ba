#pragma once
// A course is a directory of exercise files (*.ver), ordered by name, each a
// program to complete that begins with comment lines:
//
//   % title: Counting up
//   % statement: The loop counts i up to n. Write its invariant.
//   % hint: When the loop stops, i < n is false.
//   % hint: The invariant i <= n holds on entry.
//   % kora: arithmetic unbounded
//
// "statement:" lines join into the statement, each "hint:" line is one hint,
// in the order they unlock; a line "%" followed by blanks and text goes on with
// the entry before it. The fixed assertions are marked "% fixed" where they
// stand, as the grader reads them. The exercise's model solution, of the same
// name, is in the sub-directory solutions/ (left out of what the student sees).
// An optional file course.txt names the course ("title: ...") and gives notes
// shown with an exercise ("note NAME: ..."); a line starting with '#' there is
// a comment.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kora::course {

// What an exercise's leading comment lines say.
struct Header {
    std::string title;
    std::string statement; // the statement's lines joined by blanks
    std::vector<std::string> hints;
};

// The header of an exercise's text: the comment lines before its first other
// line (blank lines among them are skipped). Lines with other keys are left to
// their readers (the arithmetic line).
Header readHeader(std::string_view text);

// What the student starts from: the exercise's text without the header's
// title, statement and hint lines (the hints unlock one at a time), every
// other line, the arithmetic line among them, as it is.
std::string studentText(std::string_view text);

struct Exercise {
    std::string name;     // the file's name without ".ver": "11-count-up"
    std::string file;     // its path
    std::string solution; // the model solution's path, "" when there is none
    Header header;        // the title is the name when the file gives none
    std::string note;     // the course file's note, "" when none
};

struct Course {
    std::string dir;   // as given
    std::string title; // the course file's, else the directory's name
    std::vector<Exercise> exercises;
};

constexpr const char* kCourseFile = "course.txt";
constexpr const char* kSolutionsDir = "solutions";

// The course in `dir`, or nullopt with `why` set ("no exercises", a reason a
// file cannot be read).
std::optional<Course> loadCourse(const std::string& dir, std::string& why);

} // namespace kora::course
