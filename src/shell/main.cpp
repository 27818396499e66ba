#include "shell/main.h"

#include "checker/checker.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "prover/prove.h"
#include "run/prove.h"
#include "shell/course_view.h"
#include "shell/initial.h"
#include "shell/opinion_view.h"
#include "shell/runhost.h"
#include "shell/util.h"
#include "shell/windows.h"
#include "terms/globals.h"
#include "terms/sink.h"
#include "terms/term.h"

namespace kora {

namespace {

// The checker's scanner reads the current input, one character at a time.
class InputChars : public CharSource {
  public:
    int next() override { return readInputChar(); }
};

// The checker's illegal-character line, without the blank lines around it.
std::string illegalCharacterLine(std::string_view text) {
    size_t first = text.find_first_not_of(" \n");
    if (first == std::string_view::npos) return "";
    size_t last = text.find_last_not_of(" \n");
    return std::string(text.substr(first, last - first + 1));
}

// Releases the command's terms however the command ends.
class ArenaScope {
  public:
    ArenaScope() : mark_(markTerms()) {}
    ~ArenaScope() { releaseTerms(mark_); }
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

  private:
    TermMark mark_;
};

void filesCommand() {
    static const std::vector<std::string> entries = {"Load",      "New",      "SaveAs..",
                                                     "Directory", "OS-Shell", "Quit"};
    Pos p = screen().cursor();
    fileCommand(menu(p.row + 1, p.col, "Files", entries, 0));
}

// While it lives, the output window keeps the rows of the report that leave
// it, to be read back at the key waits.
class ReportScrollBack {
  public:
    ReportScrollBack() { screen().keepScrollBack(kOutputWindow, kOutputScrollBack); }
    ~ReportScrollBack() { screen().keepScrollBack(kOutputWindow, 0); }
    ReportScrollBack(const ReportScrollBack&) = delete;
    ReportScrollBack& operator=(const ReportScrollBack&) = delete;
};

bool hasPullDown(int index) {
    return index == 1 || index == 5; // "Files", "Options"
}

// Runs the item chosen on the bar. A pull-down left with Left or Right moves
// the bar's selection to the neighbouring item (opening its pull-down if it
// has one); one left with a click on the bar runs the item clicked.
void runChosen(int index) {
    constexpr int n = 6;
    for (;;) {
        doCommand(menuBarItems()[size_t(index)]);
        if (!hasPullDown(index)) return;
        int next = -1;
        switch (lastMenuExit()) {
        case MenuExit::left: next = (index + n - 1) % n; break;
        case MenuExit::right: next = (index + 1) % n; break;
        case MenuExit::click:
            next = barItemAt(lastMouseEvent().row, lastMouseEvent().col);
            if (next < 0) return;
            selectBarItem(next);
            index = next;
            continue;
        default: return;
        }
        selectBarItem(next);
        index = hasPullDown(next) ? next : hmenu();
    }
}

} // namespace

void startProgram() {
    clearQuitRequest();
    requestBarItem(-1);
    setViewWorkfileHandler(viewWorkfile);
    initialize();
    screen().clearScreen();
    setupScreen();
    showWorkfile();
    commandLoop();
}

void commandLoop() {
    Screen& s = screen();
    while (!quitRequested()) {
        ArenaScope arena;
        int remembered = s.currentWindow();
        s.clearWindow();
        drawMenuBar();
        runChosen(hmenu());
        // Whatever the command left in the work window (a dropped text, the
        // end of the help text), it shows the work file as it is on disk
        // again; an output window the command left in front stays there.
        if (!quitRequested() && !s.inFrontOf(kOutputWindow, kWorkWindow)) showWorkfile();
        s.selectWindow(remembered);
    }
}

void doCommand(std::string_view item) {
    if (item == "Help") helpCommand();
    if (item == "Files") filesCommand();
    if (item == "Edit") editCommand();
    if (item == "Syntax") syntaxCommand();
    if (item == "Prove") proveCommand();
    if (item == "Options") optionsCommand();
}

int runSyntaxCheck(const std::string& fileName) {
    if (openForReading(Stream::infile, fileName)) {
        showError("Fatal error in checkSyntax");
        return 1;
    }
    Stream remembered = currentInput();
    setCurrentInput(Stream::infile);
    InputChars in;
    StringSink console;
    SyntaxResult r = checkSyntax(in, console);
    setCurrentInput(remembered);
    closeStream(Stream::infile);
    // Written into the current window, the line would blank the menu bar or
    // vanish under the editor: it gets a window of its own before the verdict.
    if (std::string line = illegalCharacterLine(console.text()); !line.empty()) showError(line);
    reportSyntaxResult(fileName, r.status, r.position, r.message);
    return r.status;
}

void reportSyntaxResult(const std::string& fileName, int status, long position,
                        const std::string& message) {
    if (status == 0) return;
    editWorkfile(fileName, message, position);
}

void syntaxCommand() {
    std::string name = currentWorkfile();
    if (name.empty()) {
        showError("Fatal error, notify Vantrel");
        return;
    }
    if (runSyntaxCheck(name) == 0) showOnMenuBar("No syntax errors");
}

void proveCommand() {
    Screen& s = screen();
    s.selectWindow(kOutputWindow);
    s.clearWindow();
    ReportScrollBack scrollBack;
    std::string name = currentWorkfile();
    if (!fileExists(name)) return;
    headerLine("Trying to prove : " + name, 48);
    if (runSyntaxCheck(name) != 0) return;
    s.selectWindow(kOutputWindow);
    ScreenRunHost host;
    OpinionView opinions(name);
    host.showOpinions(&opinions);
    Prover prover;
    RunOptions options;
    options.maxText = records().maxText;
    options.maxResidentBytes = defaultMemoryCeiling();
    options.ruleNamesOnScreen = settingIs("opinion", "On");
    options.ruleComments = settingIs("explain in logs", "On");
    RunResult r = proveFile(name, host, prover, options);
    opinions.stop();
    if (r.status == RunStatus::Finished) opinions.showSummary(r, host.explainLog());
    host.rethrow();
    checkLogs();
    if (!r.ok()) return;
    readOutputKey({}, settingIs("opinion", "On")); // the final key: any key but a scroll key
    s.selectWindow(kWorkWindow);
    courseAfterProve();
}

} // namespace kora
