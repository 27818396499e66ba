/*
 * Drives the text editor with scripted keys and checks the text, the final position and the cells
 * left on the screen. A test makes a window, fills an EditorCall and lets editText read a
 * ScriptedKeys script that ends in Esc, which leaves the editor; the result carries the edited
 * text and the cursor's offset in bytes. What shows in mid-run is caught by an onRead hook: it
 * gets a code's index before the editor acts on that code, so it sees the effect of the codes
 * before it. The screen is shared by the whole process, so the fixture resets it around every
 * test.
 */
#include "platform/editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "keys.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "terms/textfile.h"
#include "test_files.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

// Keys are strings, not characters, so that they join with + into one script. Being separate
// constants, they also keep a hex escape from swallowing a following digit or letter a to f, which
// would change the code.
const std::string kEsc = "\x1b";
const std::string kUndo = "\x1a", kRedo = "\x19", kCut = "\x18", kCopy = "\x03", kPaste = "\x16",
                  kDeleteLine = "\x0b", kFind = "\x06", kFindNext = "\x07";
// A key made by ext() takes two codes in a script, a plain key one. Hooks that pick a moment by
// index depend on this count.
const std::string kPasteStart = ext(kScanPasteStart), kPasteEnd = ext(kScanPasteEnd);

// Repeats a key n times; zero or a negative n gives an empty script.
std::string times(const std::string& key, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += key;
    return s;
}

// TearDown runs even when a failed ASSERT ends a test early, so neither screen contents nor saved
// files reach the next test.
class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen().reset();
        // The process id keeps test programs running at the same time out of each other's files.
        // Tests within one process use the same name in turn, which works because TearDown removes
        // the directory.
        dir_ = fs::temp_directory_path() / ("kora-editor-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        screen().reset();
        fs::remove_all(dir_);
    }
    // The work window's geometry: inner area 22 x 78.
    void workWindow() { screen().createWindow(3, 0x1E, 0x1E, "W", 1, 0, 24, 80); }
    // A small window: inner 5 rows x 10 columns (status, 3 text rows, message).
    void smallWindow() { screen().createWindow(3, 0x1E, 0x1E, "W", 0, 0, 7, 12); }
    // Screen row r of the small window's inner area.
    std::string smallRow(int r) { return screen().rowText(1 + r).substr(1, 10); }

    // Runs the editor over the whole script and checks that no key is left unread, so an editor
    // that returns too early fails here. The script must end in Esc. The call is taken by value,
    // so a test can change a field of its own copy and run it again. Tests that need a hook build
    // their ScriptedKeys themselves and go without the check for unread keys.
    EditorResult run(EditorCall call, const std::string& keys) {
        ScriptedKeys k(keys);
        EditorResult r = editText(call);
        EXPECT_EQ(k.remaining(), 0u);
        return r;
    }
    fs::path dir_;
};

// In "ab\ncd\n" offset 4 is the d, column 1 of the second line. As the status line takes inner row
// 0, that is cursor {2, 1}. Offset 6 is the text's size, the empty third line after the last line
// end; 100 is cut down to it and -5 is raised to 0.
TEST_F(EditorTest, StartPositionIsAnOffsetAndPastTheEndMeansTheEnd) {
    struct Case {
        long start, final;
        Pos cursor; // in the work window's inner area
    } cases[] = {
        {0, 0, {1, 0}}, {4, 4, {2, 1}}, {6, 6, {3, 0}}, {100, 6, {3, 0}}, {-5, 0, {1, 0}},
    };
    for (const Case& c : cases) {
        workWindow();
        EditorCall call;
        call.text = "ab\ncd\n";
        call.startPosition = c.start;
        EditorResult r = run(call, kEsc);
        EXPECT_EQ(r.finalPosition, c.final) << c.start;
        EXPECT_EQ(r.editedText, call.text);
        EXPECT_EQ(screen().cursor(), c.cursor) << c.start;
    }
}

