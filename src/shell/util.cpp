#include "shell/util.h"

#include "platform/editor.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "shell/initial.h"
#include "shell/windows.h"
#include "terms/globals.h"
#include "terms/textfile.h"

namespace kora {

namespace {

const char kEditMessage[] = "F1: Help   F2: Save    ESC: Exit without saving";
const char kNewWorkfile[] = "work.ver";
const char kWorkfileHeader[] = " Current Workfile : ";

// The error window is as wide as its message plus 4 and starts at column 20.
constexpr std::size_t kMaxErrorLength = 56;

bool quitFlag = false;

// "What NAME: REASON" for the error window; a long name loses its start.
std::string failureText(std::string_view what, std::string name, const std::string& reason) {
    std::size_t fixed = what.size() + 1 + 2 + reason.size();
    if (fixed + name.size() > kMaxErrorLength) {
        std::size_t room = kMaxErrorLength > fixed + 3 ? kMaxErrorLength - fixed - 3 : 0;
        name = "..." + name.substr(name.size() - std::min(room, name.size()));
    }
    std::string text = std::string(what) + " " + name + ": " + reason;
    if (text.size() > kMaxErrorLength) text.resize(kMaxErrorLength);
    return text;
}

void quit() {
    Screen& s = screen();
    s.removeWindow(kMenuBarWindow);
    s.removeWindow(kWorkWindow);
    s.removeWindow(kOutputWindow);
    s.clearScreen();
    closeStream(Stream::logfile);
    // The axioms log is flushed and closed too, so that no remainder is lost.
    closeStream(Stream::axiomsfile);
    quitFlag = true;
}

void saveAs() {
    std::string f = currentWorkfile();
    if (fileExists(f)) {
        if (auto n = askFileName("*.ver"); n && !n->empty() && !fileExists(*n)) {
            if (auto err = renameFile(f, *n)) {
                showError(failureText("Cannot rename", f, err->reason));
                return;
            }
            setWorkfile(*n);
            return;
        }
    }
    editCommand();
}

void newWorkfile() {
    if (auto err = writeWholeFile(kNewWorkfile, "")) {
        showError(failureText("Cannot write", err->file, err->reason));
        return;
    }
    setWorkfile(kNewWorkfile);
    editCommand();
}

} // namespace

void fileCommand(int index) {
    switch (index) {
    case 0: // "Load"
        setWorkfile(chooseFile());
        editCommand();
        break;
    case 1: newWorkfile(); break;
    case 2: saveAs(); break;
    case 3: chooseFile(); break; // "Directory": the pick is not used
    case 4: runCommand(""); break;
    case 5: quit(); break;
    default: break;
    }
}

void editWorkfile(const std::string& fileName, const std::string& message, long start) {
    screen().selectWindow(kWorkWindow);
    std::string text = readWholeFile(fileName);
    bool unsaved = false;
    for (;;) {
        EditorCall call;
        call.changed = unsaved;
        call.text = text;
        call.secondTitle = fileName;
        call.message = message;
        call.startPosition = start;
        call.helpFile = findDataFile(kHelpFile);
        call.editMode = 1;
        call.autoIndent = 1;
        call.insertMode = 1;
        EditorResult r = editText(call);
        setEditpos(r.finalPosition);
        if (saveIfChanged(r.editedText, fileName) != SaveOutcome::Failed) return;
        // The file could not be written: back to the editor with the edited
        // text, so that nothing the student typed is lost.
        text = std::move(r.editedText);
        start = r.finalPosition;
        unsaved = true;
    }
}

void editCommand() {
    Screen& s = screen();
    int remembered = s.currentWindow();
    editWorkfile(currentWorkfile(), kEditMessage, editPosition());
    s.selectWindow(remembered);
}

void helpCommand() {
    Screen& s = screen();
    int remembered = s.currentWindow();
    std::string help = findDataFile(kHelpFile);
    if (!fileExists(help)) {
        showError("KORA.HLP not in current directory");
        return;
    }
    s.selectWindow(kWorkWindow);
    EditorCall call;
    call.text = readWholeFile(help);
    call.startPosition = 0;
    call.helpFile = help;
    call.editMode = 0;
    call.autoIndent = 1;
    call.insertMode = 1;
    editText(call);
    s.selectWindow(remembered);
}

void viewWorkfile() {
    Screen& s = screen();
    std::string name = currentWorkfile();
    s.clearWindow();
    headerLine(kWorkfileHeader + name, 78);
    EditorCall call;
    call.text = readWholeFile(name);
    call.startPosition = editPosition();
    call.helpFile = findDataFile(kHelpFile);
    call.editMode = 0;
    call.autoIndent = 0;
    call.insertMode = 0;
    call.topRow = 1; // the header line stays
    setEditpos(editText(call).finalPosition);
}

SaveOutcome saveIfChanged(const std::string& text, const std::string& fileName) {
    // A file that has gone (deleted from the OS shell) counts as changed: the
    // text is offered for saving instead of being lost.
    ReadResult current = readTextFile(fileName);
    if (current.text && *current.text == text) return SaveOutcome::Unchanged;
    Screen& s = screen();
    s.createWindow(kPromptWindow, 0x1E, 0x24, "Save (y/n) ?", 5, 25, 3, 16);
    Key k = readKey();
    s.removeWindow();
    if (k.kind != KeyKind::char_ || (k.value != 'y' && k.value != 'Y')) return SaveOutcome::Dropped;
    if (auto err = writeWholeFile(fileName, text)) {
        showError(failureText("Cannot save", err->file, err->reason));
        return SaveOutcome::Failed;
    }
    return SaveOutcome::Saved;
}

std::string chooseFile() {
    Screen& s = screen();
    Pos p = s.cursor();
    s.createWindow(kDirWindow, 0x1E, 0x1E, "DIR", p.row + 2, p.col, 10, 35);
    std::optional<std::string> picked = directoryPickList(currentDirectory(), "*.ver", 1, 1, 1);
    s.removeWindow();
    return picked ? *picked : currentWorkfile();
}

std::optional<std::string> askFileName(std::string_view title) {
    Screen& s = screen();
    Pos p = s.cursor();
    s.createWindow(kPromptWindow, 0x1E, 0x1E, title, p.row + 2, p.col, 3, 20);
    std::optional<std::string> line = readLine();
    s.removeWindow();
    return line;
}

void setWorkfile(const std::string& name) {
    auto& w = records().workfiles;
    w.clear();
    w.push_back(name);
}

bool quitRequested() {
    return quitFlag;
}
void clearQuitRequest() {
    quitFlag = false;
}

} // namespace kora
