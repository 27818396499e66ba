// kora --screen-demo [FILE]: the screen, the menus and the editor on their
// own, without the verifier behind them. The title window, the three windows
// and the menu bar as the program shows them; Help and Edit open the editor,
// Files has Load, Directory, SaveAs.., OS-Shell and Quit, Prove shows the
// output window's key handling, Options toggles three switches in memory.

#include <cstdio>

#include "cli/commands.h"
#include "platform/editor.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "shell/windows.h"
#include "terms/globals.h"

namespace kora::cli {

namespace {

const char kHelpFile[] = "KORA.HLP";

// Takes the first entry of a shared list, so cmdScreenDemo must fill that list before any helper
// here runs; the same holds for editpos.
std::string workfile() {
    return records().workfiles.front();
}

void setWorkfile(const std::string& name) {
    records().workfiles = {name};
}

// Returns a reference, so that edit and viewWorkfile can store where the editor was left and the
// next call starts from there.
long& editpos() {
    return records().editpos.front();
}

// Asks "Save (y/n) ?" when the text differs from the file, and saves on y/Y.
void saveIfChanged(const std::string& text, const std::string& name) {
    // The file is read again for the comparison. When it cannot be read there is no old text to
    // compare with, and the question is asked.
    ReadResult old = readTextFile(name);
    if (old.text && *old.text == text) return;
    Screen& s = screen();
    s.createWindow(kPromptWindow, 0x1E, 0x24, "Save (y/n) ?", 5, 25, 3, 16);
    int c = keyboard().readChar();
    s.removeWindow();
    if (c != 'y' && c != 'Y') return;
    if (auto err = writeWholeFile(name, text)) showError("Cannot write " + err->file);
}

void edit() {
    Screen& s = screen();
    // The editor works in the work window, so the window current on entry is noted here and
    // selected again at the end.
    int remembered = s.currentWindow();
    s.selectWindow(kWorkWindow);
    s.clearWindow();
    EditorCall call;
    call.text = readWholeFile(workfile());
    call.secondTitle = workfile();
    call.message = "F1: Help   F2: Save    ESC: Exit without saving";
    call.startPosition = editpos();
    call.helpFile = kHelpFile;
    EditorResult r = editText(call);
    editpos() = r.finalPosition;
    saveIfChanged(r.editedText, workfile());
    showWorkfile(); // the demo shows the file as it now is
    s.selectWindow(remembered);
}

// Opens the help file in the editor with edit mode off. The editor's result is dropped, so nothing
// is saved from here and the remembered position stays as it is.
void help() {
    Screen& s = screen();
    if (!fileExists(kHelpFile)) {
        showError("KORA.HLP not in current directory");
        return;
    }
    int remembered = s.currentWindow();
    s.selectWindow(kWorkWindow);
    s.clearWindow();
    EditorCall call;
    call.text = readWholeFile(kHelpFile);
    call.helpFile = kHelpFile;
    call.editMode = 0;
    editText(call);
    s.selectWindow(remembered);
}

// cmdScreenDemo registers this as the handler for viewing the work file. It draws in whatever
// window is current and selects none itself. The text starts at row 1, below the header, and the
// final position is shared with edit.
void viewWorkfile() {
    Screen& s = screen();
    s.clearWindow();
    headerLine(" Current Workfile : " + workfile(), 78);
    EditorCall call;
    call.text = readWholeFile(workfile());
    call.startPosition = editpos();
    call.helpFile = kHelpFile;
    call.editMode = 0;
    call.autoIndent = 0;
    call.insertMode = 0;
    call.topRow = 1;
    editpos() = editText(call).finalPosition;
}

std::optional<std::string> pickFile() {
    Screen& s = screen();
    Pos p = s.cursor();
    s.createWindow(kDirWindow, 0x1E, 0x1E, "DIR", p.row + 2, p.col, 10, 35);
    auto name = directoryPickList(currentDirectory(), "*.ver", 1, 1, 1);
    s.removeWindow();
    return name;
}

// Renames the work file rather than writing a copy. An empty or abandoned entry, a name already
// taken or a missing work file leads to the editor instead, and a failed rename leaves the old
// name in use.
void saveAs() {
    Screen& s = screen();
    Pos p = s.cursor();
    s.createWindow(kPromptWindow, 0x1E, 0x1E, "*.ver", p.row + 2, p.col, 3, 20);
    auto name = readLine();
    s.removeWindow();
    if (!name || name->empty() || fileExists(*name) || !fileExists(workfile())) {
        edit();
        return;
    }
    if (auto err = renameFile(workfile(), *name)) {
        showError("Cannot rename " + err->file);
        return;
    }
    setWorkfile(*name);
}

// False for Quit.
bool files() {
    Screen& s = screen();
    Pos p = s.cursor();
    int i = menu(p.row + 1, p.col, "Files",
                 {"Load", "New", "SaveAs..", "Directory", "OS-Shell", "Quit"}, 0);
    // The cases are positions in the list above, counted from 0, so a change in its order must be
    // made here too. Any other index does nothing and the demo goes on.
    switch (i) {
    case 0:
        if (auto name = pickFile()) setWorkfile(*name);
        edit();
        break;
    case 1: showError("New is not part of the demo"); break;
    case 2: saveAs(); break;
    case 3: pickFile(); break;
    case 4: runCommand(""); break;
    case 5: return false;
    default: break;
    }
    return true;
}

void prove() {
    Screen& s = screen();
    s.selectWindow(kOutputWindow);
    s.clearWindow();
    headerLine("Trying to prove : " + workfile(), 48);
    for (int i = 1; i <= 30; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "Line %d of the output window\n", i);
        s.writeText(line);
    }
    s.writeText("Up/Down scroll, Esc views the work file,\nEnd stops, any other key goes on.\n");
    if (awaitOutputKey()) {
        s.writeText("\nF I N I S H E D\n");
        readKey();
    }
    s.selectWindow(kWorkWindow);
}

void options() {
    // Static, so the switches keep their settings between calls; names and values are matched by
    // index.
    static std::vector<std::string> names = {"axioms", "log-file", "trace"};
    static std::vector<std::string> values = {"Off", "Off", "Off"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < names.size(); ++i)
        lines.push_back(names[i] + " - " + values[i]);
    Pos p = screen().cursor();
    int i = menu(p.row + 1, p.col - 3, "Toggle", lines, 0);
    // A negative index toggles nothing. Index 1 turns "log-file - Off" into "log-file - On", which
    // shows when the menu is next built.
    if (i >= 0) values[size_t(i)] = values[size_t(i)] == "Off" ? "On" : "Off";
}

} // namespace