// One table for the editing keys: each row starts in its own text at a byte offset, plays its keys
// and gives the text and offset expected. Many rows type a Z or X after a move, which shows in the
// text where the cursor really was. In the row with the short line, Down from column 3 of "abcd"
// passes "x" and returns to column 3, offset 5 + 2 + 3 = 10, and typing Z makes it 11.
TEST_F(EditorTest, KeysEditTheText) {
    // The final offset also pins where undo and cutting leave the cursor. Deleting the block from
    // 1 to 4 in "ab\ncd" leaves "ad" with the cursor at 1; undo brings it back to 4, the end where
    // the marking stopped. Ctrl-K at offset 5 of "ab\ncdef\ngh" is in column 2, so the cursor ends
    // in column 2 of "gh", 3 + 2 = 5.
    struct Case {
        const char* name;
        std::string text;
        long start;
        std::string keys;
        std::string edited;
        long final;
        // Defaults to on, so a row names it just to switch it off. With it on, Enter at offset 3
        // of "  ab" puts two blanks before the b and the cursor after them, at 4 + 2 = 6.
        int autoIndent = 1;
    } cases[] = {
        {"insert", "ab\ncd", 0, "XY", "XYab\ncd", 2},
        {"Ins toggles overwrite", "ab\ncd", 0, ext(kScanIns) + "XYZ", "XYZ\ncd", 3},
        {"overwrite starts off", "abc", 1, ext(kScanIns) + ext(kScanIns) + "X", "aXbc", 2},
        {"Backspace", "abc", 2, "\b", "ac", 1},
        {"Backspace joins lines", "ab\ncd", 3, "\b", "abcd", 2},
        {"Backspace at the start", "ab", 0, "\b", "ab", 0},
        {"Del", "abc", 0, ext(kScanDel), "bc", 0},
        {"Del joins lines", "ab\ncd", 2, ext(kScanDel), "abcd", 2},
        {"Enter indents like the line above", "  x", 3, "\ry", "  x\n  y", 7},
        {"Enter in mid-line", "  ab", 3, "\r", "  a\n  b", 6},
        {"Enter without auto-indent", "  x", 3, "\ry", "  x\ny", 5, 0},
        {"Tab to the next stop of 4", "ab", 1, "\t", "a   b", 4},
        {"Down then Right", "ab\ncd", 0, ext(kScanDown) + ext(kScanRight) + "Z", "ab\ncZd", 5},
        {"Up/Down keep the column past a short line", "abcd\nx\nabcd", 3,
         ext(kScanDown) + ext(kScanDown) + "Z", "abcd\nx\nabcZd", 11},
        {"Left at a line start goes up", "ab\ncd", 3, ext(kScanLeft) + "Z", "abZ\ncd", 3},
        {"Right at a line end goes down", "ab\ncd", 2, ext(kScanRight) + "Z", "ab\nZcd", 4},
        {"End", "abc\nd", 1, ext(kScanEnd) + "Z", "abcZ\nd", 4},
        {"Home", "abc", 2, ext(kScanHome) + "Z", "Zabc", 1},
        {"Ctrl-End", "ab\ncd", 1, ext(kScanCtrlEnd) + "Z", "ab\ncdZ", 6},
        {"Ctrl-Home", "ab\ncd", 4, ext(kScanCtrlHome) + "Z", "Zab\ncd", 1},
        {"Ctrl-Right and Ctrl-Left", "x := y1", 0,
         ext(kScanCtrlRight) + "Z" + ext(kScanCtrlLeft) + "W", "x := WZy1", 6},
        {"control codes are not inserted", "a", 0, "\x03\x01", "a", 0},
        {"bytes above 127 are characters", "", 0, "\xe9", "\xe9", 1},
        {"Ctrl-Right at a line end goes to the next line's first word", "x\n    y := 1", 1,
         ext(kScanCtrlRight) + "Z", "x\n    Zy := 1", 7},
        {"Enter at the start of an indented line keeps its blanks", "  x", 0, "\r", "\n  x", 1},
        {"undo takes back a run of typing as one", "ab", 0, "xyz" + kUndo, "ab", 0},
        {"undo takes back the typing word by word", "", 0, "x := 1" + kUndo + kUndo, "x ", 2},
        {"undo one change after the other, redo", "ab", 2, "x\ry" + kUndo + kUndo + kRedo, "abx\n",
         4},
        {"Ctrl-Shift-Z redoes", "ab", 0, "x" + kUndo + ext(kScanCtrlShiftZ), "xab", 1},
        {"undo of Backspace and Del", "abc", 2, "\b" + ext(kScanDel) + kUndo + kUndo, "abc", 2},
        {"a change after undo drops the redo", "ab", 0, "x" + kUndo + "y" + kRedo, "yab", 1},
        {"undo of a line joined by Backspace", "ab\ncd", 3, "\b" + kUndo, "ab\ncd", 3},
        {"Ctrl-X cuts the line, Ctrl-V puts it before the cursor's line", "one\ntwo\nthree", 0,
         kCut + ext(kScanDown) + kPaste, "two\none\nthree", 8},
        {"Ctrl-C copies the line", "ab\ncd", 0, kCopy + ext(kScanDown) + kPaste, "ab\nab\ncd", 6},
        {"Shift-arrows mark, Ctrl-X cuts the block, Ctrl-V pastes at the cursor", "abcdef", 1,
         ext(kScanShiftRight) + ext(kScanShiftRight) + kCut + ext(kScanEnd) + kPaste, "adefbc", 6},
        {"typing replaces the block", "abcdef", 1,
         ext(kScanShiftRight) + ext(kScanShiftRight) + "X", "aXdef", 2},
        {"Backspace deletes a block over a line end", "ab\ncd", 1, ext(kScanShiftDown) + "\b", "ad",
         1},
        {"undo and redo of a block over a line end", "ab\ncd", 1,
         ext(kScanShiftDown) + "\b" + kUndo + kRedo + kUndo, "ab\ncd", 4},
        {"the mark key's block grows with plain moves", "abcdef", 0,
         ext(kScanCtrlSpace) + ext(kScanRight) + ext(kScanRight) + ext(kScanRight) + kCopy +
             ext(kScanEnd) + kPaste,
         "abcdefabc", 9},
        {"a plain move ends a Shift block", "abc", 0, ext(kScanShiftRight) + ext(kScanRight) + kCut,
         "", 0},
        {"undo of a cut block", "abcdef", 1,
         ext(kScanShiftRight) + ext(kScanShiftRight) + kCut + kUndo, "abcdef", 3},
        {"Ctrl-K deletes the line and keeps the column", "ab\ncdef\ngh", 5, kDeleteLine, "ab\ngh",
         5},
        {"Ctrl-K on the last line", "ab\ncd", 4, kDeleteLine, "ab", 1},
        {"a bracketed paste is not indented and keeps tabs", "  a", 3,
         kPasteStart + "\rb\r\tc" + kPasteEnd, "  a\nb\n\tc", 8},
        {"a paste is undone as one, after what was typed", "  a", 3,
         "x" + kPasteStart + "\rb\r\tc" + kPasteEnd + kUndo, "  ax", 4},
        {"Alt keys do nothing", "ab", 0, ext(altScan('f')) + ext(altScan('y')) + ext(kScanAlt),
         "ab", 0},
    };
    // A new window and a new call per row keep text, block and undo steps of one row out of the
    // next. The row's name goes into the failure message, as the line number is the same for all
    // rows.
    for (const Case& c : cases) {
        workWindow();
        EditorCall call;
        call.text = c.text;
        call.startPosition = c.start;
        call.autoIndent = c.autoIndent;
        EditorResult r = run(call, c.keys + kEsc);
        EXPECT_EQ(r.editedText, c.edited) << c.name;
        EXPECT_EQ(r.finalPosition, c.final) << c.name;
    }
}

