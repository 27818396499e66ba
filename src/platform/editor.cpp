#include "platform/editor.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace kora {

namespace {

constexpr std::uint8_t kBarAttr = 0x70;
constexpr int kTabStop = 8;    // how a tab character in the text is shown
constexpr int kIndentStep = 4; // what the Tab key inserts up to

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isWordChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 128 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
           u == '_';
}

class Editor {
  public:
    explicit Editor(const EditorCall& call);
    EditorResult run();

  private:
    // Text and cursor.
    long offset() const;
    void moveTo(long offset);
    std::string joined() const;
    long visualCol(size_t line, size_t col) const;
    size_t colForVisual(size_t line, long vcol) const;

    // Layout.
    void layout();
    void draw();
    void showView();

    // Keys.
    bool handle(int c);
    void handleExtended(int scan);
    void insertChar(char c);
    void newLine();
    void backspace();
    void deleteChar();
    void tab();
    void wordLeft();
    void wordRight();
    void verticalMove(long lines);
    void help();
    void save();

    const EditorCall& call_;
    std::vector<std::string> lines_;
    size_t line_ = 0, col_ = 0;
    long wantVisual_ = -1; // the column up/down aim for; -1: the cursor's own
    bool editable_, insert_, indent_;
    bool modified_ = false;
    std::string note_; // a one-key notice in the message line (F2's outcome)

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
    : call_(call), editable_(call.editMode != 0), insert_(call.insertMode != 0),
      indent_(call.autoIndent != 0) {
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
    moveTo(std::max(0L, call.startPosition));
}

long Editor::offset() const {
    long off = 0;
    for (size_t i = 0; i < line_; ++i)
        off += long(lines_[i].size()) + 1;
    return off + long(col_);
}

void Editor::moveTo(long off) {
    for (line_ = 0; line_ + 1 < lines_.size(); ++line_) {
        long len = long(lines_[line_].size());
        if (off <= len) break;
        off -= len + 1;
    }
    col_ = size_t(std::min<long>(off, long(lines_[line_].size())));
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

long Editor::visualCol(size_t line, size_t col) const {
    long v = 0;
    const std::string& s = lines_[line];
    for (size_t i = 0; i < col && i < s.size(); ++i)
        v = s[i] == '\t' ? (v / kTabStop + 1) * kTabStop : v + 1;
    return v;
}

size_t Editor::colForVisual(size_t line, long vcol) const {
    const std::string& s = lines_[line];
    long v = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        long next = s[i] == '\t' ? (v / kTabStop + 1) * kTabStop : v + 1;
        if (next > vcol) return i;
        v = next;
    }
    return s.size();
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

void Editor::draw() {
    Screen& s = screen();
    showView();
    for (int r = 0; r < textRows_; ++r) {
        size_t ln = firstLine_ + size_t(r);
        std::string shown;
        if (ln < lines_.size()) {
            // Expand tabs, then cut out the visible columns.
            std::string expanded;
            for (char c : lines_[ln]) {
                if (c == '\t')
                    expanded.append(size_t(kTabStop - long(expanded.size()) % kTabStop), ' ');
                else
                    expanded += c;
            }
            if (long(expanded.size()) > leftCol_) shown = expanded.substr(size_t(leftCol_));
        }
        s.writeField(textTop_ + r, 0, width_, shown);
        s.paintField(textTop_ + r, 0, width_, s.textAttr());
    }
    if (statusRow_ >= 0) {
        std::string titles = call_.firstTitle;
        if (!call_.firstTitle.empty() && !call_.secondTitle.empty()) titles += "  ";
        titles += call_.secondTitle;
        if (modified_) titles += " *";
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

void Editor::insertChar(char c) {
    std::string& s = lines_[line_];
    if (insert_ || col_ >= s.size())
        s.insert(col_, 1, c);
    else
        s[col_] = c;
    ++col_;
    modified_ = true;
}

void Editor::newLine() {
    std::string& s = lines_[line_];
    std::string rest = s.substr(col_);
    s.resize(col_);
    std::string lead;
    if (indent_) {
        size_t n = 0;
        while (n < s.size() && isBlank(s[n]))
            ++n;
        lead = s.substr(0, n);
        // Blanks that the split moved to the new line are not doubled.
        size_t skip = 0;
        while (skip < rest.size() && isBlank(rest[skip]))
            ++skip;
        rest.erase(0, skip);
    }
    lines_.insert(lines_.begin() + long(line_) + 1, lead + rest);
    ++line_;
    col_ = lead.size();
    modified_ = true;
}

void Editor::backspace() {
    if (col_ > 0) {
        lines_[line_].erase(--col_, 1);
    } else if (line_ > 0) {
        col_ = lines_[line_ - 1].size();
        lines_[line_ - 1] += lines_[line_];
        lines_.erase(lines_.begin() + long(line_));
        --line_;
    } else {
        return;
    }
    modified_ = true;
}

void Editor::deleteChar() {
    std::string& s = lines_[line_];
    if (col_ < s.size()) {
        s.erase(col_, 1);
    } else if (line_ + 1 < lines_.size()) {
        s += lines_[line_ + 1];
        lines_.erase(lines_.begin() + long(line_) + 1);
    } else {
        return;
    }
    modified_ = true;
}

void Editor::tab() {
    long v = visualCol(line_, col_);
    long target = (v / kIndentStep + 1) * kIndentStep;
    bool wasInsert = insert_;
    insert_ = true;
    for (; v < target; ++v)
        insertChar(' ');
    insert_ = wasInsert;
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
        ++line_;
        col_ = 0;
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
    if (auto err = writeWholeFile(call_.secondTitle, joined())) {
        note_ = "Cannot write " + err->file + ": " + err->reason;
        screen().beep();
        return;
    }
    modified_ = false;
    note_ = "Saved " + call_.secondTitle;
}

void Editor::handleExtended(int scan) {
    long page = std::max(1, textRows_ - 1);
    bool vertical = false;
    switch (scan) {
    case kScanUp: verticalMove(-1), vertical = true; break;
    case kScanDown: verticalMove(1), vertical = true; break;
    case kScanPgUp:
        firstLine_ = size_t(std::max(0L, long(firstLine_) - page));
        verticalMove(-page), vertical = true;
        break;
    case kScanPgDn:
        firstLine_ = size_t(std::clamp(long(firstLine_) + page, 0L, long(lines_.size()) - 1));
        verticalMove(page), vertical = true;
        break;
    case kScanLeft:
        if (col_ > 0)
            --col_;
        else if (line_ > 0)
            col_ = lines_[--line_].size();
        break;
    case kScanRight:
        if (col_ < lines_[line_].size())
            ++col_;
        else if (line_ + 1 < lines_.size())
            ++line_, col_ = 0;
        break;
    case kScanHome: col_ = 0; break;
    case kScanEnd: col_ = lines_[line_].size(); break;
    case kScanCtrlHome: line_ = 0, col_ = 0; break;
    case kScanCtrlEnd:
        line_ = lines_.size() - 1;
        col_ = lines_[line_].size();
        break;
    case kScanCtrlLeft: wordLeft(); break;
    case kScanCtrlRight: wordRight(); break;
    case kScanIns: insert_ = !insert_; break;
    case kScanDel:
        if (editable_) deleteChar();
        break;
    case kScanF1: help(); break;
    case kScanF2: save(); break;
    default: break;
    }
    if (!vertical) wantVisual_ = -1;
}

// False when the key leaves the editor.
bool Editor::handle(int c) {
    if (c == 27) return false;
    if (c == 0) {
        handleExtended(keyboard().readChar());
        return true;
    }
    wantVisual_ = -1;
    if (!editable_) {
        if (c == 13 && line_ + 1 < lines_.size()) ++line_, col_ = 0;
        return true;
    }
    if (c == 13)
        newLine();
    else if (c == 8)
        backspace();
    else if (c == 9)
        tab();
    else if (c >= 32 && c != 127)
        insertChar(char(c));
    return true;
}

EditorResult Editor::run() {
    layout();
    for (;;) {
        draw();
        int c = keyboard().readChar();
        note_.clear();
        if (!handle(c)) break;
    }
    EditorResult r;
    r.editedText = editable_ ? joined() : call_.text;
    r.finalPosition = offset();
    r.exitStatus = 0;
    return r;
}

} // namespace

EditorResult editText(const EditorCall& call) {
    return Editor(call).run();
}

} // namespace kora
