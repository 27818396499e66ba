#include "shell/initial.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/screen.h"
#include "shell/util.h"
#include "shell/windows.h"
#include "terms/globals.h"
#include "terms/symbol.h"

namespace kora {

namespace {

const char kDefaultWorkfile[] = "work.ver";

struct Log {
    const char* option;
    Stream stream;
    const char* file;
};
constexpr Log kLogs[] = {{"log-file", Stream::logfile, "session.log"},
                         {"axioms", Stream::axiomsfile, "axioms.log"}};

// The logs opened since the program started: the first opening of each moves
// an earlier session's log aside as NAME.1 instead of emptying it.
bool openedThisSession[2] = {false, false};

// Opens the log afresh. A log that cannot be opened is shown in the error
// window and the option stays "Off"; false then.
bool openLog(int log) {
    const Log& l = kLogs[log];
    if (!openedThisSession[log] && fileExists(l.file)) {
        std::string aside = std::string(l.file) + ".1";
        if (auto err = renameFile(l.file, aside)) {
            showError(failureText("Cannot rename", l.file, err->reason));
            return false;
        }
    }
    if (auto err = openForWriting(l.stream, l.file)) {
        showError(failureText("Cannot open", err->file, err->reason));
        return false;
    }
    openedThisSession[log] = true;
    return true;
}

} // namespace

void checkLogs() {
    for (const Log& l : kLogs) {
        flushStream(l.stream);
        if (auto err = takeStreamFailure(l.stream)) {
            showError(failureText("Cannot write", err->file, err->reason));
            setSetting(l.option, "Off");
        }
    }
}

void initialize() {
    openedThisSession[0] = openedThisSession[1] = false;
    setSetting("log-file", "Off");
    setSetting("axioms", "Off");
    setSetting("trace", "Off");
    setSetting("opinion", "On");
    setSetting("16-bit arithmetic", "On");
    setSetting("explain in logs", "Off");
    setEditpos(0);
    ensureWorkfile();
}

bool settingIs(std::string_view name, std::string_view value) {
    for (const SettingRecord& s : records().settings)
        if (s.name == name && s.value == value) return true;
    return false;
}

void setSetting(const std::string& name, const std::string& value) {
    std::string recorded = value;
    for (int log = 0; log < 2; ++log) {
        if (name != kLogs[log].option) continue;
        if (value == "On" && !openLog(log)) recorded = "Off";
        if (recorded == "Off") {
            closeStream(kLogs[log].stream);
            // What the close found wrong is the last of this log: said here.
            if (auto err = takeStreamFailure(kLogs[log].stream))
                showError(failureText("Cannot write", err->file, err->reason));
        }
    }
    auto& settings = records().settings;
    std::erase_if(settings, [&](const SettingRecord& s) { return s.name == name; });
    settings.push_back({name, recorded});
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
    // Three columns left of "Options", or as far left as the longest name
    // with " - Off" needs to fit the screen: switching a value does not move it.
    Pos p = screen().cursor();
    int col = std::min(p.col - 3, kScreenCols - int(maxLength(names)) - 8);
    int i = menu(p.row + 1, col, "Toggle", lines, 0);
    if (i >= 0) toggleSetting(names[size_t(i)]);
}

void ensureWorkfile() {
    auto& w = records().workfiles;
    // What a save stopped halfway left beside the work file: the work file
    // itself is whole, old or new.
    removeSaveLeftovers(w.empty() ? std::string(kDefaultWorkfile) : w.front());
    if (!w.empty()) return;
    if (!fileExists(kDefaultWorkfile)) {
        // Nothing is on the screen yet: a work file that cannot be made ends
        // the program with the reason.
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
