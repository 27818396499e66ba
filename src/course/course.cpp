// Reading a course directory and its exercises' headers.

#include "course/course.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "terms/textfile.h"

namespace kora::course {

namespace {

// The result is a view into the caller's text, not a copy. A '\r' goes only at the end, so lines
// ending in "\r\n" read like the others.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// `line` starts with `key` (as "hint:"): the rest, trimmed.
bool keyed(std::string_view line, std::string_view key, std::string_view& rest) {
    // substr clamps, so a line shorter than the key simply compares unequal; `rest` is set only on
    // a match.
    if (line.substr(0, key.size()) != key) return false;
    rest = trim(line.substr(key.size()));
    return true;
}

void join(std::string& to, std::string_view more) {
    if (more.empty()) return;
    if (!to.empty()) to += ' ';
    to += more;
}

// The length test refuses a file named just ".ver", which would give an empty exercise name.
bool isExerciseName(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".ver") == 0 && name[0] != '.';
}

// Reads the header's lines; every line of the text that is not a title,
// statement or hint line (nor goes on with one) is added to `keep`.
Header scanHeader(std::string_view text, std::string* keep) {
    Header h;
    // Points into `h`, for the hints at an element of the vector: it must be set again after each
    // emplace_back, which may move the elements.
    std::string* last = nullptr; // the entry a continuation line goes on with
    size_t at = 0;
    bool inHeader = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        // `whole` keeps the line's own ending, if it has one, so what goes to `keep` is byte for
        // byte the text; `line` is only for recognising it.
        std::string_view whole = text.substr(at, end == text.size() ? end - at : end + 1 - at);
        std::string_view line = trim(text.substr(at, end - at));
        at = end + 1;
        // The first line that is neither blank nor a comment closes the header for good: a "%
        // hint:" further down is program text and is kept.
        if (!inHeader || (!line.empty() && line.front() != '%')) {
            inHeader = false;
            if (keep) *keep += whole;
            continue;
        }
        // A blank line ends the entry, so a comment after it cannot go on with the hint above.
        if (line.empty()) {
            last = nullptr;
            if (keep) *keep += whole;
            continue;
        }
        std::string_view body = trim(line.substr(1)), rest;
        if (keyed(body, "title:", rest)) {
            // A second title replaces the first, while statement lines add up.
            h.title = rest;
            last = &h.title;
        } else if (keyed(body, "statement:", rest)) {
            join(h.statement, rest);
            last = &h.statement;
        } else if (keyed(body, "hint:", rest)) {
            h.hints.emplace_back(rest);
            last = &h.hints.back();
        } else if (last && line.size() > 1 && (line[1] == ' ' || line[1] == '\t') &&
                   body.find(':') == std::string_view::npos) {
            join(*last, body);
        } else {
            last = nullptr;
        }
        // By now `last` is set exactly when this line was taken into the header.
        if (keep && !last) *keep += whole; // not a title, statement or hint line
    }
    return h;
}

} // namespace

Header readHeader(std::string_view text) {
    return scanHeader(text, nullptr);
}

std::string studentText(std::string_view text) {
    std::string kept;
    scanHeader(text, &kept);
    return kept;
}

std::optional<Course> loadCourse(const std::string& dir, std::string& why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        why = dir + ": not a directory";
        return std::nullopt;
    }
    Course c;
    c.dir = dir;
    c.title = fs::path(dir).lexically_normal().filename().string();
    // A path ending in a slash has an empty filename: "courses/intro/" takes its title "intro"
    // from the parent path.
    if (c.title.empty()) c.title = fs::path(dir).lexically_normal().parent_path().filename();
    std::vector<std::pair<std::string, std::string>> notes;
    const fs::path courseFile = fs::path(dir) / kCourseFile;
    // A course without this file is fine, but one that is there and cannot be read fails the whole
    // load.
    if (fs::exists(courseFile, ec)) {
        ReadResult r = readTextFile(courseFile.string());
        if (!r.text) {
            why = courseFile.string() + ": " + r.error;
            return std::nullopt;
        }
        std::string_view text = *r.text;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = trim(text.substr(at, end - at)), rest;
            at = end + 1;
            if (line.empty() || line.front() == '#') continue;
            if (keyed(line, "title:", rest)) {
                c.title = rest;
            } else if (keyed(line, "note ", rest)) {
                size_t colon = rest.find(':');
                if (colon == std::string_view::npos) continue;
                // Copied into strings, since the views point into `r`, which ends with this block.
                notes.emplace_back(trim(rest.substr(0, colon)), trim(rest.substr(colon + 1)));
            }
        }
    }
    std::vector<std::string> names;
    // If the directory cannot be opened the iterator is already at its end, so the loop is skipped
    // and `ec` is looked at after it.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (isExerciseName(name) && e.is_regular_file(ec)) names.push_back(name);
    }
    if (ec) {
        why = dir + ": " + ec.message();
        return std::nullopt;
    }
    // Directory order is unspecified. This one compares characters, not numbers: "10-sum" comes
    // before "2-max", so numbered names need leading zeros.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Exercise x;
        x.name = name.substr(0, name.size() - 4);
        x.file = (fs::path(dir) / name).string();
        fs::path solution = fs::path(dir) / kSolutionsDir / name;
        // A missing solution is no error; the path stays empty.
        if (fs::is_regular_file(solution, ec)) x.solution = solution.string();
        ReadResult r = readTextFile(x.file);
        if (!r.text) {
            why = x.file + ": " + r.error;
            return std::nullopt;
        }
        x.header = readHeader(*r.text);
        if (x.header.title.empty()) x.header.title = x.name;
        // Several notes for one exercise join in the file's order; a note whose name matches no
        // exercise is dropped silently.
        for (const auto& [who, note] : notes)
            if (who == x.name) join(x.note, note);
        c.exercises.push_back(std::move(x));
    }
    if (c.exercises.empty()) {
        why = dir + ": no exercises (no .ver file)";
        return std::nullopt;
    }
    return c;
}

} // namespace kora::course
