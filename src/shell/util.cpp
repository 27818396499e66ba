#include "shell/util.h"

#include <algorithm>

#include "platform/editor.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/utf8.h"
#include "shell/course_view.h"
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

// The file's text, or the error window saying why it cannot be read (a work
// file deleted from the OS shell) and nothing.
std::optional<std::string> readForCommand(const std::string& fileName) {
    ReadResult r = readTextFile(fileName);
    if (!r.text) showError(failureText("Cannot read", fileName, r.error));
    return std::move(r.text);
}

void quit() {
    // The logs are closed while the windows are there to say what went wrong.
    // The axioms log is flushed and closed too, so that no remainder is lost.
    checkLogs();
    for (Stream log : {Stream::logfile, Stream::axiomsfile}) {
        closeStream(log);
        if (auto err = takeStreamFailure(log))
            showError(failureText("Cannot write", err->file, err->reason));
    }
    Screen& s = screen();
    s.removeWindow(kMenuBarWindow);
    s.removeWindow(kWorkWindow);
    s.removeWindow(kOutputWindow);
    s.clearScreen();
    quitFlag = true;
}

// The name with ".ver" added when it has no extension (a leading dot starts
// a name, not an extension).
std::string withExtension(const std::string& name) {
    auto slash = name.find_last_of('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot <= start ? name + ".ver" : name;
}

// A key typed in answer to a question: a mouse report is no answer (a turn of
// the wheel must not drop a text).
Key readAnswer() {
    for (;;)
        if (Key k = readKey(); !isMouse(k)) return k;
}

// y or Y to the question in a prompt window.
bool confirmed(const std::string& question) {
    Screen& s = screen();
    s.createWindow(kPromptWindow, 0x1E, 0x24, question, 5, 25, 3, int(question.size()) + 4);
    Key k = readAnswer();
    s.removeWindow();
    return k.kind == KeyKind::char_ && (k.value == 'y' || k.value == 'Y');
}

void saveAs() {
    std::string f = currentWorkfile();
    if (fileExists(f)) {
        if (auto typed = askFileName("*.ver"); typed && !typed->empty()) {
            std::string n = withExtension(*typed);
            if (!fileExists(n)) {
                if (auto err = renameFile(f, n)) {
                    showError(failureText("Cannot rename", f, err->reason));
                    return;
                }
                setWorkfile(n);
                // Without its extension the file would vanish from Load's list.
                if (n != *typed) showNote(nameText("Renamed to ", n, " (.ver added)"));
                return;
            }
            // Never overwritten, but not without a word.
            showError(nameText("", n, " exists already"));
        }
    }
    editCommand();
}

void newWorkfile() {
    // The text New empties stays only as the ".BAK" file, which a second New
    // would empty too: asked first.
    // An empty one is left as it is, so that the ".BAK" file keeps the text.
    ReadResult old = readTextFile(kNewWorkfile);
    bool empty = old.text && old.text->empty();
    if (old.text && !empty && !confirmed(std::string("Empty ") + kNewWorkfile + " (y/n) ?")) return;
    if (auto err = empty ? std::nullopt : writeWholeFile(kNewWorkfile, "")) {
        showError(failureText("Cannot write", err->file, err->reason));
        return;
    }
    setWorkfile(kNewWorkfile);
    editCommand();
}

} // namespace

std::string wrapAtBlanks(std::string_view text, int width) {
    constexpr std::string_view kIndent = "  ";
    std::string out;
    int column = 0;                        // cells in the current row
    bool written = false;                  // a character other than a blank in it
    std::size_t blank = std::string::npos; // the row's last blank after one, in `out`
    int afterBlank = 0;                    // cells after it
    auto newRow = [&](int cells) {
        column = cells;
        written = cells > int(kIndent.size());
        blank = std::string::npos;
        afterBlank = 0;
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\n') {
            out += '\n';
            newRow(0);
            ++i;
            continue;
        }
        std::size_t len = 0;
        long c = decodeUtf8(text, i, &len);
        int cells = c < 0 ? 1 : cellWidth(char32_t(c));
        i += len;
        if (c == ' ' && written && column + cells > width) {
            // A blank that would overflow the row ends it.
            out += "\n" + std::string(kIndent);
            newRow(int(kIndent.size()));
            continue;
        }
        if (c != ' ' && column + cells > width && blank != std::string::npos) {
            // The row ends at its last blank; the rest of the word moves down.
            out.replace(blank, 1, "\n" + std::string(kIndent));
            newRow(int(kIndent.size()) + afterBlank);
        }
        out.append(text.substr(i - len, len));
        column += cells;
        if (c == ' ' && written) {
            blank = out.size() - 1;
            afterBlank = 0;
        } else {
            afterBlank += cells;
            written = written || c != ' ';
        }
        // A word longer than the row: the window wraps it where it likes.
        if (column >= width && blank == std::string::npos) column %= std::max(1, width);
    }
    return out;
}

