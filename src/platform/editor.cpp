#include "platform/editor.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/utf8.h"

namespace kora {

namespace {

EditorWatch editorWatch = nullptr;

constexpr std::uint8_t kBarAttr = 0x70;
constexpr std::uint8_t kBlockAttr = 0x71;
constexpr int kTabStop = 8;    // how a tab character in the text is shown
constexpr int kIndentStep = 4; // what the Tab key inserts up to
constexpr int kWheelLines = 3;
constexpr unsigned char kLongLineMarker = '$';

// Control keys.
constexpr int kCtrlC = 3, kCtrlF = 6, kCtrlG = 7, kCtrlK = 11, kCtrlV = 22, kCtrlX = 24,
              kCtrlY = 25, kCtrlZ = 26;

// What Cut and Copy took, for Paste in this editor and the next one: a whole
// line (cut or copied without a block) goes in before the cursor's line.
struct Clipboard {
    std::string text;
    bool wholeLines = false;
};
Clipboard clipboard;
std::string lastSearch;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isWordChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 128 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
           u == '_';
}
bool isWideLeftHalf(const Cell& c) {
    return c.uc && c.uc != kWideRightHalf && cellWidth(c.uc) == 2;
}
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Where `needle` occurs in `hay` from `from` on, ASCII letters of either case
// matching; npos when nowhere.
size_t findFolded(const std::string& hay, const std::string& needle, size_t from) {
    if (needle.empty() || needle.size() > hay.size()) return std::string::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && lowerAscii(hay[i + k]) == lowerAscii(needle[k]))
            ++k;
        if (k == needle.size()) return i;
    }
    return std::string::npos;
}

// One change of the text: at offset `at`, `removed` gave way to `inserted`.
struct Change {
    long at = 0;
    std::string removed, inserted;
};

// What one Undo takes back: the changes of one key (a run of typed characters
// or a whole paste counts as one key), and the cursor before and after.
struct Step {
    std::vector<Change> changes;
    long before = 0, after = 0;
};

class Editor {
  public:
    explicit Editor(const EditorCall& call);
    EditorResult run();

  private:
    // Text and cursor. Columns are byte indexes into a line, always at the
    // start of a character.
    long offset() const { return offsetOf(line_, col_); }
    long offsetOf(size_t line, size_t col) const;
    void moveTo(long offset);
    std::string joined() const;
    std::string slice(long from, long to) const;
    size_t next(size_t line, size_t col) const;
    size_t previous(size_t line, size_t col) const;
    // The visual column after the character at col, from v before it.
    long advance(long v, size_t line, size_t col) const;
    long visualCol(size_t line, size_t col) const;
    size_t colForVisual(size_t line, long vcol) const;
    bool modified() const { return long(undo_.size()) != savedAt_; }

    // Changes, all through replace, which records them for Undo.
    void replace(long at, long length, const std::string& text);
    void apply(long at, long length, const std::string& text);
    void undo();
    void redo();

    // The block: from the anchor to the cursor.
    bool hasBlock() const { return anchor_ >= 0 && anchor_ != offset(); }
    long blockStart() const { return std::min(anchor_, offset()); }
    long blockEnd() const { return std::max(anchor_, offset()); }
    bool deleteBlock();
    void cut();
    void copy();
    void paste();
    void deleteLine();
    long lineStart() const { return offsetOf(line_, 0); }
    // The cursor's line with its line end, as [from, to).
    std::pair<long, long> lineExtent() const;

    // Layout.
    void layout();
    void draw();
    void drawLine(int row, size_t line, long lineOffset);
    void showView();

    // Keys.
    bool handle(int c);
    void handleExtended(int scan);
    void insertTyped(int c);
    void insertText(const std::string& text);
    void newLine();
    void backspace();
    void deleteChar();
    void tab();
    void wordLeft();
    void wordRight();
    void verticalMove(long lines);
    void page(long lines);
    void mouse(const MouseEvent& e);
    void search(bool ask);
    std::optional<std::string> prompt(const std::string& label, std::string text);
    void help();
    void save();

