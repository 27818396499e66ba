#pragma once
// The text screen: 25 rows by 80 columns of (character, attribute) cells, and
// the numbered, possibly framed, overlapping windows drawn on it. Every window
// keeps its own cells, so a window brought to the front or uncovered shows its
// contents intact. The screen knows nothing of terminals: a back end (the
// terminal, or a test) reads the composed cells.
//
// Attributes are PC text attribute bytes: background in the high four bits,
// foreground in the low four, in the standard 16-colour numbering.
// Characters are bytes in the PC character set; a cell can instead hold a
// Unicode character (the editor's UTF-8 text). Frames use the box-drawing
// codes below.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terms/sink.h"

namespace kora {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

// Frame characters, in the PC character set.
constexpr unsigned char kBoxTopLeft = 0xDA;
constexpr unsigned char kBoxTopRight = 0xBF;
constexpr unsigned char kBoxBottomLeft = 0xC0;
constexpr unsigned char kBoxBottomRight = 0xD9;
constexpr unsigned char kBoxHorizontal = 0xC4;
constexpr unsigned char kBoxVertical = 0xB3;

// The uc of the cell right of a wide character: its second half.
constexpr char32_t kWideRightHalf = 0x110000;

struct Cell {
    unsigned char ch = ' ';
    std::uint8_t attr = 0x07;
    // Not 0: the cell shows this Unicode character, and ch is '?' for a
    // reader of bytes.
    char32_t uc = 0;
    bool operator==(const Cell&) const = default;
};

struct Pos {
    int row = 0;
    int col = 0;
    bool operator==(const Pos&) const = default;
};

class Screen {
  public:
    Screen();

    // Back to the power-on state: no windows, every cell a blank in 0x07.
    void reset();
    // Blanks the background under all windows (0x07); the windows stay.
    void clearScreen();

    // --- Windows. Rows and columns of cursors and fields are relative to the
    // inner area of the current window (the frame excluded).

    // Draws window `number` (1 to 127) on top, framed with its title centred in
    // the top border when frameAttr is not 0, cleared in textAttr, and makes it
    // current with the cursor at its top-left. An existing window of the same
    // number is replaced. Geometry is the outer rectangle in screen coordinates.
    void createWindow(int number, std::uint8_t textAttr, std::uint8_t frameAttr,
                      std::string_view title, int top, int left, int height, int width);
    // Brings the window to the front and makes it current; false if there is none.
    bool selectWindow(int number);
    // The current window's number, 0 when there is none.
    int currentWindow() const;
    bool hasWindow(int number) const;
    // Window `a` exists and lies in front of window `b` (or there is no `b`).
    bool inFrontOf(int a, int b) const;
    // Takes the current window off the screen; what it covered shows again and
    // the window that was current before it becomes current.
    void removeWindow();
    // The same for window `number`; the current window stays current unless it
    // is the one removed. Does nothing if there is no such window.
    void removeWindow(int number);

    // The current window's inner size (0 x 0 when there is none).
    int innerHeight() const;
    int innerWidth() const;
    std::uint8_t textAttr() const;
    // The attribute later writes of the current window use.
    void setTextAttr(std::uint8_t attr);

    // Blanks the inner area in the text attribute; the cursor goes top-left.
    void clearWindow();
    // Writes at the cursor in the text attribute, wrapping at the right edge and
    // scrolling up at the bottom. '\n' is a new line, '\r' returns to column 0,
    // '\t' advances to the next multiple of 8; every other byte is a character.
    void writeText(std::string_view text);
    // The cursor goes to the start of the next line, scrolling at the bottom.
    void newLine();
    // Writes the string at (row, col), truncated or padded with blanks to len.
    // Only the characters change: the cells keep their attributes (a caller
    // paints the field). The cursor does not move.
    void writeField(int row, int col, int len, std::string_view text);
    // The same with cells: their characters (ch and uc) are written, their
    // attributes are not.
    void writeCells(int row, int col, int len, const std::vector<Cell>& cells);
    // The same with whole cells, attributes included (a row read back).
    void putCells(int row, int col, const std::vector<Cell>& cells);
    // The cells of an inner row of the current window (none outside it).
    std::vector<Cell> rowCells(int row) const;
    // Sets the attributes of len cells from (row, col).
    void paintField(int row, int col, int len, std::uint8_t attr);
    void paintCell(int row, int col, std::uint8_t attr);
    Pos cursor() const;
    void setCursor(int row, int col);
    // rows > 0 moves the contents up (top lines are lost, blank lines come in at
    // the bottom); rows < 0 moves them down. cols > 0 moves them left, < 0 right.
    void scroll(int rows, int cols);
    // The scroll-back of window `number`: while `rows` is not 0 the window keeps
    // the rows that leave it, oldest first and at most `rows` of them (the
    // oldest are dropped): each row a write scrolls off its top, and on
    // clearing the rows down to the cursor's. Setting it forgets what it kept.
    void keepScrollBack(int number, std::size_t rows);
    // The rows the current window keeps, and row i of them (0 the oldest).
    std::size_t scrollBackSize() const;
    const std::vector<Cell>& scrollBackRow(std::size_t i) const;
    // An audible signal (through the beep handler), counted for tests.
    void beep();
    int beeps() const { return beeps_; }
    void setBeepHandler(std::function<void()> handler) { beepHandler_ = std::move(handler); }

