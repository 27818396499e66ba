#pragma once
// A student's progress through a course: each exercise's state and how many of
// its hints are unlocked, kept as text (one line "NAME STATE HINTS" an exercise)
// in the user's data directory beside the student's copies, never in the
// course directory. The doors write it as the work file is saved.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "course/course.h"

namespace kora::course {

enum class State : uint8_t { New, Started, Solved };

// "new", "started", "solved".
const char* stateName(State s);

struct Entry {
    State state = State::New;
    int hints = 0; // unlocked, one after each failed Prove
};

struct Progress {
    std::map<std::string, Entry> entries; // by exercise name

    Entry of(const std::string& name) const;
};

// The progress written by progressText; lines it cannot read are skipped.
Progress readProgress(std::string_view text);
std::string progressText(const Progress& p);

// The exercise to do next: the first not solved, or -1 when all are.
int nextExercise(const Course& c, const Progress& p);

// $XDG_DATA_HOME/kora when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/kora; "" when neither is known.
std::string dataDirectory();

// The directory of one course's progress and copies under `data`: named after
// the course directory and a checksum of its absolute path, so that two
// courses of one name keep apart.
std::string courseDataDir(const std::string& data, const std::string& courseDir);

// The file names there.
constexpr const char* kProgressFile = "progress";

} // namespace kora::course
