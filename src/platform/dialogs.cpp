// The two small dialogs of the file services: the directory pick list and the
// one-line entry. Both draw in the current window and read the keyboard.

#include <algorithm>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/utf8.h"

namespace kora {

namespace {

constexpr std::uint8_t kHighlight = 0x70;

} // namespace

std::optional<std::string> directoryPickList(const std::string& dir, const std::string& pattern,
                                             int, int, int) {
    Screen& s = screen();
    std::vector<std::string> names = matchingFiles(dir, pattern);
    int h = s.innerHeight(), w = s.innerWidth();
    s.clearWindow();
    if (names.empty()) {
        s.writeField(0, 0, w, "No " + pattern + " files");
        if (h > 1) s.writeField(1, 0, w, "Press any key");
        s.setCursor(0, 0);
        keyboard().readChar();
        return std::nullopt;
    }
    if (h <= 0) return std::nullopt;

    int n = int(names.size());
    int sel = 0, top = 0;
    for (;;) {
        top = std::clamp(top, std::max(0, sel - h + 1), sel);
        for (int r = 0; r < h; ++r) {
            int i = top + r;
            s.writeField(r, 0, w, i < n ? " " + names[size_t(i)] : "");
            s.paintField(r, 0, w, s.textAttr());
        }
        s.paintField(sel - top, 0, w, kHighlight);
        s.setCursor(sel - top, 0);
        int c = keyboard().readChar();
        if (c == 13) break;
        if (c == 27) return std::nullopt;
        if (c != 0) continue;
        switch (keyboard().readChar()) {
        case kScanUp: sel = std::max(0, sel - 1); break;
        case kScanDown: sel = std::min(n - 1, sel + 1); break;
        case kScanPgUp: sel = std::max(0, sel - h); break;
        case kScanPgDn: sel = std::min(n - 1, sel + h); break;
        case kScanHome: sel = 0; break;
        case kScanEnd: sel = n - 1; break;
        default: break;
        }
    }
    const std::string& name = names[size_t(sel)];
    if (dir.empty() || dir == "." || dir == currentDirectory()) return name;
    return dir + (dir.back() == '/' ? "" : "/") + name;
}

std::optional<std::string> readLine() {
    Screen& s = screen();
    Pos start = s.cursor();
    int room = std::max(1, s.innerWidth() - start.col);
    std::string line;
    for (;;) {
        // The tail of a line longer than the window stays visible.
        std::vector<Cell> cells = textCells(line, s.utf8Text());
        size_t shown = std::min(cells.size(), size_t(room - 1));
        s.writeCells(start.row, start.col, room,
                     std::vector<Cell>(cells.end() - long(shown), cells.end()));
        s.setCursor(start.row, start.col + int(shown));
        int c = keyboard().readChar();
        if (c == 13) return line;
        if (c == 27) return std::nullopt;
        if (c == 8) {
            if (!line.empty())
                line.erase(s.utf8Text() ? utf8Previous(line, line.size()) : line.size() - 1);
        } else if (c == 0) {
            keyboard().readChar(); // extended keys have no meaning here
        } else if (c >= 32 && c != 127 && line.size() < 255) {
            line += char(c);
        }
    }
}

} // namespace kora