    const EditorCall& call_;
    bool utf8_;
    std::vector<std::string> lines_;
    size_t line_ = 0, col_ = 0;
    long wantVisual_ = -1; // the column up/down aim for; -1: the cursor's own
    bool editable_, insert_, indent_;
    std::string note_; // a one-key notice in the message line (F2's outcome)

    std::vector<Step> undo_, redo_;
    long savedAt_ = 0;        // undo_'s size when the text was as in the file; -1 never
    bool extendStep_ = false; // the key being handled adds to the last step
    bool typing_ = false;     // the last key typed a character
    bool afterBlank_ = false; // the last key typed a blank
    bool pasting_ = false;    // between the two ends of a bracketed paste
    long anchor_ = -1;        // the block's other end; -1 no block
    bool markKey_ = false;    // the block was started by the mark key: moves extend it
    int pendingKey_ = -1;     // a key read ahead while completing a UTF-8 character
    int exitStatus_ = 0;      // how the editor was left: 0 Esc, 8 F8, 9 F9

    int top_ = 0;          // first row of the editor in the window
    int statusRow_ = -1;   // -1: no status line
    int textTop_ = 0;      // first text row
    int textRows_ = 1;     // text rows shown
    int messageRow_ = -1;  // -1: no message line
    int width_ = 1;        // inner width
    size_t firstLine_ = 0; // first line shown
    long leftCol_ = 0;     // first visual column shown
};

Editor::Editor(const EditorCall& call)
    : call_(call), utf8_(screen().utf8Text()), editable_(call.editMode != 0),
      insert_(call.insertMode != 0), indent_(call.autoIndent != 0) {
    size_t start = 0;
    for (;;) {
        size_t nl = call.text.find('\n', start);
        if (nl == std::string::npos) {
            lines_.push_back(call.text.substr(start));
            break;
        }
        lines_.push_back(call.text.substr(start, nl - start));
        start = nl + 1;
    }
    if (call.changed) savedAt_ = -1;
    moveTo(std::max(0L, call.startPosition));
    // A position inside a UTF-8 character means the character's start.
    size_t c = 0;
    while (c < col_ && next(line_, c) <= col_)
        c = next(line_, c);
    col_ = c;
}

long Editor::offsetOf(size_t line, size_t col) const {
    long off = 0;
    for (size_t i = 0; i < line; ++i)
        off += long(lines_[i].size()) + 1;
    return off + long(col);
}

void Editor::moveTo(long off) {
    for (line_ = 0; line_ + 1 < lines_.size(); ++line_) {
        long len = long(lines_[line_].size());
        if (off <= len) break;
        off -= len + 1;
    }
    col_ = size_t(std::clamp<long>(off, 0, long(lines_[line_].size())));
    wantVisual_ = -1;
}

std::string Editor::joined() const {
    std::string t;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i) t += '\n';
        t += lines_[i];
    }
    return t;
}

std::string Editor::slice(long from, long to) const {
    std::string t;
    long off = 0;
    for (size_t i = 0; i < lines_.size() && off < to; ++i) {
        std::string line = lines_[i];
        if (i + 1 < lines_.size()) line += '\n';
        long end = off + long(line.size());
        if (end > from) {
            long a = std::max(from, off) - off, b = std::min(to, end) - off;
            t += line.substr(size_t(a), size_t(b - a));
        }
        off = end;
    }
    return t;
}

size_t Editor::next(size_t line, size_t col) const {
    const std::string& s = lines_[line];
    if (col >= s.size()) return s.size();
    return col + (utf8_ ? utf8Length(s, col) : 1);
}

size_t Editor::previous(size_t line, size_t col) const {
    if (col == 0) return 0;
    return utf8_ ? utf8Previous(lines_[line], col) : col - 1;
}

