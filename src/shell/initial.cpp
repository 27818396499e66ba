#include "shell/initial.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/screen.h"
#include "shell/windows.h"
#include "terms/globals.h"
#include "terms/symbol.h"

namespace kora {

namespace {

const char kDefaultWorkfile[] = "work.ver";

// A log file that cannot be opened ends the program with the reason: the
// option would otherwise say "On" while nothing is written.
void openLog(Stream s, const std::string& path) {
    if (auto err = openForWriting(s, path)) fatalError(err->file, err->reason);
}

} // namespace

void initialize() {
    setSetting("log-file", "Off");
    setSetting("axioms", "Off");
    setSetting("trace", "Off");
    setEditpos(0);
    ensureWorkfile();
}

bool settingIs(std::string_view name, std::string_view value) {
    for (const SettingRecord& s : records().settings)
        if (s.name == name && s.value == value) return true;
    return false;
}

void setSetting(const std::string& name, const std::string& value) {
    if (name == "log-file" && value == "On") openLog(Stream::logfile, "session.log");
    if (name == "log-file" && value == "Off") closeStream(Stream::logfile);
    if (name == "axioms" && value == "On") openLog(Stream::axiomsfile, "axioms.log");
    if (name == "axioms" && value == "Off") closeStream(Stream::axiomsfile);
    auto& settings = records().settings;
    std::erase_if(settings, [&](const SettingRecord& s) { return s.name == name; });
    settings.push_back({name, value});
}

void toggleSetting(const std::string& name) {
    setSetting(name, settingIs(name, "Off") ? "On" : "Off");
}

void optionsCommand() {
    std::vector<std::string> lines, names;
    for (const SettingRecord& s : records().settings) {
        lines.push_back(s.name + " - " + s.value);
        names.push_back(s.name);
    }
    lines = sortStrings(std::move(lines));
    names = sortStrings(std::move(names));
    Pos p = screen().cursor();
    int i = menu(p.row + 1, p.col - 3, "Toggle", lines, 0);
    if (i >= 0) toggleSetting(names[size_t(i)]);
}

void ensureWorkfile() {
    auto& w = records().workfiles;
    if (!w.empty()) return;
    if (!fileExists(kDefaultWorkfile)) {
        if (auto err = writeWholeFile(kDefaultWorkfile, "")) fatalError(err->file, err->reason);
    }
    w.push_back(kDefaultWorkfile);
}

std::vector<std::string> sortStrings(std::vector<std::string> list) {
    // The sorted tail is built first, then the head goes before the first
    // element that is not smaller than it.
    std::vector<std::string> sorted;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        auto at = std::find_if(sorted.begin(), sorted.end(),
                               [&](const std::string& s) { return !nameLess(s, *it); });
        sorted.insert(at, std::move(*it));
    }
    return sorted;
}

std::size_t maxLength(const std::vector<std::string>& list) {
    std::size_t n = 0;
    for (const std::string& s : list)
        n = std::max(n, s.size());
    return n;
}

std::string currentWorkfile() {
    const auto& w = records().workfiles;
    return w.empty() ? std::string() : w.front();
}

long editPosition() {
    const auto& e = records().editpos;
    return e.empty() ? 0 : e.front();
}

void setEditpos(long position) {
    auto& e = records().editpos;
    e.clear();
    e.insert(e.begin(), position);
}

} // namespace kora
