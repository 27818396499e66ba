#pragma once
// The unit WINDOWS: the program's windows, their geometry and colours, the
// title window, the header line, the error window, the menu bar (hmenu), the
// pull-down menu (menu), key decoding (readKey) and the key handling of the
// output window between two verification conditions (awaitOutputKey). Built on
// the process's screen and keyboard (platform/screen.h, platform/keyboard.h).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kora {

// Window numbers.
constexpr int kTitleWindow = 1;
constexpr int kMenuBarWindow = 2;
constexpr int kWorkWindow = 3;
constexpr int kOutputWindow = 4;
constexpr int kErrorWindow = 5;
constexpr int kMenuWindow = 10;
constexpr int kDirWindow = 11;
constexpr int kPromptWindow = 12;

// The key values, in their order. break_ and char_ carry a trailing underscore
// because the plain words are reserved.
enum class KeyKind {
    cr,
    esc,
    break_,
    tab,
    btab,
    del,
    bdel,
    ins,
    end,
    home,
    fkey, // value: the function-key number
    up,
    down,
    left,
    right,
    char_, // value: the character code (0 to 255)
    other,
};

struct Key {
    KeyKind kind = KeyKind::other;
    int value = 0;
    bool operator==(const Key&) const = default;
};

// Reads one key from the keyboard and decodes it. A mouse report is `other`
// with the value kScanMouse (isMouse), its event lastMouseEvent(); PgUp,
// PgDn, Ctrl-Home and Ctrl-End are `other` with their scan code; the
// release of a button and a drag are skipped, as no caller has a use for them.
Key readKey();
bool isMouse(const Key& k);
// A press of the left mouse button.
bool isClick(const Key& k);

// The six menu-bar items, index 0 to 5.
const std::vector<std::string>& menuBarItems();

// Paints the bar in the current window (the menu bar, just cleared) and puts
// the selection on "Files".
void drawMenuBar();
// A message shown in place of the bar the next time it is drawn, until the
// next key, which then goes to the bar as usual.
void showOnMenuBar(std::string message);
// Lets the user choose on the bar with left/right and Enter, an item's first
// letter, F8 (Syntax) or F9 (Prove) or a mouse click on an item; the index 0
// to 5.
int hmenu();
// The item the next hmenu returns at once, without a key, as if its key had
// been pressed (F8 or F9 in the editor asks for Syntax or Prove so).
void requestBarItem(int index);
// The bar's selection moved to the item with the index, highlighted.
void selectBarItem(int index);
// The menu-bar item whose field (or key hint) is at the screen position, or -1.
int barItemAt(int row, int col);
// A pull-down (window 10) at (row, col) with the title and the items, starting
// on item `start`: the chosen index, or -1 for Esc, left or right. An item's
// first letter (either case) chooses it, or moves to the next of several with
// that letter; a click on an item chooses it, a click beside the pull-down
// leaves it.
int menu(int row, int col, std::string_view title, const std::vector<std::string>& items,
         int start);
// How the last pull-down was left.
enum class MenuExit {
    chosen,
    cancelled, // Esc
    left,      // Left or Right: on to the neighbouring menu-bar item
    right,
    click, // a mouse press beside it, lastMouseEvent()
};
MenuExit lastMenuExit();
// The text in reverse video in a field of `width` on row 0 of the current
// window; the cursor moves one row down.
void headerLine(std::string_view text, int width);
// The message in the error window until a key is pressed.
void showError(std::string_view message);
// A message that is not an error: the same window in the work window's
// colours, titled "Note", without the beep.
void showNote(std::string_view message);
// The title window until a key, then windows 4, 3 and 2; the menu bar current.
void setupScreen();
// Window 3 shows the header and the work file's text (none when it cannot be
// read); the menu bar current.
void showWorkfile();
// How many rows of a Prove's report the output window keeps to be read back.
constexpr std::size_t kOutputScrollBack = 4000;

// Whether the key reads the output window back: the arrows Up and Down, PgUp,
// PgDn, Home, Ctrl-Home, Ctrl-End and the mouse wheel.
bool isScrollKey(const Key& k);
// A key read in the output window (the current window). A scroll key shows
// the window's rows as they were, its scroll-back (Screen::keepScrollBack)
// above what it shows now, and waits again: Up and Down move by a line, PgUp
// and PgDn by a window, Home and Ctrl-Home go to the first row kept, Ctrl-End
// to the last. The first key that is not a scroll key brings the window back
// as it was and is returned. A hint, when given, shows on the window's bottom
// row while a key is awaited; while the window is read back that row says
// where it stands and what the keys do, when `sayWhere`.
Key readOutputKey(std::string_view hint = {}, bool sayWhere = false);
// In the output window: Esc views the work file (the handler below) and waits
// again, the scroll keys read the report back (readOutputKey), End fails, any
// other key succeeds. A hint, when given, shows on the window's bottom row
// while a key is awaited, and so does where the window is read back.
bool awaitOutputKey(std::string_view hint = {});

// What awaitOutputKey calls for Esc, with the work window current (the shell's
// viewWorkfile). Until one is set, nothing happens. Returns the one before.
std::function<void()> setViewWorkfileHandler(std::function<void()> handler);

} // namespace kora