long Editor::advance(long v, size_t line, size_t col) const {
    const std::string& s = lines_[line];
    if (s[col] == '\t') return (v / kTabStop + 1) * kTabStop;
    size_t len;
    return v + long(characterCells(s, col, utf8_, &len).size());
}

long Editor::visualCol(size_t line, size_t col) const {
    long v = 0;
    for (size_t i = 0; i < col && i < lines_[line].size(); i = next(line, i))
        v = advance(v, line, i);
    return v;
}

size_t Editor::colForVisual(size_t line, long vcol) const {
    const std::string& s = lines_[line];
    long v = 0;
    for (size_t i = 0; i < s.size(); i = next(line, i)) {
        long nextV = advance(v, line, i);
        if (nextV > vcol) return i;
        v = nextV;
    }
    return s.size();
}

void Editor::apply(long at, long length, const std::string& text) {
    moveTo(at);
    size_t firstLine = line_, firstCol = col_;
    moveTo(at + length);
    std::string joinedPiece =
        lines_[firstLine].substr(0, firstCol) + text + lines_[line_].substr(col_);
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t nl = joinedPiece.find('\n', start);
        if (nl == std::string::npos) break;
        pieces.push_back(joinedPiece.substr(start, nl - start));
        start = nl + 1;
    }
    pieces.push_back(joinedPiece.substr(start));
    lines_.erase(lines_.begin() + long(firstLine), lines_.begin() + long(line_) + 1);
    lines_.insert(lines_.begin() + long(firstLine), pieces.begin(), pieces.end());
    moveTo(at + long(text.size()));
}

void Editor::replace(long at, long length, const std::string& text) {
    if (length == 0 && text.empty()) return;
    Change change{at, slice(at, at + length), text};
    long before = offset();
    apply(at, length, text);
    redo_.clear();
    if (!extendStep_ || undo_.empty()) {
        if (long(undo_.size()) < savedAt_) savedAt_ = -1; // that state is gone for good
        undo_.push_back({{}, before, 0});
        extendStep_ = true;
    }
    Step& step = undo_.back();
    Change* last = step.changes.empty() ? nullptr : &step.changes.back();
    // Typing and pasting add to one change instead of a change per character.
    if (last && last->removed.empty() && change.removed.empty() &&
        change.at == last->at + long(last->inserted.size()))
        last->inserted += change.inserted;
    else
        step.changes.push_back(std::move(change));
    step.after = offset();
}

void Editor::undo() {
    if (undo_.empty()) {
        note_ = "Nothing to undo";
        return;
    }
    Step step = std::move(undo_.back());
    undo_.pop_back();
    for (auto it = step.changes.rbegin(); it != step.changes.rend(); ++it)
        apply(it->at, long(it->inserted.size()), it->removed);
    moveTo(step.before);
    redo_.push_back(std::move(step));
}

void Editor::redo() {
    if (redo_.empty()) {
        note_ = "Nothing to redo";
        return;
    }
    Step step = std::move(redo_.back());
    redo_.pop_back();
    for (const Change& c : step.changes)
        apply(c.at, long(c.removed.size()), c.inserted);
    moveTo(step.after);
    undo_.push_back(std::move(step));
}

bool Editor::deleteBlock() {
    if (!hasBlock()) return false;
    long from = blockStart(), to = blockEnd();
    anchor_ = -1;
    replace(from, to - from, "");
    return true;
}

std::pair<long, long> Editor::lineExtent() const {
    long from = lineStart(), to = from + long(lines_[line_].size());
    if (line_ + 1 < lines_.size())
        ++to; // with its line end
    else if (line_ > 0)
        --from; // the last line: with the line end before it
    return {from, to};
}

void Editor::copy() {
    if (hasBlock()) {
        clipboard = {slice(blockStart(), blockEnd()), false};
    } else {
        clipboard = {lines_[line_] + "\n", true};
    }
    anchor_ = -1;
    note_ = "Copied";
}