// A page is one line less than the text rows, so one line stays in view from page to page. Two
// PgDn from line0 thus lead to line4, and one PgUp from line9 to line7.
TEST_F(EditorTest, PageKeysMoveByAScreenful) {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "line" + std::to_string(i) + "\n";
    smallWindow(); // 3 text rows: a page is 2 lines
    EditorCall call;
    call.text = text;
    EditorResult r = run(call, ext(kScanPgDn) + ext(kScanPgDn) + kEsc);
    EXPECT_EQ(r.finalPosition, long(text.find("line4")));
    // Row 0 of the small window is the status line, so row 1 is the first text row. The view must
    // scroll along with the cursor, bringing line4 to the top.
    EXPECT_EQ(smallRow(1), "line4     ");
    smallWindow();
    call.startPosition = long(text.find("line9"));
    r = run(call, ext(kScanPgUp) + kEsc);
    EXPECT_EQ(r.finalPosition, long(text.find("line7")));
}

// Fifteen pages of 2 lines are 30 lines, more than the text has, so the last presses meet the end.
// The text ends in a line end, which adds an empty last line: the three rows show line18, line19
// and that line, and the cursor rests on it at text.size(). Viewing without editing must stop at
// the same place.
TEST_F(EditorTest, PgDnStopsAtTheLastPageInTheTextAndInAView) {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "line" + std::to_string(i) + "\n";
    for (int editMode : {1, 0}) {
        smallWindow();
        EditorCall call;
        call.text = text;
        call.editMode = editMode;
        EditorResult r = run(call, times(ext(kScanPgDn), 15) + kEsc);
        EXPECT_EQ(smallRow(1), "line18    ") << editMode;
        EXPECT_EQ(smallRow(2), "line19    ") << editMode;
        EXPECT_EQ(r.finalPosition, long(text.size())) << editMode;
    }
}