int cmdScreenDemo(int argc, char** argv) {
    if (argc > 1) return usageError("--screen-demo takes at most one file");
    // The file is settled before the terminal session starts, so an error here is printed on an
    // ordinary stderr.
    std::string name = argc == 1 ? argv[0] : "work.ver";
    if (!fileExists(name)) {
        if (auto err = writeWholeFile(name, "")) {
            std::fprintf(stderr, "kora: %s: %s\n", err->file.c_str(), err->reason.c_str());
            return 3;
        }
    }
    records().workfiles = {name};
    records().editpos = {0};

    TerminalSession term;
    if (!term.ok()) {
        std::fprintf(stderr, "kora: %s\n", term.reason().c_str());
        return 3;
    }
    setViewWorkfileHandler(viewWorkfile);
    Screen& s = screen();
    s.clearScreen();
    setupScreen();
    showWorkfile();
    // The loop has no exit of its own: Quit ends the process through terminate, which is why no
    // return follows.
    for (;;) {
        s.clearWindow();
        drawMenuBar();
        int item = hmenu();
        switch (item) {
        case 0: help(); break;
        case 1:
            if (!files()) {
                s.removeWindow(kMenuBarWindow);
                s.removeWindow(kWorkWindow);
                s.removeWindow(kOutputWindow);
                s.clearScreen();
                terminate(0);
            }
            break;
        case 2: edit(); break;
        case 3: showError("Syntax is not part of the demo"); break;
        case 4: prove(); break;
        case 5: options(); break;
        default: break;
        }
        // An action may leave another window selected, as prove does with the work window, while
        // the clearing and the menu bar at the top of the loop belong in this one.
        s.selectWindow(kMenuBarWindow);
    }
}

} // namespace kora::cli
