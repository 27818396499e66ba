#include <algorithm>

#include "platform/screen.h"
#include "shell/windows.h"

namespace kora {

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
    if (n == 0) {
        // Nothing to choose from: any key leaves.
        readKey();
        s.removeWindow();
        return -1;
    }
    s.setCursor(std::clamp(start, 0, n - 1), 0);
    int result;
    for (;;) {
        int r = s.cursor().row;
        s.paintField(r, 0, w, 0x78);
        Key k = readKey();
        s.paintField(r, 0, w, 0x07);
        if (k.kind == KeyKind::up) {
            s.setCursor((r + n - 1) % n, 0);
        } else if (k.kind == KeyKind::down) {
            s.setCursor((r + 1) % n, 0);
        } else if (k.kind == KeyKind::cr) {
            result = r;
            break;
        } else if (k.kind == KeyKind::esc || k.kind == KeyKind::left || k.kind == KeyKind::right) {
            result = -1;
            break;
        }
    }
    s.removeWindow();
    return result;
}

} // namespace kora