TEST_F(EditorTest, SearchFindsTheNextMatchInEitherCaseAndWraps) {
    workWindow();
    EditorCall call;
    call.text = "x := 1;\nX := 2;\nx := 3";
    std::vector<std::string> messages;
    std::vector<long> positions;
    // Ctrl-F "x :" Enter, F3, Ctrl-G (wraps), Ctrl-F Enter (the same text
    // again), then a text that is nowhere.
    std::string keys =
        kFind + "x :\r" + ext(kScanF1 + 2) + kFindNext + kFind + "\r" + kFind + "q\r" + kEsc;
    // The script's codes count from 0: Ctrl-F is 0, "x :" 1 to 3, Enter 4, F3 5 and 6, Ctrl-G 7,
    // Ctrl-F 8, Enter 9, Ctrl-F 10, q 11, Enter 12 and Esc 13. The indexes below refer to this
    // list and must follow any change of the script.
    ScriptedKeys k(keys);
    k.onRead([&](size_t i) {
        // The work window's frame takes rows 1 and 24, so its last inner row, the message line, is
        // screen row 23 and its status line is row 2.
        messages.push_back(screen().rowText(23));
        // Before each search key, and before Esc.
        if (i == 5 || i == 7 || i == 8 || i == 10 || i == 13) {
            Pos c = screen().cursor();
            positions.push_back(c.row * 100 + c.col);
        }
    });
    EditorResult r = editText(call);
    EXPECT_NE(messages[4].find("Search: x :"), std::string::npos) << messages[4];
    EXPECT_NE(messages[8].find("Search wrapped"), std::string::npos) << messages[8];
    EXPECT_NE(messages[12].find("Search [x :]: q"), std::string::npos) << messages[12];
    EXPECT_NE(messages.back().find("Not found: q"), std::string::npos) << messages.back();
    // Rows count from the status line: the matches on lines 2, 3, 1, 2.
    EXPECT_EQ(positions, (std::vector<long>{200, 300, 100, 200, 200}));
    EXPECT_EQ(screen().beeps(), 1);
    // Offset 8 is the start of the second line, after the eight bytes of "x := 1;\n".
    EXPECT_EQ(r.finalPosition, 8);
}

// Mouse events carry screen coordinates, counted with the frame and the status line. A press at
// row 4, column 3 is the second text line, column 2: offset 6 + 2 = 8, and 9 once the Z is typed.
// One wheel step moves the view by three lines and pulls the cursor from line0 to line3, offset
// 18.
TEST_F(EditorTest, TheMousePlacesTheCursorMarksAndScrolls) {
    using Action = MouseEvent::Action;
    // Forty lines are more than the 20 text rows of the work window, so the wheel has somewhere to
    // scroll.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line" + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::string keys;
        long final;
        // Just the beginning of the expected text; the comparison cuts the result to this length.
        std::string edited;
    } cases[] = {
        // The work window's text starts at screen row 3, column 1.
        {"a click", mouseKey({Action::press, 0, 4, 3}) + "Z", 9, "line0\nliZne1\n"},
        {"a click beyond the line's end", mouseKey({Action::press, 0, 3, 40}) + "Z", 6, "line0Z\n"},
        {"a click outside the text", mouseKey({Action::press, 0, 2, 3}) + "Z", 1, "Zline0\n"},
        {"the right button", mouseKey({Action::press, 2, 4, 3}) + "Z", 1, "Zline0\n"},
        {"a drag marks a block",
         mouseKey({Action::press, 0, 3, 1}) + mouseKey({Action::drag, 0, 3, 3}) + "Z", 1, "Zne0\n"},
        {"the wheel scrolls and takes the cursor along",
         mouseKey({Action::wheelDown, 0, 10, 10}) + "Z", 19, "line0\nline1\nline2\nZline3\n"},
    };
    for (const Case& c : cases) {
        workWindow();
        EditorCall call;
        call.text = text;
        EditorResult r = run(call, c.keys + kEsc);
        EXPECT_EQ(r.finalPosition, c.final) << c.name;
        EXPECT_EQ(r.editedText.substr(0, c.edited.size()), c.edited) << c.name;
    }
}

