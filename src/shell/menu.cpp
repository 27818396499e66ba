/*
 * Runs a pull-down list in a window of its own: the items are drawn, a highlighted row follows the
 * keys or the mouse, and the index of the item taken, or -1, is returned. The window's cursor row
 * is the selection; no separate index is kept. How the list closed stays in a variable that the
 * next list overwrites, so it has to be asked for before another one opens.
 */
#include <algorithm>
#include <cctype>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "shell/windows.h"

namespace kora {

namespace {

MenuExit lastExit = MenuExit::chosen;

int lower(int c) {
    return std::tolower(static_cast<unsigned char>(c));
}

// The next item after `from` (wrapping) whose first letter is the key's, or -1.
int itemByLetter(const std::vector<std::string>& items, int from, int c) {
    int n = int(items.size());
    // Starting at 1 and ending at n tests `from` itself last, so a sole match is found even when
    // it is already selected. With 3 items and from = 2 the order is 0, 1, 2.
    for (int k = 1; k <= n; ++k) {
        int i = (from + k) % n;
        const std::string& item = items[size_t(i)];
        if (!item.empty() && lower(item[0]) == lower(c)) return i;
    }
    return -1;
}

// How many items start with the letter.
int itemsWithLetter(const std::vector<std::string>& items, int c) {
    return int(std::count_if(items.begin(), items.end(), [&](const std::string& item) {
        return !item.empty() && lower(item[0]) == lower(c);
    }));
}

} // namespace

MenuExit lastMenuExit() {
    return lastExit;
}

int menu(int row, int col, std::string_view title, const std::vector<std::string>& items,
         int start) {
    Screen& s = screen();
    int n = int(items.size());
    int w = 0;
    for (const auto& item : items)
        w = std::max(w, int(item.size()));
    s.createWindow(kMenuWindow, 0x07, 0x07, title, row, col, n + 2, w + 2);
    for (int k = 0; k < n; ++k)
        s.writeField(k, 0, w, items[size_t(k)]);
    // Preset for the paths that set nothing themselves: Esc and the empty list.
    lastExit = MenuExit::cancelled;
    // Has to come before the clamp, whose upper bound would be -1, and before the remainders by n.
    if (n == 0) {
        // Nothing to choose from: any key leaves.
        readKey();
        s.removeWindow();
        return -1;
    }
    s.setCursor(std::clamp(start, 0, n - 1), 0);
    int result = -1;
    for (;;) {
        int r = s.cursor().row;
        s.paintField(r, 0, w, 0x78);
        Key k = readKey();
        s.paintField(r, 0, w, 0x07);
        if (k.kind == KeyKind::up) {
            // Adding n - 1 keeps the dividend from going negative: with n = 4, row 0 goes to 3.
            s.setCursor((r + n - 1) % n, 0);
        } else if (k.kind == KeyKind::down) {
            s.setCursor((r + 1) % n, 0);
        } else if (k.kind == KeyKind::cr) {
            result = r;
            break;
        } else if (k.kind == KeyKind::esc) {
            break;
        } else if (k.kind == KeyKind::left || k.kind == KeyKind::right) {
            lastExit = k.kind == KeyKind::left ? MenuExit::left : MenuExit::right;
            break;
        } else if (k.kind == KeyKind::char_) {
            // A first letter: the item, or the next of several with it.
            int i = itemByLetter(items, r, k.value);
            if (i < 0) continue;
            s.setCursor(i, 0);
            // A letter that only one item has takes it at once; a shared one just moves the
            // selection, and Enter confirms.
            if (itemsWithLetter(items, k.value) == 1) {
                result = i;
                break;
            }
        } else if (isClick(k)) {
            const MouseEvent& m = lastMouseEvent();
            // Mouse positions count from the screen's corner, so the window's origin and one frame
            // cell come off: with row = 1, a press on screen row 3 is item 1.
            int i = m.row - (row + 1), c = m.col - (col + 1);
            if (i >= 0 && i < n && c >= 0 && c < w) {
                result = i;
                break;
            }
            // A press beside the pull-down closes it: on the menu bar it
            // chooses there.
            bool inside =
                m.row >= row && m.row < row + n + 2 && m.col >= col && m.col < col + w + 2;
            if (inside) continue;
            lastExit = MenuExit::click;
            break;
        }
    }
    if (result >= 0) lastExit = MenuExit::chosen;
    s.removeWindow();
    return result;
}

} // namespace kora
