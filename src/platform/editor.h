#pragma once
// The full-screen text editor. It works inside the current window of the
// process's screen and reads the process's keyboard.
//
// Layout, inside the window's inner area from row topRow down: a status line
// (the two titles, line and column, Insert/Overwrite/View), the text, and the
// message line at the bottom.
//
// Keys: arrows; Home/End (line); PgUp/PgDn (never beyond the last page);
// Ctrl-Home/Ctrl-End (start and end of the text); Ctrl-Left/Ctrl-Right (word);
// Backspace; Del; Enter (with auto-indent: the new line starts with the
// previous line's leading blanks); Tab (blanks to the next multiple of 4); Ins
// (insert/overwrite); Ctrl-Z undo and Ctrl-Y or Ctrl-Shift-Z redo, of every
// change since the editor opened (a typed word is one change); Ctrl-F search (ASCII letters of
// either case match) and F3 or Ctrl-G the next match; Shift with a move, or the mark key
// (Ctrl-Space, Alt-A) and moves, mark a block; Ctrl-X cut, Ctrl-C copy (the
// block, else the cursor's line) and Ctrl-V paste (a line before the cursor's
// line); Ctrl-K deletes the line; a mouse click places the cursor, a drag
// marks, the wheel scrolls; F1 shows the help file read-only and returns to
// the text; F2 writes the text to the file named in the second title (through
// writeWholeFile, so the previous version stays as the ".BAK" file) and stays
// in the editor, showing the outcome in the message line (view only or an
// empty second title: F2 does nothing); Esc leaves, and so do F8 and F9 when
// the call asks for them (commandKeys). Other Alt keys do nothing.
// Text from a bracketed paste goes in as it is (no auto-indent, tabs kept) and
// is undone as one change. Lines longer than the window scroll horizontally;
// one that goes on beyond the right edge shows '$' there. In a UTF-8 text
// (Screen::utf8Text) a UTF-8 character is one cell and one step of the cursor,
// Backspace and Del; other bytes and control bytes are shown as single cells
// (their PC glyphs) and kept as they are; a CR is never sent raw. Positions
// (start, final) are byte offsets.

#include <string>

namespace kora {

// The editor's thirteen parameters, numbered as the call has them; the
// returned ones (2, 12, 13) are in EditorResult.
struct EditorCall {
    std::string text;        // 1: the text to show
    std::string firstTitle;  // 3
    std::string secondTitle; // 4: also the file F2 writes to
    std::string message;     // 5: the help line shown while editing
    long startPosition = 0;  // 6: 0-based character offset; past the end -> the end
    std::string helpFile;    // 7: shown read-only on F1
    int editMode = 1;        // 8: 1 the text may be changed, 0 view only
    int autoIndent = 1;      // 9
    int insertMode = 1;      // 10: 1 insert, 0 overwrite
    int textMode = 0;        // 11: always 0
    // Not one of the thirteen: rows of the inner area above this one are left
    // as they are (viewWorkfile keeps its header line on row 0 with topRow 1).
    int topRow = 0;
    // Not one of the thirteen: the text already differs from the file (a save
    // failed), so the changed-marker shows from the start.
    bool changed = false;
    // Not one of the thirteen: F8 and F9 leave as Esc does (the menu bar's
    // Syntax and Prove keys), exitStatus telling which.
    bool commandKeys = false;
};

struct EditorResult {
    std::string editedText; // 2: the text as edited (the text passed in when view only)
    long finalPosition = 0; // 12: the cursor's character offset on leaving
    int exitStatus = 0;     // 13: 0 left with Esc; 8 or 9 with F8 or F9 (commandKeys)
};

// Runs the editor until Esc (or F8, F9).
EditorResult editText(const EditorCall& call);

// Told before each key the editor waits for while its text may be changed:
// the file the text is for (the second title), the text when it differs from
// the file (else empty) and whether it does; told as unchanged when the editor
// ends. The browser edition keeps an unsaved text across a reload with it.
using EditorWatch = void (*)(const std::string& file, const std::string& text, bool changed);
void setEditorWatch(EditorWatch watch);

} // namespace kora