// The marker compares the text with what the file holds and does not merely note that keys were
// typed: undoing back to the saved text clears it. Saving moves the point of comparison, so after
// F2 it is "xabc" that counts as unchanged.
TEST_F(EditorTest, TheChangedMarkerFollowsTheTextAgainstTheFile) {
    auto status = [] { return screen().rowText(2); };
    workWindow();
    EditorCall call;
    call.text = "abc";
    // The second title is both shown in the status line and used by F2 as the name of the file to
    // save.
    call.secondTitle = (dir_ / "prog.ver").string();
    std::vector<std::string> seen;
    {
        // The enclosing block ends this script's life before the next one is set up further down.
        // The seven keys make eight codes, hence eight readings.
        ScriptedKeys k("x" + kUndo + kRedo + ext(kScanF2) + "y" + kUndo + kEsc);
        k.onRead([&](size_t) { seen.push_back(status()); });
        editText(call);
    }
    std::vector<bool> marked;
    for (auto& s : seen)
        marked.push_back(s.find("prog.ver *") != std::string::npos);
    // Start, x, undo, redo, (F2's second code), saved, y, undone back to what
    // was saved.
    EXPECT_EQ(marked, (std::vector<bool>{false, true, false, true, true, false, true, false}));
    // A text that a failed save left different from the file is marked from the start.
    workWindow();
    call.changed = true;
    // The check below looks at the first reading, which would otherwise still be the one from the
    // first run.
    seen.clear();
    ScriptedKeys k(kEsc);
    k.onRead([&](size_t) { seen.push_back(status()); });
    editText(call);
    EXPECT_NE(seen[0].find("prog.ver *"), std::string::npos) << seen[0];
}

TEST_F(EditorTest, ViewOnlyMovesButNeverChanges) {
    workWindow();
    EditorCall call;
    call.text = "ab\ncd";
    call.editMode = 0;
    EditorResult r =
        run(call, "XY\b\t" + ext(kScanDel) + kCopy + kPaste + kCut + kDeleteLine + kUndo +
                      kPasteStart + "z" + kPasteEnd + ext(kScanDown) + "\r" + kEsc);
    EXPECT_EQ(r.editedText, "ab\ncd");
    EXPECT_EQ(r.finalPosition, 3);
    EXPECT_NE(screen().rowText(2).find("Line 2  Col 1  View"), std::string::npos);
}

// Pins the layout to exact rows and cells. The editor leaves its last picture on the screen when
// it returns, so most checks read the screen after editText; the star in the status line is there
// because of the typed a.
TEST_F(EditorTest, LayoutShowsTitlesTextAndMessageInTheWindowOnly) {
    workWindow();
    EditorCall call;
    call.text = "{x > 0}\n\tx := 1";
    call.firstTitle = "T1";
    call.secondTitle = "work.ver";
    call.message = "F1: Help";
    std::vector<std::string> seen;
    ScriptedKeys k("a" + kEsc);
    k.onRead([&](size_t) { seen.push_back(screen().text()); });
    EditorResult r = editText(call);
    // Two codes, two readings. The test stops here if the editor read more or fewer, as the layout
    // would then be that of another state.
    ASSERT_EQ(seen.size(), 2u);
    Screen& s = screen();
    // Status line on the first inner row, in reverse video.
    std::string status = s.rowText(2);
    EXPECT_EQ(status.substr(0, 18), "| T1  work.ver *  ");
    EXPECT_NE(status.find("Line 1  Col 2  Insert |"), std::string::npos);
    EXPECT_EQ(s.attrText(2, 1, 2), "70 70");
    EXPECT_EQ(s.rowText(3).substr(0, 10), "|a{x > 0} ");
    // A tab in the text shows as blanks to the next multiple of 8.
    EXPECT_EQ(s.rowText(4).substr(0, 16), "|        x := 1 ");
    EXPECT_EQ(s.attrText(3, 1, 1), "1E");
    EXPECT_EQ(s.rowText(23).substr(0, 11), "| F1: Help ");
    EXPECT_EQ(s.attrText(23, 1, 1), "70");
    // The frame is left alone.
    EXPECT_EQ(s.rowText(1).substr(0, 3), "+--");
    // The tab is widened on the screen but stays a single byte in the text.
    EXPECT_EQ(r.editedText, "a{x > 0}\n\tx := 1");
}

