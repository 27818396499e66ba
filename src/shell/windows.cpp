#include "shell/windows.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// The message's words in lines of at most `width` characters (a longer word
// is cut where the line ends).
std::vector<std::string> wrapWords(std::string_view message, size_t width) {
    std::vector<std::string> lines(1);
    size_t at = 0;
    while (at < message.size()) {
        size_t end = message.find(' ', at);
        if (end == std::string_view::npos) end = message.size();
        std::string_view word = message.substr(at, end - at);
        at = end + 1;
        while (!word.empty()) {
            std::string& line = lines.back();
            if (line.size() + (line.empty() ? 0 : 1) + word.size() <= width) {
                line += line.empty() ? "" : " ";
                line += word;
                break;
            }
            if (line.empty()) {
                line = word.substr(0, width);
                word.remove_prefix(width);
            }
            lines.emplace_back();
        }
    }
    return lines;
}

} // namespace

void showNote(std::string_view message) {
    Screen& s = screen();
    // A note that fits stands where the error window stands; a longer one
    // takes the screen's width and as many rows as its words need.
    constexpr size_t kWide = 72;
    if (message.size() + 4 <= 80 - 20) {
        s.createWindow(kErrorWindow, 0x1E, 0x1E, "Note", 10, 20, 3, int(message.size()) + 4);
        s.writeText(message);
    } else {
        std::vector<std::string> lines = wrapWords(message, kWide);
        if (lines.size() > 18) lines.resize(18);
        s.createWindow(kErrorWindow, 0x1E, 0x1E, "Note", 10 - int(lines.size()) / 2, 2,
                       int(lines.size()) + 2, int(kWide) + 4);
        for (size_t i = 0; i < lines.size(); ++i) {
            s.writeText(lines[i]);
            if (i + 1 < lines.size()) s.newLine();
        }
    }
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

namespace {

constexpr std::string_view kReadBackKeys = "\u2191\u2193 PgUp PgDn Home ^End  other key: back";

// A key, with the text on the window's bottom row while it is awaited (none:
// the row as it is); what the text covered comes back after the key. The
// wheel is an arrow.
Key keyWithBottomRow(std::string_view text) {
    Screen& s = screen();
    int row = s.innerHeight() - 1, width = s.innerWidth();
    std::vector<Cell> covered;
    if (!text.empty()) {
        covered = s.rowCells(row);
        s.writeCells(row, 0, width, textCells(text, true));
    }
    Key k = readKey();
    if (!text.empty()) s.putCells(row, 0, covered);
    if (isMouse(k) && lastMouseEvent().action == MouseEvent::Action::wheelUp) k = {KeyKind::up};
    if (isMouse(k) && lastMouseEvent().action == MouseEvent::Action::wheelDown) k = {KeyKind::down};
    return k;
}

// The current window read back: its kept rows, then the rows it shows, of
// which a window's height is on the screen from `top` on. The window shows
// its own rows again at the view's end.
class ReadBack {
  public:
    ReadBack() : s_(screen()), height_(s_.innerHeight()), kept_(long(s_.scrollBackSize())) {
        for (int r = 0; r < height_; ++r)
            live_.push_back(s_.rowCells(r));
        top_ = kept_;
        int written = s_.cursor().row + (s_.cursor().col > 0 ? 1 : 0);
        lines_ = kept_ + std::max(written, 1);
    }
    ~ReadBack() {
        for (int r = 0; r < height_; ++r)
            s_.putCells(r, 0, live_[size_t(r)]);
    }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    void move(const Key& k) {
        // A page keeps one row of the last in view, above the bottom row.
        long page = std::max(1, height_ - 2);
        if (k.kind == KeyKind::up) top_ -= 1;
        if (k.kind == KeyKind::down) top_ += 1;
        if (k.kind == KeyKind::home || k == Key{KeyKind::other, kScanCtrlHome}) top_ = 0;
        if (k == Key{KeyKind::other, kScanCtrlEnd}) top_ = kept_;
        if (k == Key{KeyKind::other, kScanPgUp}) top_ -= page;
        if (k == Key{KeyKind::other, kScanPgDn}) top_ += page;
        top_ = std::clamp(top_, 0L, kept_);
    }
    void draw() {
        for (int r = 0; r < height_; ++r) {
            long at = top_ + r;
            s_.putCells(r, 0,
                        at < kept_ ? s_.scrollBackRow(size_t(at)) : live_[size_t(at - kept_)]);
        }
    }
    // "12/140  ↑↓ PgUp PgDn Home ^End  other key: back": the first row shown.
    std::string where() const {
        return std::to_string(top_ + 1) + "/" + std::to_string(lines_) + "  " +
               std::string(kReadBackKeys);
    }

  private:
    Screen& s_;
    int height_;
    long kept_, top_ = 0, lines_ = 0;
    std::vector<std::vector<Cell>> live_;
};

} // namespace

bool isScrollKey(const Key& k) {
    switch (k.kind) {
    case KeyKind::up:
    case KeyKind::down:
    case KeyKind::home: return true;
    case KeyKind::other:
        return k.value == kScanPgUp || k.value == kScanPgDn || k.value == kScanCtrlHome ||
               k.value == kScanCtrlEnd;
    default: return false;
    }
}

Key readOutputKey(std::string_view hint, bool sayWhere) {
    Key k = keyWithBottomRow(hint);
    if (!isScrollKey(k)) return k;
    ReadBack view;
    while (isScrollKey(k)) {
        view.move(k);
        view.draw();
        k = keyWithBottomRow(sayWhere ? view.where() : std::string());
    }
    return k;
}

bool awaitOutputKey(std::string_view hint) {
    Screen& s = screen();
    for (;;) {
        Key k = readOutputKey(hint, !hint.empty());
        switch (k.kind) {
        case KeyKind::esc: {
            int remembered = s.currentWindow();
            s.selectWindow(kWorkWindow);
            if (viewWorkfileHandler) viewWorkfileHandler();
            s.selectWindow(remembered);
            break;
        }
        case KeyKind::end: return false;
        default: return true;
        }
    }
}

} // namespace kora