void Editor::cut() {
    if (!editable_) return copy();
    if (hasBlock()) {
        clipboard = {slice(blockStart(), blockEnd()), false};
        deleteBlock();
        return;
    }
    clipboard = {lines_[line_] + "\n", true};
    deleteLine();
}

void Editor::paste() {
    if (!editable_ || clipboard.text.empty()) return;
    if (deleteBlock() || !clipboard.wholeLines) {
        replace(offset(), 0, clipboard.text);
        return;
    }
    long at = lineStart();
    replace(at, 0, clipboard.text);
    moveTo(at + long(clipboard.text.size()));
}

void Editor::deleteLine() {
    if (!editable_) return;
    anchor_ = -1;
    auto [from, to] = lineExtent();
    long keep = visualCol(line_, col_);
    // The cursor is left on the line that takes the deleted one's place (the
    // one above when the last line goes), in the same column.
    replace(from, to - from, "");
    col_ = colForVisual(line_, keep);
}

void Editor::layout() {
    Screen& s = screen();
    int h = s.innerHeight();
    width_ = std::max(1, s.innerWidth());
    top_ = std::clamp(call_.topRow, 0, std::max(0, h - 1));
    int rows = h - top_;
    if (rows >= 3) {
        statusRow_ = top_;
        textTop_ = top_ + 1;
        messageRow_ = h - 1;
        textRows_ = rows - 2;
    } else {
        statusRow_ = messageRow_ = -1;
        textTop_ = top_;
        textRows_ = std::max(1, rows);
    }
}

void Editor::showView() {
    if (line_ < firstLine_) firstLine_ = line_;
    if (line_ >= firstLine_ + size_t(textRows_)) firstLine_ = line_ - size_t(textRows_) + 1;
    long v = visualCol(line_, col_);
    if (v < leftCol_) leftCol_ = std::max(0L, v - width_ / 4);
    if (v >= leftCol_ + width_) leftCol_ = v - width_ + 1 + width_ / 4;
    leftCol_ = std::min(leftCol_, v);
}

// One text row: tabs expanded, a valid UTF-8 character as one cell (one that
// a cell cannot hold as '?'), any other byte as its PC glyph, and the
// marker in the last column when the line goes on beyond the window.
void Editor::drawLine(int row, size_t ln, long lineOffset) {
    Screen& s = screen();
    std::vector<Cell> cells;
    std::vector<long> starts; // the line column of each cell
    if (ln < lines_.size()) {
        const std::string& text = lines_[ln];
        long v = 0;
        for (size_t i = 0; i < text.size() && v < leftCol_ + width_ + 1; i = next(ln, i)) {
            auto put = [&](Cell c) {
                if (v >= leftCol_) {
                    cells.push_back(c);
                    starts.push_back(long(i));
                }
                ++v;
            };
            if (text[i] == '\t') {
                do
                    put({' '});
                while (v % kTabStop != 0);
            } else {
                size_t len;
                for (const Cell& c : characterCells(text, i, utf8_, &len))
                    put(c);
            }
        }
        // Half a wide character at either edge shows as a blank.
        if (!cells.empty() && cells.front().uc == kWideRightHalf) cells.front() = {' '};
        if (long(cells.size()) > width_) {
            cells.resize(size_t(width_));
            cells.back() = {kLongLineMarker};
            if (cells.size() >= 2 && isWideLeftHalf(cells[cells.size() - 2]))
                cells[cells.size() - 2] = {' '};
        }
    }
    s.writeCells(row, 0, width_, cells);
    s.paintField(row, 0, width_, s.textAttr());
    if (!hasBlock() || ln >= lines_.size()) return;
    long from = blockStart() - lineOffset, to = blockEnd() - lineOffset;
    for (size_t k = 0; k < starts.size(); ++k)
        if (starts[k] >= from && starts[k] < to) s.paintCell(row, int(k), kBlockAttr);
}

