// The course's list, the exercise opened on the student's copy, and the
// course's turn after Prove and in Help.

#include "shell/course_view.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "course/progress.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "shell/initial.h"
#include "shell/main.h"
#include "shell/util.h"
#include "shell/windows.h"
#include "terms/textfile.h"

namespace kora {

namespace {

// Runs a course as a loop between the exercise list and the ordinary program, over one Session
// that lives in runCourse and is reached through a file-level pointer. chooseExercise yields an
// index, openExercise makes the student's copy the work file, and startProgram runs on it until
// control comes back to the list. Meanwhile courseAfterProve and courseHelpPreface find the
// exercise through session->open, and do nothing when no course or exercise is open. Changes of
// progress go into session->progress and are saved at once. The helpers here use session
// unchecked, so they need a running course.
constexpr int kCourseWindow = 6;
// The rows of exercises the list shows at a time: with the header above and
// the line of keys below, inside the window's frame.
constexpr int kListRows = 18;

struct Session {
    const course::Course* course = nullptr;
    std::string data; // absolute
    CourseJudgeOpener opener = nullptr;
    CourseJudgeFn judge = nullptr;
    bool judgeTried = false;
    std::string judgeWhy;
    course::Progress progress;
    int open = -1; // the exercise being worked on, -1 in the list
};

// Points at a local of runCourse, and is null outside it.
Session* session = nullptr;

std::string progressPath() {
    return session->data + "/" + course::kProgressFile;
}

std::string copyName(const course::Exercise& x) {
    return x.name + ".ver";
}

// A failed write is shown and nothing more: the change stays in memory, and the next save writes
// the whole progress again.
void saveProgress() {
    if (auto err = writeWholeFile(progressPath(), course::progressText(session->progress)))
        showError(failureText("Cannot write", err->file, err->reason));
}

// Hands out a reference into the progress, so a change made through it is what the next
// saveProgress writes.
course::Entry& entryOf(int index) {
    return session->progress.entries[session->course->exercises[size_t(index)].name];
}

// The exercise's copy in the data directory, made from the exercise when the
// student has none yet; false after the error window said why.
bool ensureCopy(const course::Exercise& x) {
    std::string copy = session->data + "/" + copyName(x);
    // An existing copy is left alone, so reopening an exercise keeps the student's work.
    if (fileExists(copy)) return true;
    ReadResult r = readTextFile(x.file);
    if (!r.text) {
        showError(failureText("Cannot read", x.file, r.error));
        return false;
    }
    if (auto err = writeWholeFile(copy, course::studentText(*r.text))) {
        showError(failureText("Cannot write", err->file, err->reason));
        return false;
    }
    return true;
}

// Makes exercise `index` the work file (the current directory is the data
// directory); false when its copy cannot be made.
bool openExercise(int index) {
    const course::Exercise& x = session->course->exercises[size_t(index)];
    if (!ensureCopy(x)) return false;
    course::Entry& e = entryOf(index);
    // Only a New exercise becomes Started; opening a Solved one again does not take its state
    // back.
    if (e.state == course::State::New) {
        e.state = course::State::Started;
        saveProgress();
    }
    // Reached only once the copy exists: after a failure the exercise and work file open before
    // stay in force.
    session->open = index;
    setWorkfile(copyName(x));
    setEditpos(0);
    return true;
}

std::string rowText(int index, int next) {
    const course::Exercise& x = session->course->exercises[size_t(index)];
    course::State st = session->progress.of(x.name).state;
    std::string row = index == next ? " -> " : "    ";
    std::string title = x.header.title;
    // Keeps the states in one column: a title of 60 characters becomes 49 plus "...", 52 in all;
    // with the 4 of the marker the row has 56, and 4 blanks bring the state to column 60.
    if (title.size() > 52) title = title.substr(0, 49) + "...";
    row += title;
    row += std::string(row.size() < 60 ? 60 - row.size() : 1, ' ');
    row += course::stateName(st);
    return row;
}

// The list in its window: the chosen exercise's index, or -1 for Esc.
int chooseExercise(int chosen) {
    Screen& s = screen();
    const int count = int(session->course->exercises.size());
    const int rows = std::min(count, kListRows);
    s.createWindow(kCourseWindow, 0x1E, 0x1E, " " + session->course->title + " ", 1, 0, 24, 80);
    int top = 0;
    for (;;) {
        const int next = course::nextExercise(*session->course, session->progress);
        // Scrolls no further than needed to keep the chosen row in view. With 18 rows and top 0,
        // choosing 20 gives clamp(0, 3, 20) = 3, so rows 3 to 20 show; going up to 2 gives
        // clamp(3, 0, 2) = 2.
        top = std::clamp(top, std::max(0, chosen - rows + 1), chosen);
        s.clearWindow();
        int solved = 0;
        for (const course::Exercise& x : session->course->exercises)
            solved += session->progress.of(x.name).state == course::State::Solved;
        headerLine(" " + std::to_string(count) + " exercises, " + std::to_string(solved) +
                       " solved" + (next < 0 ? ": the course is done" : ""),
                   78);
        for (int r = 0; r < rows; ++r) {
            int i = top + r;
            s.writeField(r + 2, 0, 78, rowText(i, next));
            if (i == chosen) s.paintField(r + 2, 0, 78, 0x71);
        }
        s.writeField(rows + 3, 0, 78, " Enter opens the exercise, Esc leaves the course");
        Key k = readKey();
        if (k.kind == KeyKind::esc) {
            s.removeWindow(kCourseWindow);
            return -1;
        }
        if (k.kind == KeyKind::cr) {
            s.removeWindow(kCourseWindow);
            return chosen;
        }
        // The choice stops at both ends of the list and does not wrap. Any other key just draws
        // the list again.
        if (k.kind == KeyKind::up) chosen = std::max(0, chosen - 1);
        if (k.kind == KeyKind::down) chosen = std::min(count - 1, chosen + 1);
        if (k.kind == KeyKind::home) chosen = 0;
        if (k.kind == KeyKind::end) chosen = count - 1;
    }
}

CourseJudgeFn judge() {
    if (!session->judgeTried) {
        // Set before the attempt, so the opener is called at most once per course run; after a
        // failure judgeWhy stays for each later Prove to show.
        session->judgeTried = true;
        session->judge = session->opener ? session->opener(session->judgeWhy) : nullptr;
        if (!session->opener) session->judgeWhy = "no solver here";
    }
    return session->judge;
}

// Offers the exercise after the solved one: true when the student takes it.
bool offerNext(int solved) {
    const course::Course& c = *session->course;
    int next = -1;
    // Looks from the exercise after the solved one, wrapping round: with 5 exercises and 3 just
    // solved, the order is 4, 0, 1, 2, 3. The solved one comes last, so it must already be marked
    // Solved or it could be offered itself.
    for (size_t i = 1; i <= c.exercises.size() && next < 0; ++i) {
        size_t j = (size_t(solved) + i) % c.exercises.size();
        if (session->progress.of(c.exercises[j].name).state != course::State::Solved) next = int(j);
    }
    const std::string title = c.exercises[size_t(solved)].header.title;
    if (next < 0) {
        showNote("Solved: " + title + ". Every exercise of the course is solved.");
        return false;
    }
    Screen& s = screen();
    int remembered = s.currentWindow();
    std::vector<std::string> items = {"Next: " + c.exercises[size_t(next)].header.title,
                                      "Stay here"};
    // The menu is as wide as its widest item: its title, on the frame, fits.
    std::string head = "Solved: " + title;
    if (head.size() > 56) head = head.substr(0, 53) + "...";
    if (items[0].size() < head.size()) items[0].resize(head.size(), ' ');
    int pick = menu(8, 20, head, items, 0);
    s.selectWindow(remembered);
    // True only when the work file has really changed, since the caller then shows it; a copy that
    // cannot be made counts as staying.
    return pick == 0 && openExercise(next);
}

} // namespace

std::string courseHelpPreface() {
    if (!session || session->open < 0) return "";
    const course::Exercise& x = session->course->exercises[size_t(session->open)];
    const course::Entry e = session->progress.of(x.name);
    std::string text = x.header.title + "\n\n";
    if (!x.note.empty()) text += wrapAtBlanks(x.note, 76) + "\n\n";
    if (!x.header.statement.empty()) text += wrapAtBlanks(x.header.statement, 76) + "\n\n";
    // The count comes from saved progress and may exceed the hints the exercise has; the minimum
    // keeps the index in range.
    const int shown = std::min(e.hints, int(x.header.hints.size()));
    for (int i = 0; i < shown; ++i)
        text +=
            wrapAtBlanks("Hint " + std::to_string(i + 1) + ": " + x.header.hints[size_t(i)], 76) +
            "\n";
    if (shown < int(x.header.hints.size()))
        text += "(" + std::to_string(int(x.header.hints.size()) - shown) +
                " more hint(s) unlock, one after each Prove that does not solve it)\n";
    return text + "\n" + std::string(76, '-') + "\n\n";
}

void courseAfterProve() {
    if (!session || session->open < 0) return;
    const int index = session->open;
    const course::Exercise& x = session->course->exercises[size_t(index)];
    CourseJudgeFn j = judge();
    if (!j) {
        showNote("The exercise cannot be judged here: " + session->judgeWhy);
        return;
    }
    ReadResult exercise = readTextFile(x.file);
    ReadResult copy = readTextFile(currentWorkfile());
    if (!exercise.text || !copy.text) {
        // When both reads fail, the exercise's failure is the one reported.
        showError(failureText("Cannot read", exercise.text ? currentWorkfile() : x.file,
                              exercise.text ? copy.error : exercise.error));
        return;
    }
    int verdict =
        j(exercise.text->data(), exercise.text->size(), copy.text->data(), copy.text->size(), 2000);
    course::Entry& e = entryOf(index);
    if (verdict == 0) {
        // Must come before offerNext, which searches for exercises not yet Solved.
        e.state = course::State::Solved;
        saveProgress();
        if (offerNext(index)) showWorkfile();
        return;
    }
    // Without a judgement no hint is unlocked and the progress stays unchanged.
    if (verdict == 3) {
        showNote("The exercise could not be judged: its copy is kept as it is.");
        return;
    }
    const int total = int(x.header.hints.size());
    std::string why = verdict == 2 ? "Not solved: the exercise's fixed parts must stay as they are."
                                   : "Not solved yet.";
    // The count goes up first, so the hint shown is at count - 1: from 0 of 3 it becomes 1 and
    // hints[0] appears as "Hint 1 of 3". It never passes the total here.
    if (e.hints < total) {
        ++e.hints;
        saveProgress();
        showNote(why + " Hint " + std::to_string(e.hints) + " of " + std::to_string(total) + ": " +
                 x.header.hints[size_t(e.hints - 1)]);
    } else {
        showNote(why + (total ? " Every hint is unlocked: Help shows them." : ""));
    }
}

void runCourse(const course::Course& c, const std::string& data, CourseJudgeOpener opener) {
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec) fatalError(data, ec.message());
    // The copies are opened by bare name, so the data directory must be current; data itself must
    // be absolute to stay valid after this.
    if (::chdir(data.c_str()) != 0) fatalError(data, std::strerror(errno));
    Session s;
    s.course = &c;
    s.data = data;
    s.opener = opener;
    // When no progress can be read, as on a first start, the course begins with an empty one.
    if (ReadResult r = readTextFile(s.data + "/" + course::kProgressFile); r.text)
        s.progress = course::readProgress(*r.text);
    session = &s;
    screen().clearScreen();
    // nextExercise is negative when the course is done; the list then starts at its first row.
    int chosen = std::max(0, course::nextExercise(c, s.progress));
    for (;;) {
        session->open = -1;
        chosen = chooseExercise(chosen);
        if (chosen < 0) break;
        // After a failed opening the list returns with the same row chosen.
        if (!openExercise(chosen)) continue;
        startProgram();
        // offerNext may have moved on to another exercise meanwhile, so the list comes back to the
        // one last open.
        chosen = std::max(0, session->open);
        screen().clearScreen();
    }
    // The Session ends with this function; Help and Prove must not find it afterwards.
    session = nullptr;
    screen().clearScreen();
}

} // namespace kora
