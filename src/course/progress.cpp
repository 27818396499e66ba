// A student's progress: its text, the next exercise and where it is kept.

#include "course/progress.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace kora::course {

// readProgress matches these same words, so a change here must be made there too, or saved states
// are skipped.
const char* stateName(State s) {
    switch (s) {
    case State::New: return "new";
    case State::Started: return "started";
    case State::Solved: return "solved";
    }
    return "new";
}

// Looks up without inserting, so asking about an exercise never adds it to the progress.
Entry Progress::of(const std::string& name) const {
    auto it = entries.find(name);
    return it == entries.end() ? Entry{} : it->second;
}

Progress readProgress(std::string_view text) {
    Progress p;
    std::istringstream in{std::string(text)};
    std::string name, state;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int hints = 0;
        // A line that lacks a word, or whose count is negative or not a number, is skipped alone;
        // the rest still load.
        if (!(words >> name >> state >> hints) || hints < 0) continue;
        Entry e;
        if (state == "started")
            e.state = State::Started;
        else if (state == "solved")
            e.state = State::Solved;
        else if (state != "new")
            continue;
        e.hints = hints;
        // Of two lines for one name the later wins.
        p.entries[name] = e;
    }
    return p;
}

std::string progressText(const Progress& p) {
    std::string out;
    for (const auto& [name, e] : p.entries)
        out += name + " " + stateName(e.state) + " " + std::to_string(e.hints) + "\n";
    return out;
}

// A started exercise counts as next too; -1 means that all are solved.
int nextExercise(const Course& c, const Progress& p) {
    for (size_t i = 0; i < c.exercises.size(); ++i)
        if (p.of(c.exercises[i].name).state != State::Solved) return static_cast<int>(i);
    return -1;
}

std::string dataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is tried.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/kora";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/kora";
    return "";
}

std::string courseDataDir(const std::string& data, const std::string& courseDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolved first, so that different spellings of one directory, or a symlink to it, share
    // their progress.
    fs::path full = fs::weakly_canonical(fs::absolute(courseDir, ec), ec);
    if (ec) full = fs::absolute(courseDir).lexically_normal();
    std::string path = full.string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // The sum is over the full path and keeps apart two courses whose directories have the same
    // last name. Computed differently, it would no longer lead to progress already saved.
    uint32_t sum = 2166136261u; // FNV-1a
    for (unsigned char ch : path)
        sum = (sum ^ ch) * 16777619u;
    std::string name;
    // "C++ intro" becomes "C___intro"; the cast is needed because isalnum is undefined for
    // negative values.
    for (char ch : fs::path(path).filename().string())
        name += std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' ? ch : '_';
    // The root directory has no filename.
    if (name.empty()) name = "course";
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", sum);
    return data + "/courses/" + name + "-" + hex;
}

} // namespace kora::course