// With topRow 1 the editor starts one inner row lower: HEADER stays on screen row 2, the status
// line moves to row 3 and the text begins on row 4.
TEST_F(EditorTest, TopRowKeepsTheRowsAbove) {
    workWindow();
    screen().writeField(0, 0, 10, "HEADER");
    EditorCall call;
    call.text = "abc";
    call.editMode = 0;
    call.topRow = 1;
    run(call, kEsc);
    EXPECT_EQ(screen().rowText(2).substr(0, 8), "|HEADER ");
    EXPECT_EQ(screen().rowText(4).substr(0, 5), "|abc ");
}

// The first line has 23 characters and the window 10 columns. After End the view starts at
// character 16, the g, so the cursor stands in column 23 - 16 = 7, after the M.
TEST_F(EditorTest, LongLinesScrollSideways) {
    smallWindow();
    EditorCall call;
    call.text = "0123456789abcdefghijKLM\nxy";
    std::vector<std::string> rows;
    Pos atEnd;
    // Codes 0, 2 and 4 start the three keys.
    ScriptedKeys k(ext(kScanEnd) + ext(kScanDown) + kEsc);
    k.onRead([&](size_t i) {
        // Runs before the line for code 4, so at that code row 1 becomes rows[2] and row 2 becomes
        // rows[3].
        if (i % 2 == 0) rows.push_back(smallRow(1));
        if (i == 2) atEnd = screen().cursor();
        if (i == 4) rows.push_back(smallRow(2));
    });
    EditorResult r = editText(call);
    ASSERT_EQ(rows.size(), 4u);
    // The line goes on beyond the window: the marker says so.
    EXPECT_EQ(rows[0], "012345678$");
    // At the end of the long line its tail is in view, with the cursor after it.
    EXPECT_EQ(rows[1].substr(0, 8), "ghijKLM ");
    EXPECT_EQ(atEnd, (Pos{1, 7}));
    // On the short line the view comes back to its start.
    EXPECT_EQ(rows[2], "012345678$");
    EXPECT_EQ(rows[3], "xy        ");
    // The second line starts at 24. Down from column 23 stops at the end of "xy", 24 + 2 = 26.
    EXPECT_EQ(r.finalPosition, 26);
}

// A carriage return inside the text is a character like any other and does not end the line. Five
// bytes take five cells, and End puts the cursor in column 5.
TEST_F(EditorTest, ControlBytesAndHighBytesTakeOneCellEach) {
    smallWindow();
    EditorCall call;
    // The literal is split because c is a hex digit and would be read as part of the escape.
    call.text = "a\rb\xe9"
                "c";
    EditorResult r = run(call, ext(kScanEnd) + kEsc);
    EXPECT_EQ(screen().rowText(2, false).substr(1, 6), "a\rb\xe9"
                                                       "c ");
    EXPECT_EQ(screen().cursor(), (Pos{1, 5}));
    EXPECT_EQ(r.editedText, call.text);
}

