#include "platform/screen.h"
#include "shell/windows.h"

namespace kora {

namespace {

constexpr int kFirstItemCol = 5;
constexpr int kItemStep = 12;
constexpr int kLastItemCol = kFirstItemCol + 5 * kItemStep; // 65, "Options"
constexpr int kItemWidth = 7;

void highlight(int col) {
    screen().paintField(0, col, kItemWidth, 0x78);
}

void unhighlight(int col) {
    screen().paintField(0, col, kItemWidth, 0x07);
    screen().paintCell(0, col, 0x70);
}

} // namespace

const std::vector<std::string>& menuBarItems() {
    static const std::vector<std::string> items = {"Help",   "Files", "Edit",
                                                   "Syntax", "Prove", "Options"};
    return items;
}

void drawMenuBar() {
    Screen& s = screen();
    s.paintField(0, 0, kScreenCols, 0x07);
    const auto& items = menuBarItems();
    for (int i = 0; i < int(items.size()); ++i) {
        int col = kFirstItemCol + kItemStep * i;
        s.writeField(0, col, kItemWidth, items[size_t(i)]);
        s.paintCell(0, col, 0x70);
    }
    s.setCursor(0, kFirstItemCol + kItemStep); // "Files"
    highlight(s.cursor().col);
}

int hmenu() {
    Screen& s = screen();
    for (;;) {
        Key k = readKey();
        int c = s.cursor().col;
        if (k.kind == KeyKind::right) {
            unhighlight(c);
            s.setCursor(0, c < kLastItemCol ? c + kItemStep : kFirstItemCol);
            highlight(s.cursor().col);
        } else if (k.kind == KeyKind::left) {
            unhighlight(c);
            s.setCursor(0, c >= kFirstItemCol + kItemStep ? c - kItemStep : kLastItemCol);
            highlight(s.cursor().col);
        } else if (k.kind == KeyKind::cr) {
            return (c - kFirstItemCol) / kItemStep;
        }
        // Any other key, letters included, selects nothing.
    }
}

} // namespace kora
