#include "shell/windows.h"

#include <algorithm>
#include <utility>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "terms/globals.h"

namespace kora {

namespace {

std::function<void()> viewWorkfileHandler;

// The work file's name: the first workfile record.
std::string workfileName() {
    const auto& w = records().workfiles;
    return w.empty() ? std::string() : w.front();
}

} // namespace

std::function<void()> setViewWorkfileHandler(std::function<void()> handler) {
    return std::exchange(viewWorkfileHandler, std::move(handler));
}

void headerLine(std::string_view text, int width) {
    Screen& s = screen();
    s.writeField(0, 0, width, text);
    s.paintField(0, 0, width, 0x70);
    Pos p = s.cursor();
    s.setCursor(p.row + 1, p.col);
}

void showError(std::string_view message) {
    Screen& s = screen();
    s.createWindow(kErrorWindow, 0x4E, 0x20, "Error", 10, 20, 3, int(message.size()) + 4);
    s.writeText(message);
    s.beep();
    readKey();
    s.removeWindow();
}

void showNote(std::string_view message) {
    Screen& s = screen();
    s.createWindow(kErrorWindow, 0x1E, 0x1E, "Note", 10, 20, 3, int(message.size()) + 4);
    s.writeText(message);
    readKey();
    s.removeWindow();
}

void setupScreen() {
    Screen& s = screen();
    s.createWindow(kTitleWindow, 0x1E, 0x1E, " K O R A ", 5, 20, 12, 35);
    s.writeText("\n\n");
    s.writeText("            Tarnby\n");
    s.writeText("        Program Verifier");
    s.newLine();
    s.writeText("           (Ver. 1.2) ");
    s.newLine();
    readKey();
    s.removeWindow();
    s.createWindow(kOutputWindow, 0x30, 0x0F, "K O R A  Output ", 1, 25, 24, 55);
    s.createWindow(kWorkWindow, 0x1E, 0x1E, "Tarnby Program Verifier", 1, 0, 24, 80);
    s.createWindow(kMenuBarWindow, 0x1E, 0, "", 0, 0, 1, 80);
    s.selectWindow(kMenuBarWindow);
}

void showWorkfile() {
    Screen& s = screen();
    s.selectWindow(kWorkWindow);
    s.clearWindow();
    std::string name = workfileName();
    headerLine(" Current Workfile : " + name, 78);
    // A work file that has gone (deleted from the OS shell) shows no text;
    // the commands that need it say why.
    ReadResult read = name.empty() ? ReadResult{} : readTextFile(name);
    if (read.text) {
        const std::string& text = *read.text;
        // The text goes below the header as far as the window reaches, each
        // line cut at the right edge, so the header and the start of the
        // program stay in view (writing on would scroll them away).
        int row = s.cursor().row, h = s.innerHeight(), w = s.innerWidth();
        size_t start = 0;
        while (row < h && start <= text.size()) {
            size_t nl = text.find('\n', start);
            size_t end = nl == std::string::npos ? text.size() : nl;
            // A UTF-8 character is one cell, as the editor shows it.
            std::vector<Cell> line;
            for (size_t i = start, len = 1; i < end; i += len) {
                len = 1;
                if (text[i] == '\t') {
                    line.resize(line.size() + 8 - line.size() % 8);
                    continue;
                }
                for (const Cell& c : characterCells(text, i, s.utf8Text(), &len))
                    line.push_back(c);
            }
            s.writeCells(row++, 0, w, line);
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    s.selectWindow(kMenuBarWindow);
}

bool awaitOutputKey(std::string_view hint) {
    Screen& s = screen();
    for (;;) {
        // The hint covers the window's bottom row only while the key is awaited:
        // what was there comes back before the key scrolls or shows the program.
        int row = s.innerHeight() - 1, width = s.innerWidth();
        std::vector<Cell> covered;
        if (!hint.empty()) {
            Pos o = s.innerOrigin();
            for (int c = 0; c < width; ++c)
                covered.push_back(s.cell(o.row + row, o.col + c));
            s.writeCells(row, 0, width, textCells(hint, true));
        }
        Key k = readKey();
        if (!hint.empty()) s.writeCells(row, 0, width, covered);
        // The wheel scrolls as the arrows do.
        if (isMouse(k) && lastMouseEvent().action == MouseEvent::Action::wheelUp) k = {KeyKind::up};
        if (isMouse(k) && lastMouseEvent().action == MouseEvent::Action::wheelDown)
            k = {KeyKind::down};
        switch (k.kind) {
        case KeyKind::esc: {
            int remembered = s.currentWindow();
            s.selectWindow(kWorkWindow);
            if (viewWorkfileHandler) viewWorkfileHandler();
            s.selectWindow(remembered);
            break;
        }
        case KeyKind::end: return false;
        case KeyKind::up: s.scroll(1, 0); break;
        case KeyKind::down: s.scroll(-1, 0); break;
        default: return true;
        }
    }
}

} // namespace kora