// Offsets stay in bytes while moves, deletions and columns go by characters. In "% Größe" the ö is
// at bytes 4 and 5 and the ß at 6 and 7, so Backspace at 8 removes two bytes and ends at 6. A
// start at byte 1, inside the ä, moves back to 0.
TEST_F(EditorTest, AUtf8CharacterIsOneCellOneStepAndOneDeletion) {
    screen().setUtf8Text(true);
    struct Case {
        const char* name;
        std::string text;
        long start;
        std::string keys;
        std::string edited;
        long final;
    } cases[] = {
        {"Backspace", "% Größe", 8, "\b", "% Gröe", 6},
        {"Del", "% Größe", 4, ext(kScanDel), "% Grße", 4},
        {"Left and Right", "äöü", 0, ext(kScanRight) + ext(kScanRight) + ext(kScanLeft) + "x",
         "äxöü", 3},
        {"a typed character's bytes go in together", "ab", 1, "\xc3\xa9",
         "a\xc3\xa9"
         "b",
         3},
        {"overwrite replaces a whole character", "äb", 0, ext(kScanIns) + "x", "xb", 1},
        {"a start inside a character means its start", "äb", 1, "x", "xäb", 1},
        {"Up keeps the column in characters", "äää\nabcd", 9, ext(kScanUp) + "x", "ääxä\nabcd", 5},
        // Bytes that are not UTF-8 are characters of their own, kept as they are.
        {"invalid bytes",
         "a\xff\xc3"
         "b",
         0, ext(kScanRight) + ext(kScanRight) + ext(kScanDel),
         "a\xff"
         "b",
         2},
        {"a word of UTF-8 letters", "x größe y", 0, ext(kScanCtrlRight) + ext(kScanCtrlRight) + "Z",
         "x größe Zy", 11},
    };
    for (const Case& c : cases) {
        workWindow();
        EditorCall call;
        call.text = c.text;
        call.startPosition = c.start;
        EditorResult r = run(call, c.keys + kEsc);
        EXPECT_EQ(r.editedText, c.edited) << c.name;
        EXPECT_EQ(r.finalPosition, c.final) << c.name;
    }
    // The screen: a character a cell, its column counted in characters; an
    // invalid byte shows as its PC glyph.
    workWindow();
    EditorCall call;
    call.text = "% Größe\n\xff\xe9x";
    run(call, ext(kScanEnd) + kEsc);
    // The row comes back as UTF-8 and substr counts bytes: the nine cells from the frame to the
    // blank are 11 bytes.
    EXPECT_EQ(screen().rowText(3).substr(0, 11), "|% Größe ");
    EXPECT_NE(screen().rowText(2).find("Line 1  Col 8  Insert"), std::string::npos);
    EXPECT_EQ(screen().cell(4, 1), (Cell{0xFF, 0x1E}));
    EXPECT_EQ(screen().cell(4, 2), (Cell{0xE9, 0x1E}));
    // Column 0 is the frame, so column 5 holds the fifth character, although it starts at byte 4.
    EXPECT_EQ(screen().cell(3, 5).uc, U'ö');
    // A wide character takes two cells and two columns, one step of the
    // cursor; cut at the right edge it leaves a blank before the marker.
    smallWindow();
    call.text = "a中b\n12345678中x";
    std::vector<std::string> rows;
    ScriptedKeys k(ext(kScanEnd) + ext(kScanLeft) + ext(kScanLeft) + kEsc);
    // End, Left, Left and Esc start at codes 0, 2, 4 and 6. The columns run 0, then 4 after the b,
    // 3 before it and 1 before the wide character, which a single Left crosses.
    k.onRead([&](size_t i) {
        if (i % 2 == 0) rows.push_back(std::to_string(screen().cursor().col) + "|" + smallRow(1));
    });
    editText(call);
    // Done before the ASSERT, which would leave the test on failure and skip it.
    screen().setUtf8Text(false);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "0|a中b     ");
    EXPECT_EQ(rows[1], "4|a中b     ");
    EXPECT_EQ(rows[2], "3|a中b     ");
    EXPECT_EQ(rows[3], "1|a中b     ");
    // Eight digits fill columns 0 to 7. The wide character would need columns 8 and 9, but 9
    // belongs to the marker, so 8 stays blank.
    EXPECT_EQ(smallRow(2), "12345678 $");
}

// The start, 40001 + 29999 = 70000, is more than 16 bits hold, and Right leads to the text's end
// at 70001. The first line alone is longer than a signed 16-bit number can count, which tests the
// column too.
TEST_F(EditorTest, PositionsBeyondSixteenBitsDoNotWrap) {
    workWindow();
    EditorCall call;
    call.text = std::string(40000, 'x') + "\n" + std::string(30000, 'y');
    call.startPosition = 40001 + 29999;
    EditorResult r = run(call, ext(kScanRight) + kEsc);
    EXPECT_EQ(r.finalPosition, 70001);
    workWindow();
    r = run(call, ext(kScanCtrlHome) + ext(kScanEnd) + kEsc);
    EXPECT_EQ(r.finalPosition, 40000);
    EXPECT_NE(screen().rowText(2).find("Col 40001"), std::string::npos);
}