void Editor::draw() {
    Screen& s = screen();
    showView();
    long lineOffset = offsetOf(std::min(firstLine_, lines_.size() - 1), 0);
    for (int r = 0; r < textRows_; ++r) {
        size_t ln = firstLine_ + size_t(r);
        drawLine(textTop_ + r, ln, lineOffset);
        if (ln < lines_.size()) lineOffset += long(lines_[ln].size()) + 1;
    }
    if (statusRow_ >= 0) {
        std::string titles = call_.firstTitle;
        if (!call_.firstTitle.empty() && !call_.secondTitle.empty()) titles += "  ";
        titles += call_.secondTitle;
        if (modified()) titles += " *";
        char where[96];
        std::snprintf(where, sizeof where, "Line %zu  Col %ld  %s ", line_ + 1,
                      visualCol(line_, col_) + 1,
                      !editable_ ? "View"
                      : insert_  ? "Insert"
                                 : "Overwrite");
        std::string bar = " " + titles;
        size_t room = size_t(width_);
        std::string right = where;
        if (bar.size() + right.size() < room)
            bar += std::string(room - bar.size() - right.size(), ' ') + right;
        s.writeField(statusRow_, 0, width_, bar);
        s.paintField(statusRow_, 0, width_, kBarAttr);
    }
    if (messageRow_ >= 0) {
        std::string msg = note_;
        if (msg.empty()) msg = call_.message;
        if (msg.empty()) msg = editable_ ? "ESC: Exit" : "View only   ESC: Exit";
        s.writeField(messageRow_, 0, width_, " " + msg);
        s.paintField(messageRow_, 0, width_, kBarAttr);
    }
    s.setCursor(textTop_ + int(line_ - firstLine_), int(visualCol(line_, col_) - leftCol_));
}

void Editor::insertText(const std::string& text) {
    deleteBlock();
    long at = offset();
    long replaced = 0;
    if (!insert_ && !pasting_ && col_ < lines_[line_].size())
        replaced = long(next(line_, col_) - col_);
    replace(at, replaced, text);
}

// A typed character; in a UTF-8 text the other bytes of its sequence, which
// arrive with it, are read too, so that it goes in as one character.
void Editor::insertTyped(int c) {
    std::string text(1, char(c));
    if (utf8_ && c >= 0xC2 && c <= 0xF4) {
        size_t want = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        while (text.size() < want) {
            int more = keyboard().readChar();
            if ((more & 0xC0) != 0x80) {
                pendingKey_ = more;
                break;
            }
            text += char(more);
        }
    }
    insertText(text);
}

void Editor::newLine() {
    deleteBlock();
    std::string lead;
    if (indent_ && !pasting_) {
        const std::string& s = lines_[line_];
        size_t n = 0;
        while (n < s.size() && n < col_ && isBlank(s[n]))
            ++n;
        lead = s.substr(0, n);
    }
    // Blanks that the split moves to the new line are not doubled.
    size_t skip = 0;
    if (!lead.empty()) {
        const std::string& s = lines_[line_];
        while (col_ + skip < s.size() && isBlank(s[col_ + skip]))
            ++skip;
    }
    replace(offset(), long(skip), "\n" + lead);
}

void Editor::backspace() {
    if (deleteBlock()) return;
    if (col_ > 0) {
        size_t from = previous(line_, col_);
        replace(offsetOf(line_, from), long(col_ - from), "");
    } else if (line_ > 0) {
        replace(offset() - 1, 1, "");
    }
}

void Editor::deleteChar() {
    if (deleteBlock()) return;
    if (col_ < lines_[line_].size())
        replace(offset(), long(next(line_, col_) - col_), "");
    else if (line_ + 1 < lines_.size())
        replace(offset(), 1, "");
}