std::string nameText(std::string_view before, std::string name, std::string_view after) {
    std::size_t fixed = before.size() + after.size();
    if (fixed + name.size() > kMaxErrorLength) {
        std::size_t room = kMaxErrorLength > fixed + 3 ? kMaxErrorLength - fixed - 3 : 0;
        name = "..." + name.substr(name.size() - std::min(room, name.size()));
    }
    std::string text = std::string(before) + name + std::string(after);
    if (text.size() > kMaxErrorLength) text.resize(kMaxErrorLength);
    return text;
}

std::string failureText(std::string_view what, std::string name, const std::string& reason) {
    return nameText(std::string(what) + " ", std::move(name), ": " + reason);
}

void fileCommand(int index) {
    switch (index) {
    case 0: // "Load"
        setWorkfile(chooseFile());
        editCommand();
        break;
    case 1: newWorkfile(); break;
    case 2: saveAs(); break;
    case 3: chooseFile(); break; // "Directory": the pick is not used
    case 4:
#ifdef __EMSCRIPTEN__
        showError("There is no shell in the browser edition");
#else
        runCommand("");
#endif
        break;
    case 5: quit(); break;
    default: break;
    }
}

void editWorkfile(const std::string& fileName, const std::string& message, long start) {
    std::optional<std::string> read = readForCommand(fileName);
    if (!read) return;
    screen().selectWindow(kWorkWindow);
    std::string text = std::move(*read);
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
        call.commandKeys = true;
        EditorResult r = editText(call);
        setEditpos(r.finalPosition);
        if (saveIfChanged(r.editedText, fileName) != SaveOutcome::Failed) {
            // F8 or F9: the bar's Syntax or Prove next, on the file as it now is.
            if (r.exitStatus == 8 || r.exitStatus == 9) requestBarItem(r.exitStatus - 5);
            return;
        }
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
    // An exercise of a course shows its statement and hints with or without the help file.
    std::string preface = courseHelpPreface();
    std::optional<std::string> read = preface.empty() ? std::nullopt : std::optional(std::string());
    if (fileExists(help)) {
        read = readForCommand(help);
    } else if (preface.empty()) {
        showError("KORA.HLP not in current directory");
        return;
    }
    if (!read) return;
    s.selectWindow(kWorkWindow);
    EditorCall call;
    call.text = preface + std::move(*read);
    call.startPosition = 0;
    call.helpFile = help;
    call.editMode = 0;
    call.autoIndent = 1;
    call.insertMode = 1;
    editText(call);
    s.selectWindow(remembered);
}

void viewWorkfile() {
    viewWorkfileFrom(editPosition());
}

void viewWorkfileFrom(long position) {
    Screen& s = screen();
    std::string name = currentWorkfile();
    std::optional<std::string> read = readForCommand(name);
    if (!read) return;
    s.clearWindow();
    headerLine(kWorkfileHeader + name, 78);
    EditorCall call;
    call.text = std::move(*read);
    call.startPosition = position;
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
    std::string saved = withLineEnd(text);
    if (current.text && (*current.text == text || *current.text == saved))
        return SaveOutcome::Unchanged;
    Screen& s = screen();
    s.createWindow(kPromptWindow, 0x1E, 0x24, "Save (y/n) ?", 5, 25, 3, 16);
    Key k = readAnswer();
    s.removeWindow();
    if (k.kind != KeyKind::char_ || (k.value != 'y' && k.value != 'Y')) return SaveOutcome::Dropped;
    if (auto err = writeWholeFile(fileName, saved)) {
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