// What is typed after F2 stays out of the file, so leaving with Esc does not save. The line end
// added on saving goes into the file and not into the text being edited.
TEST_F(EditorTest, F2SavesKeepingTheBackupAndStaysInTheEditor) {
    fs::path file = dir_ / "prog.ver";
    std::ofstream(file) << "old";
    workWindow();
    EditorCall call;
    call.text = "old";
    call.secondTitle = file.string();
    std::string message;
    ScriptedKeys k("new " + ext(kScanF2) + "more" + kEsc);
    k.onRead([&](size_t i) {
        // "new " is codes 0 to 3 and F2 codes 4 and 5, so 6 is the moment right after the save.
        if (i == 6) message = screen().rowText(23);
    });
    EditorResult r = editText(call);
    // The saved text ends with a line end, as a program's last line needs.
    EXPECT_EQ(slurp(file), "new old\n");
    EXPECT_EQ(slurp(dir_ / "prog.BAK"), "old");
    EXPECT_NE(message.find("Saved "), std::string::npos) << message;
    EXPECT_EQ(r.editedText, "new moreold");
}

// In a view F2 must not even rewrite the same text, which the absent backup shows. Without a
// second title there is no name to save under, and the typed text is still returned.
TEST_F(EditorTest, F2DoesNothingWhenViewOnlyOrWithoutAFileName) {
    fs::path file = dir_ / "prog.ver";
    std::ofstream(file) << "old";
    workWindow();
    EditorCall call;
    call.text = "old";
    call.secondTitle = file.string();
    call.editMode = 0;
    run(call, ext(kScanF2) + kEsc);
    EXPECT_EQ(slurp(file), "old");
    EXPECT_FALSE(fs::exists(dir_ / "prog.BAK"));
    call.editMode = 1;
    call.secondTitle = "";
    workWindow();
    EditorResult r = run(call, "x" + ext(kScanF2) + kEsc);
    EXPECT_EQ(r.editedText, "xold");
    EXPECT_EQ(slurp(file), "old");
}

TEST_F(EditorTest, AFailedSaveKeepsTheTextAndSaysWhy) {
    workWindow();
    EditorCall call;
    call.text = "text";
    // The directory "missing" is not created, so the save fails whatever rights the tests run
    // with.
    call.secondTitle = (dir_ / "missing" / "prog.ver").string();
    std::string message;
    ScriptedKeys k("x" + ext(kScanF2) + kEsc);
    k.onRead([&](size_t i) {
        if (i == 3) message = screen().rowText(23);
    });
    EditorResult r = editText(call);
    EXPECT_EQ(r.editedText, "xtext");
    EXPECT_NE(message.find("Cannot write"), std::string::npos) << message;
    EXPECT_NE(message.find("No such file"), std::string::npos) << message;
    EXPECT_EQ(screen().beeps(), 1);
}

// The help opens in the same window in place of the text. Its Esc closes just the help; a second
// one is needed to leave the editor.
TEST_F(EditorTest, F1ShowsTheHelpFileReadOnlyAndReturns) {
    fs::path help = dir_ / "KORA.HLP";
    std::ofstream(help) << "HELP TEXT\nline 2";
    workWindow();
    EditorCall call;
    call.text = "program";
    call.helpFile = help.string();
    std::vector<std::string> rows;
    // F1, then in the help: a typed key (ignored) and Esc; then Esc.
    ScriptedKeys k(ext(kScanF1) + "z" + kEsc + kEsc);
    // The five readings are F1's two codes, the z and the two Esc, so rows[2] is the first one
    // with the help on the screen.
    k.onRead([&](size_t) { rows.push_back(screen().rowText(3).substr(1, 12)); });
    EditorResult r = editText(call);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "program     ");
    EXPECT_EQ(rows[2], "HELP TEXT   ");
    EXPECT_EQ(rows[3], "HELP TEXT   ");
    EXPECT_EQ(rows[4], "program     ");
    EXPECT_EQ(r.editedText, "program");
    EXPECT_EQ(slurp(help), "HELP TEXT\nline 2");
}

} // namespace
} // namespace kora