void Editor::tab() {
    if (pasting_) return insertText("\t");
    deleteBlock();
    long v = visualCol(line_, col_);
    long target = (v / kIndentStep + 1) * kIndentStep;
    replace(offset(), 0, std::string(size_t(target - v), ' '));
}

void Editor::wordLeft() {
    if (col_ == 0) {
        if (line_ == 0) return;
        --line_;
        col_ = lines_[line_].size();
        return;
    }
    const std::string& s = lines_[line_];
    while (col_ > 0 && !isWordChar(s[col_ - 1]))
        --col_;
    while (col_ > 0 && isWordChar(s[col_ - 1]))
        --col_;
}

void Editor::wordRight() {
    const std::string& s = lines_[line_];
    if (col_ >= s.size()) {
        if (line_ + 1 >= lines_.size()) return;
        // To the next line's first word, past its indentation.
        ++line_;
        col_ = 0;
        const std::string& t = lines_[line_];
        while (col_ < t.size() && !isWordChar(t[col_]))
            ++col_;
        return;
    }
    while (col_ < s.size() && isWordChar(s[col_]))
        ++col_;
    while (col_ < s.size() && !isWordChar(s[col_]))
        ++col_;
}

void Editor::verticalMove(long lines) {
    if (wantVisual_ < 0) wantVisual_ = visualCol(line_, col_);
    long target = std::clamp(long(line_) + lines, 0L, long(lines_.size()) - 1);
    line_ = size_t(target);
    col_ = colForVisual(line_, wantVisual_);
}

// PgUp and PgDn: the view moves by a page but never beyond the last page, and
// the cursor with it.
void Editor::page(long lines) {
    long lastTop = std::max(0L, long(lines_.size()) - textRows_);
    firstLine_ = size_t(std::clamp(long(firstLine_) + lines, 0L, lastTop));
    verticalMove(lines);
}

void Editor::mouse(const MouseEvent& e) {
    using Action = MouseEvent::Action;
    if (e.action == Action::wheelUp || e.action == Action::wheelDown) {
        long by = e.action == Action::wheelUp ? -kWheelLines : kWheelLines;
        long lastTop = std::max(0L, long(lines_.size()) - textRows_);
        firstLine_ = size_t(std::clamp(long(firstLine_) + by, 0L, lastTop));
        // The cursor stays in view.
        if (line_ < firstLine_) verticalMove(long(firstLine_) - long(line_));
        if (line_ >= firstLine_ + size_t(textRows_))
            verticalMove(long(firstLine_ + size_t(textRows_) - 1) - long(line_));
        return;
    }
    if (e.button != 0 || e.action == Action::release) return;
    Pos origin = screen().innerOrigin();
    int row = e.row - origin.row - textTop_, col = e.col - origin.col;
    if (row < 0 || row >= textRows_ || col < 0 || col >= width_) return;
    if (e.action == Action::press) {
        anchor_ = -1;
    } else if (anchor_ < 0) {
        anchor_ = offset(); // dragging marks a block
        markKey_ = false;
    }
    line_ = std::min(lines_.size() - 1, firstLine_ + size_t(row));
    col_ = colForVisual(line_, leftCol_ + col);
}

// A line typed in the message line; no value for Esc.
std::optional<std::string> Editor::prompt(const std::string& label, std::string text) {
    Screen& s = screen();
    if (messageRow_ < 0) return std::nullopt;
    for (;;) {
        std::vector<Cell> shown = textCells(" " + label + text, utf8_);
        s.writeCells(messageRow_, 0, width_, shown);
        s.paintField(messageRow_, 0, width_, kBarAttr);
        s.setCursor(messageRow_, std::min(width_ - 1, int(shown.size())));
        int c = keyboard().readChar();
        if (c == 13) return text;
        if (c == 27) return std::nullopt;
        if (c == 0) {
            keyboard().readChar();
        } else if (c == 8) {
            if (!text.empty())
                text.erase(utf8_ ? utf8Previous(text, text.size()) : text.size() - 1);
        } else if (c >= 32 && c != 127) {
            text += char(c);
        }
    }
}

