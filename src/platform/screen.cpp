/*
 * Keeps a stack of windows over a fixed background and composes them into cells on request. Every
 * write goes through the top window of the stack into that window's own cells; nothing is merged
 * at write time, and cell() looks up the visible one when a reader asks. Methods that alter what
 * is shown end by raising the version counter, which lets the terminal's draw skip an unchanged
 * screen. Field and cell writes clip to the inner area, while streamed text moves a cursor, wraps
 * and scrolls. The free functions at the end turn text into cells for the callers that place them.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstdio>

#include "platform/utf8.h"

namespace kora {

namespace {

bool onScreen(int row, int col) {
    return row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols;
}

} // namespace

// A framed window loses a row at the top and one at the bottom. The floor of 0 covers a framed
// window of outer height 1, which would otherwise give -1.
int Screen::Window::innerHeight() const {
    return std::max(0, frameAttr ? height - 2 : height);
}

int Screen::Window::innerWidth() const {
    return std::max(0, frameAttr ? width - 2 : width);
}

// Does no range check, so callers must stay within innerHeight() and innerWidth(). The stride is
// the outer width: in a framed window 20 wide, inner (0, 0) is index 1 * 20 + 1 = 21.
Cell& Screen::Window::inner(int row, int col) {
    int off = frameAttr ? 1 : 0;
    return cells[size_t(row + off) * size_t(width) + size_t(col + off)];
}

Screen::Screen() {
    reset();
}

// The version is raised, not zeroed, so a back end that remembers the last one it drew still sees
// a change. The beep handler and the UTF-8 setting survive.
void Screen::reset() {
    background_.assign(size_t(kScreenRows * kScreenCols), Cell{});
    stack_.clear();
    beeps_ = 0;
    touch();
}

void Screen::clearScreen() {
    background_.assign(size_t(kScreenRows * kScreenCols), Cell{});
    touch();
}

Screen::Window* Screen::find(int number) {
    for (auto& w : stack_)
        if (w.number == number) return &w;
    return nullptr;
}

const Screen::Window* Screen::find(int number) const {
    for (auto& w : stack_)
        if (w.number == number) return &w;
    return nullptr;
}

// The pointer goes into stack_, so creating, selecting or removing a window can leave it dangling
// or naming another window. Fetch it again after such a call.
Screen::Window* Screen::current() {
    return stack_.empty() ? nullptr : &stack_.back();
}

const Screen::Window* Screen::current() const {
    return stack_.empty() ? nullptr : &stack_.back();
}

// Draws only into the window's border cells, and a window too small to hold all four corners gets
// no frame. The order matters: edges first, then the corners over their ends, then the title over
// the top edge.
void Screen::drawFrame(Window& w) {
    if (!w.frameAttr || w.height < 2 || w.width < 2) return;
    auto at = [&](int r, int c) -> Cell& {
        return w.cells[size_t(r) * size_t(w.width) + size_t(c)];
    };
    for (int c = 0; c < w.width; ++c) {
        at(0, c) = {kBoxHorizontal, w.frameAttr};
        at(w.height - 1, c) = {kBoxHorizontal, w.frameAttr};
    }
    for (int r = 0; r < w.height; ++r) {
        at(r, 0) = {kBoxVertical, w.frameAttr};
        at(r, w.width - 1) = {kBoxVertical, w.frameAttr};
    }
    at(0, 0) = {kBoxTopLeft, w.frameAttr};
    at(0, w.width - 1) = {kBoxTopRight, w.frameAttr};
    at(w.height - 1, 0) = {kBoxBottomLeft, w.frameAttr};
    at(w.height - 1, w.width - 1) = {kBoxBottomRight, w.frameAttr};
    // The title is cut to the space between the corners. With width 20 and a title of 5, room is
    // 18 and start is 1 + 13 / 2 = 7; an odd spare column falls on the right.
    int room = w.width - 2;
    int len = std::min<int>(int(w.title.size()), room);
    int start = 1 + (room - len) / 2;
    for (int i = 0; i < len; ++i)
        at(0, start + i) = {static_cast<unsigned char>(w.title[size_t(i)]), w.frameAttr};
}

void Screen::createWindow(int number, std::uint8_t textAttr, std::uint8_t frameAttr,
                          std::string_view title, int top, int left, int height, int width) {
    // Keeps numbers unique in the stack, which the lookups by number rely on. The replacement
    // starts with no scroll-back, so keepScrollBack must be called again after it.
    removeWindow(number);
    Window w;
    w.number = number;
    w.textAttr = textAttr;
    w.frameAttr = frameAttr;
    w.title = std::string(title);
    w.top = top;
    w.left = left;
    // A negative size becomes an empty window; converted to size_t unclamped, it would ask for an
    // enormous cell array.
    w.height = std::max(0, height);
    w.width = std::max(0, width);
    w.cells.assign(size_t(w.height) * size_t(w.width), Cell{' ', textAttr});
    drawFrame(w);
    stack_.push_back(std::move(w));
    touch();
}

bool Screen::selectWindow(int number) {
    auto it = std::find_if(stack_.begin(), stack_.end(),
                           [&](const Window& w) { return w.number == number; });
    if (it == stack_.end()) return false;
    // Moves the window to the end and keeps the others in order: selecting 1 in 1, 2, 3 gives 2,
    // 3, 1.
    std::rotate(it, it + 1, stack_.end());
    touch();
    return true;
}

int Screen::currentWindow() const {
    auto w = current();
    return w ? w->number : 0;
}

bool Screen::hasWindow(int number) const {
    return find(number) != nullptr;
}

bool Screen::inFrontOf(int a, int b) const {
    int at = -1, bt = -1;
    for (int i = 0; i < int(stack_.size()); ++i) {
        if (stack_[size_t(i)].number == a) at = i;
        if (stack_[size_t(i)].number == b) bt = i;
    }
    // A missing b leaves bt at -1, so any existing a is in front of it; a missing a fails the
    // first test. A window is not in front of itself.
    return at >= 0 && at > bt;
}

void Screen::removeWindow() {
    if (stack_.empty()) return;
    stack_.pop_back();
    touch();
}

void Screen::removeWindow(int number) {
    auto it = std::find_if(stack_.begin(), stack_.end(),
                           [&](const Window& w) { return w.number == number; });
    if (it == stack_.end()) return;
    stack_.erase(it);
    touch();
}

int Screen::innerHeight() const {
    auto w = current();
    return w ? w->innerHeight() : 0;
}

int Screen::innerWidth() const {
    auto w = current();
    return w ? w->innerWidth() : 0;
}

std::uint8_t Screen::textAttr() const {
    auto w = current();
    return w ? w->textAttr : 0x07;
}

// Existing cells keep their attributes, so the picture and the version stay as they are.
void Screen::setTextAttr(std::uint8_t attr) {
    if (auto w = current()) w->textAttr = attr;
}

// Dropping one row at the limit is enough, because keepScrollBack empties the list whenever the
// limit changes and so the size cannot pass it.
void Screen::keepRow(Window& w, int row) {
    if (!w.keep) return;
    std::vector<Cell> cells(size_t(w.innerWidth()));
    for (int c = 0; c < w.innerWidth(); ++c)
        cells[size_t(c)] = w.inner(row, c);
    if (w.kept.size() == w.keep) w.kept.pop_front();
    w.kept.push_back(std::move(cells));
}

void Screen::clearWindow() {
    auto w = current();
    if (!w) return;
    // What was written goes to the scroll-back: down to the cursor's row, that
    // row too when the cursor is not at its start.
    int written = w->cur.row + (w->cur.col > 0 || w->pendingWrap ? 1 : 0);
    // With the cursor at row 3, column 0, rows 0 to 2 are kept; at column 5, row 3 is kept as
    // well. pendingWrap counts too, since in a window one column wide a written row still has its
    // cursor at column 0.
    for (int r = 0; r < std::min(written, w->innerHeight()); ++r)
        keepRow(*w, r);
    for (int r = 0; r < w->innerHeight(); ++r)
        for (int c = 0; c < w->innerWidth(); ++c)
            w->inner(r, c) = {' ', w->textAttr};
    w->cur = {};
    w->pendingWrap = false;
    touch();
}

// Copies the inner area first, so the shift can go in any direction without reading cells already
// overwritten. The frame and the cursor stay put.
void Screen::scrollWindow(Window& w, int rows, int cols) {
    int h = w.innerHeight(), wd = w.innerWidth();
    if (h == 0 || wd == 0) return;
    std::vector<Cell> old(size_t(h) * size_t(wd));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < wd; ++c)
            old[size_t(r) * size_t(wd) + size_t(c)] = w.inner(r, c);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < wd; ++c) {
            // Each target cell looks up its source: with rows = 1, row 0 takes old row 1, and the
            // last row finds its source outside and becomes blank.
            long sr = long(r) + rows, sc = long(c) + cols;
            bool inside = sr >= 0 && sr < h && sc >= 0 && sc < wd;
            w.inner(r, c) =
                inside ? old[size_t(sr) * size_t(wd) + size_t(sc)] : Cell{' ', w.textAttr};
        }
}

void Screen::lineFeed(Window& w) {
    w.pendingWrap = false;
    w.cur.col = 0;
    if (w.cur.row + 1 < w.innerHeight()) {
        ++w.cur.row;
    } else {
        // The top row must be saved before the scroll overwrites it.
        keepRow(w, 0);
        scrollWindow(w, 1, 0);
    }
}

void Screen::putChar(Window& w, unsigned char c) {
    int h = w.innerHeight(), wd = w.innerWidth();
    if (h == 0 || wd == 0) return;
    // The wrap put off by the previous character happens here, before the cursor position is used.
    if (w.pendingWrap) lineFeed(w);
    w.inner(w.cur.row, w.cur.col) = {c, w.textAttr};
    if (w.cur.col + 1 < wd) {
        ++w.cur.col;
    } else {
        // The cursor stays on the last column until the next character, so a
        // line that exactly fills the window does not leave an empty line.
        w.pendingWrap = true;
    }
}

void Screen::writeText(std::string_view text) {
    auto w = current();
    if (!w) return;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            // This clears a pending wrap too, so a full line followed by '\n' moves down one row,
            // not two.
            lineFeed(*w);
        } else if (c == '\r') {
            w->cur.col = 0;
            w->pendingWrap = false;
        } else if (c == '\t') {
            // At least one blank is written, so from column 3 a tab writes 5 and from column 8 it
            // writes 8. It stops at the right edge; without the pendingWrap test it would run on
            // into the next line.
            do
                putChar(*w, ' ');
            while (!w->pendingWrap && w->cur.col % 8 != 0);
        } else {
            putChar(*w, c);
        }
    }
    touch();
}

void Screen::newLine() {
    auto w = current();
    if (!w) return;
    lineFeed(*w);
    touch();
}

void Screen::writeField(int row, int col, int len, std::string_view text) {
    auto w = current();
    if (!w || row < 0 || row >= w->innerHeight()) return;
    for (int i = 0; i < len; ++i) {
        int c = col + i;
        // Clipped columns still use up their characters: with col = -2, "abcd" shows "cd" from
        // column 0.
        if (c < 0 || c >= w->innerWidth()) continue;
        unsigned char ch =
            size_t(i) < text.size() ? static_cast<unsigned char>(text[size_t(i)]) : ' ';
        w->inner(row, c).ch = ch;
        // A leftover uc would win over ch when the cell is shown, so the old Unicode character
        // would stay visible.
        w->inner(row, c).uc = 0;
    }
    touch();
}

void Screen::writeCells(int row, int col, int len, const std::vector<Cell>& cells) {
    auto w = current();
    if (!w || row < 0 || row >= w->innerHeight()) return;
    for (int i = 0; i < len; ++i) {
        int c = col + i;
        if (c < 0 || c >= w->innerWidth()) continue;
        Cell from = size_t(i) < cells.size() ? cells[size_t(i)] : Cell{};
        w->inner(row, c).ch = from.ch;
        w->inner(row, c).uc = from.uc;
    }
    touch();
}

void Screen::putCells(int row, int col, const std::vector<Cell>& cells) {
    auto w = current();
    if (!w || row < 0 || row >= w->innerHeight()) return;
    for (size_t i = 0; i < cells.size(); ++i) {
        int c = col + int(i);
        if (c >= 0 && c < w->innerWidth()) w->inner(row, c) = cells[i];
    }
    touch();
}

// Returns a copy, which putCells can write back later. The offset is worked out here because
// inner() is not const.
std::vector<Cell> Screen::rowCells(int row) const {
    auto w = current();
    if (!w || row < 0 || row >= w->innerHeight()) return {};
    std::vector<Cell> cells(size_t(w->innerWidth()));
    int off = w->frameAttr ? 1 : 0;
    for (int c = 0; c < w->innerWidth(); ++c)
        cells[size_t(c)] = w->cells[size_t(row + off) * size_t(w->width) + size_t(c + off)];
    return cells;
}

void Screen::paintField(int row, int col, int len, std::uint8_t attr) {
    auto w = current();
    if (!w || row < 0 || row >= w->innerHeight()) return;
    for (int i = 0; i < len; ++i) {
        int c = col + i;
        if (c >= 0 && c < w->innerWidth()) w->inner(row, c).attr = attr;
    }
    touch();
}

void Screen::paintCell(int row, int col, std::uint8_t attr) {
    paintField(row, col, 1, attr);
}

Pos Screen::cursor() const {
    auto w = current();
    return w ? w->cur : Pos{};
}

void Screen::setCursor(int row, int col) {
    auto w = current();
    if (!w) return;
    // The inner max keeps the upper bound from going below 0 in a window with no inner area, as
    // std::clamp requires.
    w->cur = {std::clamp(row, 0, std::max(0, w->innerHeight() - 1)),
              std::clamp(col, 0, std::max(0, w->innerWidth() - 1))};
    // Without this the next character would wrap to the following line instead of landing at the
    // new position.
    w->pendingWrap = false;
    touch();
}

void Screen::scroll(int rows, int cols) {
    auto w = current();
    if (!w) return;
    // Rows pushed out here do not enter the scroll-back; only line feeds at the bottom and
    // clearWindow save rows.
    scrollWindow(*w, rows, cols);
    touch();
}

void Screen::keepScrollBack(int number, std::size_t rows) {
    auto w = find(number);
    if (!w) return;
    w->keep = rows;
    w->kept.clear();
}

std::size_t Screen::scrollBackSize() const {
    auto w = current();
    return w ? w->kept.size() : 0;
}

const std::vector<Cell>& Screen::scrollBackRow(std::size_t i) const {
    // Gives a missing row something lasting to refer to, as the method returns a reference.
    static const std::vector<Cell> none;
    auto w = current();
    return w && i < w->kept.size() ? w->kept[i] : none;
}

void Screen::beep() {
    ++beeps_;
    if (beepHandler_) beepHandler_();
}

Cell Screen::cell(int row, int col) const {
    if (!onScreen(row, col)) return {};
    // Searches from the top down and stops at the first window covering the point, which gives the
    // same cell as painting them all from the bottom up. Window parts beyond the screen edge are
    // simply never asked for.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        const Window& w = *it;
        int r = row - w.top, c = col - w.left;
        if (r >= 0 && r < w.height && c >= 0 && c < w.width)
            return w.cells[size_t(r) * size_t(w.width) + size_t(c)];
    }
    return background_[size_t(row) * kScreenCols + size_t(col)];
}

std::string Screen::rowText(int row, bool asciiFrames) const {
    std::string s;
    for (int c = 0; c < kScreenCols; ++c) {
        Cell at = cell(row, c);
        // Must come before the encoding below, since this marker lies just past the last Unicode
        // code point.
        if (at.uc == kWideRightHalf) continue;
        if (at.uc) {
            s += encodeUtf8(at.uc);
            continue;
        }
        unsigned char ch = at.ch;
        if (asciiFrames) {
            switch (ch) {
            case kBoxTopLeft:
            case kBoxTopRight:
            case kBoxBottomLeft:
            case kBoxBottomRight: ch = '+'; break;
            case kBoxHorizontal: ch = '-'; break;
            case kBoxVertical: ch = '|'; break;
            default: break;
            }
        }
        s += char(ch);
    }
    return s;
}

std::string Screen::text() const {
    std::string s;
    for (int r = 0; r < kScreenRows; ++r) {
        std::string line = rowText(r);
        // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        s += line;
        s += '\n';
    }
    return s;
}

std::string Screen::attrText(int row, int col, int len) const {
    std::string s;
    for (int i = 0; i < len; ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X", unsigned(cell(row, col + i).attr));
        if (i) s += ' ';
        s += buf;
    }
    return s;
}

Pos Screen::innerOrigin() const {
    auto w = current();
    if (!w) return {0, 0};
    return {w->innerTop(), w->innerLeft()};
}

Pos Screen::absoluteCursor() const {
    auto w = current();
    // The terminal's draw hides its cursor when it gets this position.
    if (!w) return {-1, -1};
    return {w->innerTop() + w->cur.row, w->innerLeft() + w->cur.col};
}

std::vector<Cell> characterCells(std::string_view text, std::size_t i, bool utf8,
                                 std::size_t* len) {
    auto b = static_cast<unsigned char>(text[i]);
    *len = 1;
    if (!utf8 || b < 0x80) return {{b}};
    long c = decodeUtf8(text, i, len);
    if (c < 0) return {{b}};
    // A zero-width character would have no column of its own, so it becomes a plain '?' with uc
    // left 0. A wide one gets a second cell, so that columns and cells keep matching.
    switch (cellWidth(char32_t(c))) {
    case 0: return {{'?'}};
    case 2: return {{'?', 0x07, char32_t(c)}, {' ', 0x07, kWideRightHalf}};
    default: return {{'?', 0x07, char32_t(c)}};
    }
}

std::vector<Cell> textCells(std::string_view text, bool utf8) {
    std::vector<Cell> cells;
    // Advances by bytes, not cells: a wide character of three bytes adds two cells and moves i by
    // 3.
    for (std::size_t i = 0, len = 1; i < text.size(); i += len)
        for (const Cell& c : characterCells(text, i, utf8, &len))
            cells.push_back(c);
    return cells;
}

Screen& screen() {
    static Screen s;
    return s;
}

} // namespace kora
