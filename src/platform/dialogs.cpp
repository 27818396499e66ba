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
// The PC glyphs of the arrows up and down.
constexpr unsigned char kArrowUp = 0x18;
constexpr unsigned char kArrowDown = 0x19;

struct PickEntry {
    enum Kind { up, directory, file } kind;
    std::string name, shown;
};

// What the pick list offers in `dir`: "../" when below the starting directory,
// the sub-directories ("name/", hidden ones left out), then the matching files.
std::vector<PickEntry> pickEntries(const std::string& dir, const std::string& pattern, bool below) {
    std::vector<PickEntry> entries;
    if (below) entries.push_back({PickEntry::up, "..", "../"});
    for (std::string& d : subdirectories(dir))
        entries.push_back({PickEntry::directory, d, d + "/"});
    for (std::string& f : matchingFiles(dir, pattern))
        entries.push_back({PickEntry::file, f, f});
    return entries;
}

// A name cut to `room` characters with "..." in the middle, keeping its end
// (the extension) in view.
std::string shortened(const std::string& name, int room) {
    size_t r = size_t(std::max(room, 0));
    if (name.size() <= r) return name;
    if (r <= 3) return name.substr(0, r);
    size_t tail = std::min<size_t>(4, r - 3);
    return name.substr(0, r - 3 - tail) + "..." + name.substr(name.size() - tail);
}

} // namespace

std::optional<std::string> directoryPickList(const std::string& dir, const std::string& pattern,
                                             int, int, int) {
    Screen& s = screen();
    int h = s.innerHeight(), w = s.innerWidth();
    if (h <= 0 || w <= 2) return std::nullopt;
    const std::string base = dir.empty() ? "." : dir;
    // The sub-directory entered, relative to `dir`: "" or "sub/" or "sub/deeper/".
    std::string below;
    for (;;) {
        std::string here = base + (below.empty() ? "" : "/" + below);
        std::vector<PickEntry> entries = pickEntries(here, pattern, !below.empty());
        s.clearWindow();
        if (entries.empty()) {
            s.writeField(0, 0, w, "No " + pattern + " files");
            if (h > 1) s.writeField(1, 0, w, "Press any key");
            s.setCursor(0, 0);
            keyboard().readChar();
            return std::nullopt;
        }
        int n = int(entries.size());
        int sel = 0, top = 0;
        for (;;) {
            top = std::clamp(top, std::max(0, sel - h + 1), sel);
            for (int r = 0; r < h; ++r) {
                int i = top + r;
                s.writeField(r, 0, w,
                             i < n ? " " + shortened(entries[size_t(i)].shown, w - 2) : "");
                s.paintField(r, 0, w, s.textAttr());
            }
            // The last column marks that more entries lie above or below.
            if (top > 0) s.writeField(0, w - 1, 1, std::string(1, char(kArrowUp)));
            if (top + h < n) s.writeField(h - 1, w - 1, 1, std::string(1, char(kArrowDown)));
            s.paintField(sel - top, 0, w, kHighlight);
            s.setCursor(sel - top, 0);
            int c = keyboard().readChar();
            if (c == 13) break;
            if (c == 27) return std::nullopt;
            if (c != 0) continue;
            int scan = keyboard().readChar();
            if (scan == kScanMouse) {
                // A left click on an entry picks it; the wheel moves.
                const MouseEvent& m = lastMouseEvent();
                Pos origin = s.innerOrigin();
                int r = m.row - origin.row, col = m.col - origin.col;
                if (m.action == MouseEvent::Action::wheelUp) sel = std::max(0, sel - 1);
                if (m.action == MouseEvent::Action::wheelDown) sel = std::min(n - 1, sel + 1);
                if (m.action == MouseEvent::Action::press && m.button == 0 && r >= 0 && r < h &&
                    col >= 0 && col < w && top + r < n) {
                    sel = top + r;
                    break;
                }
                continue;
            }
            switch (scan) {
            case kScanUp: sel = std::max(0, sel - 1); break;
            case kScanDown: sel = std::min(n - 1, sel + 1); break;
            case kScanPgUp: sel = std::max(0, sel - h); break;
            case kScanPgDn: sel = std::min(n - 1, sel + h); break;
            case kScanHome: sel = 0; break;
            case kScanEnd: sel = n - 1; break;
            default: break;
            }
        }
        const PickEntry& e = entries[size_t(sel)];
        if (e.kind == PickEntry::up) {
            below.pop_back(); // its slash
            auto slash = below.find_last_of('/');
            below.erase(slash == std::string::npos ? 0 : slash + 1);
            continue;
        }
        if (e.kind == PickEntry::directory) {
            below += e.name + "/";
            continue;
        }
        std::string name = below + e.name;
        if (dir.empty() || dir == "." || dir == currentDirectory()) return name;
        return dir + (dir.back() == '/' ? "" : "/") + name;
    }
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