// The next place the search text occurs after the cursor, from the top again
// when there is none below. Asked for, an empty text means the last one.
void Editor::search(bool ask) {
    if (ask || lastSearch.empty()) {
        std::string label = lastSearch.empty() ? "Search: " : "Search [" + lastSearch + "]: ";
        auto text = prompt(label, "");
        if (!text) return;
        if (!text->empty()) lastSearch = *text;
        if (lastSearch.empty()) return;
    }
    std::string all = joined();
    size_t from = size_t(offset()) + 1;
    size_t at = findFolded(all, lastSearch, std::min(from, all.size()));
    if (at == std::string::npos) {
        at = findFolded(all, lastSearch, 0);
        if (at != std::string::npos) note_ = "Search wrapped";
    }
    if (at == std::string::npos) {
        note_ = "Not found: " + lastSearch;
        screen().beep();
        return;
    }
    anchor_ = -1;
    moveTo(long(at));
}

void Editor::help() {
    if (call_.helpFile.empty()) return;
    ReadResult r = readTextFile(call_.helpFile);
    if (!r.text) {
        note_ = "Cannot read " + call_.helpFile + ": " + r.error;
        screen().beep();
        return;
    }
    EditorCall h;
    h.text = *r.text;
    h.firstTitle = "Help";
    h.secondTitle = call_.helpFile;
    h.message = "ESC: back to the text";
    h.editMode = 0;
    h.topRow = call_.topRow;
    editText(h);
}

void Editor::save() {
    if (!editable_ || call_.secondTitle.empty()) return;
    if (auto err = writeWholeFile(call_.secondTitle, withLineEnd(joined()))) {
        note_ = "Cannot write " + err->file + ": " + err->reason;
        screen().beep();
        return;
    }
    savedAt_ = long(undo_.size());
    extendStep_ = false; // the next change is not part of what was saved
    note_ = "Saved " + call_.secondTitle;
}

// Whether a scan code moves the cursor (the Shift ones marking a block).
bool isShiftMove(int scan) {
    return scan >= kScanShiftUp && scan <= kScanShiftEnd;
}
bool isMove(int scan) {
    switch (scan) {
    case kScanUp:
    case kScanDown:
    case kScanLeft:
    case kScanRight:
    case kScanHome:
    case kScanEnd:
    case kScanPgUp:
    case kScanPgDn:
    case kScanCtrlHome:
    case kScanCtrlEnd:
    case kScanCtrlLeft:
    case kScanCtrlRight: return true;
    default: return isShiftMove(scan);
    }
}

void Editor::handleExtended(int scan) {
    long pageLines = std::max(1, textRows_ - 1);
    bool vertical = false, moved = true;
    switch (scan) {
    case kScanShiftUp:
    case kScanUp: verticalMove(-1), vertical = true; break;
    case kScanShiftDown:
    case kScanDown: verticalMove(1), vertical = true; break;
    case kScanPgUp: page(-pageLines), vertical = true; break;
    case kScanPgDn: page(pageLines), vertical = true; break;
    case kScanShiftLeft:
    case kScanLeft:
        if (col_ > 0)
            col_ = previous(line_, col_);
        else if (line_ > 0)
            col_ = lines_[--line_].size();
        break;
    case kScanShiftRight:
    case kScanRight:
        if (col_ < lines_[line_].size())
            col_ = next(line_, col_);
        else if (line_ + 1 < lines_.size())
            ++line_, col_ = 0;
        break;
    case kScanShiftHome:
    case kScanHome: col_ = 0; break;
    case kScanShiftEnd:
    case kScanEnd: col_ = lines_[line_].size(); break;
    case kScanCtrlHome: line_ = 0, col_ = 0; break;
    case kScanCtrlEnd:
        line_ = lines_.size() - 1;
        col_ = lines_[line_].size();
        break;
    case kScanCtrlLeft: wordLeft(); break;
    case kScanCtrlRight: wordRight(); break;
    default: moved = false; break;
    }
    if (moved) {
        if (!vertical) wantVisual_ = -1;
        return;
    }
    wantVisual_ = -1;
    switch (scan) {
    case kScanIns: insert_ = !insert_; break;
    case kScanDel:
        if (editable_) deleteChar();
        break;
    case kScanF1: help(); break;
    case kScanF2: save(); break;
    case kScanF1 + 2: search(false); break; // F3
    case kScanCtrlShiftZ:
        if (editable_) redo();
        anchor_ = -1;
        break;
    case kScanCtrlSpace:
    case 30: // Alt-A
        if (anchor_ >= 0) {
            anchor_ = -1;
        } else {
            anchor_ = offset();
            markKey_ = true;
        }
        break;
    case kScanPasteStart: pasting_ = true; break;
    case kScanPasteEnd: pasting_ = false; break;
    case kScanMouse: mouse(lastMouseEvent()); break;
    default: break; // other Alt keys and unknown keys do nothing
    }
}