    // --- Reading the screen (the back end, tests).

    // The composed cell at absolute (row, col): background, then the windows
    // from the bottom of the stack to the top.
    Cell cell(int row, int col) const;
    // The characters of screen row `row`, 80 bytes (a Unicode cell as its UTF-8
    // bytes, the right half of a wide character as nothing). With asciiFrames the frame characters
    // read as '+', '-', '|', which keeps expected pictures readable.
    std::string rowText(int row, bool asciiFrames = true) const;
    // All 25 rows, each followed by '\n', trailing blanks removed.
    std::string text() const;
    // The attributes of `len` cells of a row, as two hex digits each, space
    // separated: "1E 1E 70".
    std::string attrText(int row, int col, int len) const;
    // The screen position of the current window's inner top-left cell.
    Pos innerOrigin() const;
    // Where the terminal's cursor belongs: the current window's cursor in
    // absolute coordinates; {-1, -1} when there is no window.
    Pos absoluteCursor() const;
    // Changes with every modification, so a back end can skip an unchanged screen.
    std::uint64_t version() const { return version_; }

    // Whether texts are UTF-8 (the terminal's locale says so): the editor then
    // shows and moves by UTF-8 characters. Not changed by reset.
    bool utf8Text() const { return utf8Text_; }
    void setUtf8Text(bool on) { utf8Text_ = on; }

  private:
    struct Window {
        int number = 0;
        std::uint8_t textAttr = 0x07, frameAttr = 0;
        std::string title;
        int top = 0, left = 0, height = 0, width = 0; // outer rectangle
        std::vector<Cell> cells;                      // outer rectangle, row-major
        Pos cur;
        bool pendingWrap = false; // the last column was written; wrap on the next character
        std::size_t keep = 0;     // the scroll-back's size, 0: none
        std::deque<std::vector<Cell>> kept; // the rows that left, oldest first
        int innerTop() const { return frameAttr ? top + 1 : top; }
        int innerLeft() const { return frameAttr ? left + 1 : left; }
        int innerHeight() const;
        int innerWidth() const;
        Cell& inner(int row, int col);
    };
    Window* find(int number);
    const Window* find(int number) const;
    Window* current();
    const Window* current() const;
    void drawFrame(Window& w);
    void putChar(Window& w, unsigned char c);
    void lineFeed(Window& w);
    void scrollWindow(Window& w, int rows, int cols);
    void keepRow(Window& w, int row);
    void touch() { ++version_; }

    std::vector<Cell> background_;
    std::vector<Window> stack_; // bottom to top; the top one is current
    int beeps_ = 0;
    std::function<void()> beepHandler_;
    std::uint64_t version_ = 0;
    bool utf8Text_ = false;
};

// The cells that show the character at text[i], and its length in bytes in
// *len: with utf8 a valid UTF-8 character is one cell, or two for a wide one
// (the second kWideRightHalf); a zero-width one shows as '?'. Any other byte
// is a cell of its own, its PC glyph.
std::vector<Cell> characterCells(std::string_view text, std::size_t i, bool utf8, std::size_t* len);
// The cells of a whole text, as characterCells has them.
std::vector<Cell> textCells(std::string_view text, bool utf8);

// The process's screen, which the toolkit, the editor and the terminal share.
Screen& screen();

// A Sink that writes to the current window of the process's screen.
class WindowSink : public Sink {
  public:
    void write(std::string_view text) override { screen().writeText(text); }
    void beep() override { screen().beep(); }
};

} // namespace kora
