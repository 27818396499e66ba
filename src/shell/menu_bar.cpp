/*
 * Draws the six-item bar on row 0 and turns keys and clicks into an item index. The selection is
 * kept only as the screen cursor's column, from which hmenu computes the index back, so
 * drawMenuBar or selectBarItem must have placed the cursor before hmenu reads a key. A message
 * from showOnMenuBar waits for the next drawMenuBar, and an index from requestBarItem for the next
 * hmenu, which then returns it without reading a key.
 */
#include <cctype>
#include <string>
#include <utility>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "shell/windows.h"

namespace kora {

namespace {

constexpr int kFirstItemCol = 5;
constexpr int kItemStep = 12;
constexpr int kLastItemCol = kFirstItemCol + 5 * kItemStep; // 65, "Options"
constexpr int kItemWidth = 7;
constexpr int kItemCount = 6;

// The function keys of the bar, shown right after their item's field.
struct BarKey {
    int fkey, item;
    const char* hint;
};
constexpr BarKey kBarKeys[] = {{8, 3, "F8"}, {9, 4, "F9"}}; // Syntax, Prove

// The item asked for by requestBarItem, or -1.
int requestedItem = -1;

// The message for the next drawing of the bar, and whether one is shown.
std::string pendingMessage;
bool messageShown = false;

int itemCol(int index) {
    return kFirstItemCol + kItemStep * index;
}

void highlight(int col) {
    screen().paintField(0, col, kItemWidth, 0x78);
}

// The first cell is painted after the field, which would otherwise cover the initial's own colour.
void unhighlight(int col) {
    screen().paintField(0, col, kItemWidth, 0x07);
    screen().paintCell(0, col, 0x70);
}

// The item whose first letter is the character (either case), or -1.
int itemByLetter(int c) {
    // The six initials differ, so the first match is the only one; a later item sharing an initial
    // could not be reached by letter.
    const auto& items = menuBarItems();
    for (int i = 0; i < kItemCount; ++i)
        if (std::tolower(static_cast<unsigned char>(items[size_t(i)][0])) ==
            std::tolower(static_cast<unsigned char>(c)))
            return i;
    return -1;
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
    for (int i = 0; i < kItemCount; ++i) {
        s.writeField(0, itemCol(i), kItemWidth, items[size_t(i)]);
        s.paintCell(0, itemCol(i), 0x70);
    }
    for (const BarKey& k : kBarKeys)
        s.writeField(0, itemCol(k.item) + kItemWidth, 2, k.hint);
    s.setCursor(0, itemCol(1)); // "Files"
    highlight(s.cursor().col);
    // Written last, the message covers the items while the cursor stays on "Files", so Enter still
    // runs that item. Taking the message empties it, and the next drawing shows the plain bar.
    messageShown = !pendingMessage.empty();
    if (messageShown) {
        s.writeField(0, 0, kScreenCols, "  " + std::exchange(pendingMessage, std::string()));
        s.paintField(0, 0, kScreenCols, 0x1E);
    }
}

void showOnMenuBar(std::string message) {
    pendingMessage = std::move(message);
}

// The cursor still marks the old item here, so its highlight must go before the cursor moves. The
// index must be 0 to 5.
void selectBarItem(int index) {
    Screen& s = screen();
    unhighlight(s.cursor().col);
    s.setCursor(0, itemCol(index));
    highlight(s.cursor().col);
}

// A key hint counts as its item: columns 41 to 47 and the hint at 48 and 49 give 3, while the gap
// from 50 to 52 gives -1.
int barItemAt(int row, int col) {
    if (row != 0) return -1;
    for (int i = 0; i < kItemCount; ++i)
        if (col >= itemCol(i) && col < itemCol(i) + kItemWidth) return i;
    for (const BarKey& k : kBarKeys)
        if (col >= itemCol(k.item) + kItemWidth && col < itemCol(k.item) + kItemWidth + 2)
            return k.item;
    return -1;
}

void requestBarItem(int index) {
    requestedItem = index;
}

int hmenu() {
    Screen& s = screen();
    if (int asked = std::exchange(requestedItem, -1); asked >= 0) {
        selectBarItem(asked);
        return asked;
    }
    for (;;) {
        Key k = readKey();
        // The bar as it was drawn comes back, "Files" selected, before the key acts.
        if (messageShown) {
            s.clearWindow();
            drawMenuBar();
        }
        int c = s.cursor().col;
        int chosen = -1;
        if (k.kind == KeyKind::right) {
            // From column 41 this gives (41 - 5) / 12 + 1 = 4; the last item wraps to 0.
            selectBarItem(c < kLastItemCol ? (c - kFirstItemCol) / kItemStep + 1 : 0);
        } else if (k.kind == KeyKind::left) {
            selectBarItem(c >= kFirstItemCol + kItemStep ? (c - kFirstItemCol) / kItemStep - 1
                                                         : kItemCount - 1);
        } else if (k.kind == KeyKind::cr) {
            return (c - kFirstItemCol) / kItemStep;
        } else if (k.kind == KeyKind::char_) {
            chosen = itemByLetter(k.value);
        } else if (k.kind == KeyKind::fkey) {
            for (const BarKey& b : kBarKeys)
                if (b.fkey == k.value) chosen = b.item;
        } else if (isClick(k)) {
            // A click beside the items leaves -1, and the loop reads on.
            chosen = barItemAt(lastMouseEvent().row, lastMouseEvent().col);
        }
        // Any other key selects nothing.
        if (chosen >= 0) {
            selectBarItem(chosen);
            return chosen;
        }
    }
}

} // namespace kora