// False when the key leaves the editor.
bool Editor::handle(int c) {
    if (c == 27) return false;
    bool typed = c >= 32 && c != 127;
    // A word typed (with the blanks after it), or a whole paste, is undone as
    // one: the change of such a key joins the step the one before it opened.
    bool sameRun = typed && typing_ && !(afterBlank_ && c != ' ');
    if (!pasting_ && !sameRun) extendStep_ = false;
    typing_ = typed && !pasting_;
    afterBlank_ = c == ' ';
    if (c == 0) {
        int scan = keyboard().readChar();
        if (call_.commandKeys && (scan == kScanF1 + 7 || scan == kScanF1 + 8)) {
            exitStatus_ = scan - kScanF1 + 1;
            return false;
        }
        // Shift with a move starts a block or extends it; a plain move ends
        // one, unless the mark key started it.
        if (isShiftMove(scan) && anchor_ < 0) {
            anchor_ = offset();
            markKey_ = false;
        } else if (isMove(scan) && !isShiftMove(scan) && !markKey_) {
            anchor_ = -1;
        }
        handleExtended(scan);
        return true;
    }
    wantVisual_ = -1;
    switch (c) {
    case kCtrlC: copy(); return true;
    case kCtrlF: search(true); return true;
    case kCtrlG: search(false); return true;
    default: break;
    }
    if (!editable_) {
        if (c == 13 && line_ + 1 < lines_.size()) ++line_, col_ = 0;
        return true;
    }
    switch (c) {
    case 13: newLine(); break;
    case 8: backspace(); break;
    case 9: tab(); break;
    case kCtrlX: cut(); break;
    case kCtrlV: paste(); break;
    case kCtrlK: deleteLine(); break;
    case kCtrlZ: undo(); break;
    case kCtrlY: redo(); break;
    default:
        if (typed) insertTyped(c);
        break;
    }
    anchor_ = -1;
    return true;
}

EditorResult Editor::run() {
    layout();
    for (;;) {
        draw();
        if (editorWatch && editable_ && pendingKey_ < 0)
            editorWatch(call_.secondTitle, modified() ? joined() : std::string(), modified());
        int c = pendingKey_ >= 0 ? pendingKey_ : keyboard().readChar();
        pendingKey_ = -1;
        note_.clear();
        if (!handle(c)) break;
    }
    if (editorWatch && editable_) editorWatch(call_.secondTitle, std::string(), false);
    EditorResult r;
    r.editedText = editable_ ? joined() : call_.text;
    r.finalPosition = offset();
    r.exitStatus = exitStatus_;
    return r;
}

} // namespace

EditorResult editText(const EditorCall& call) {
    return Editor(call).run();
}

void setEditorWatch(EditorWatch watch) {
    editorWatch = watch;
}

} // namespace kora
