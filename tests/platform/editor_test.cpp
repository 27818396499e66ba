#include "platform/editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "terms/textfile.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

const std::string kEsc = "\x1b";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen().reset();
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

    EditorResult run(EditorCall call, const std::string& keys) {
        ScriptedKeys k(keys);
        EditorResult r = editText(call);
        EXPECT_EQ(k.remaining(), 0u);
        return r;
    }
    fs::path dir_;
};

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

TEST_F(EditorTest, KeysEditTheText) {
    struct Case {
        const char* name;
        std::string text;
        long start;
        std::string keys;
        std::string edited;
        long final;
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
    };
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

TEST_F(EditorTest, PageKeysMoveByAScreenful) {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "line" + std::to_string(i) + "\n";
    smallWindow(); // 3 text rows: a page is 2 lines
    EditorCall call;
    call.text = text;
    EditorResult r = run(call, ext(kScanPgDn) + ext(kScanPgDn) + kEsc);
    EXPECT_EQ(r.finalPosition, long(text.find("line4")));
    EXPECT_EQ(smallRow(1), "line4     ");
    smallWindow();
    call.startPosition = long(text.find("line9"));
    r = run(call, ext(kScanPgUp) + kEsc);
    EXPECT_EQ(r.finalPosition, long(text.find("line7")));
}

TEST_F(EditorTest, ViewOnlyMovesButNeverChanges) {
    workWindow();
    EditorCall call;
    call.text = "ab\ncd";
    call.editMode = 0;
    EditorResult r = run(call, "XY\b\t" + ext(kScanDel) + ext(kScanDown) + "\r" + kEsc);
    EXPECT_EQ(r.editedText, "ab\ncd");
    EXPECT_EQ(r.finalPosition, 3);
    EXPECT_NE(screen().rowText(2).find("Line 2  Col 1  View"), std::string::npos);
}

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
    EXPECT_EQ(r.editedText, "a{x > 0}\n\tx := 1");
}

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

TEST_F(EditorTest, LongLinesScrollSideways) {
    smallWindow();
    EditorCall call;
    call.text = "0123456789abcdefghijKLM\nxy";
    std::vector<std::string> rows;
    Pos atEnd;
    // Codes 0, 2 and 4 start the three keys.
    ScriptedKeys k(ext(kScanEnd) + ext(kScanDown) + kEsc);
    k.onRead([&](size_t i) {
        if (i % 2 == 0) rows.push_back(smallRow(1));
        if (i == 2) atEnd = screen().cursor();
        if (i == 4) rows.push_back(smallRow(2));
    });
    EditorResult r = editText(call);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "0123456789");
    // At the end of the long line its tail is in view, with the cursor after it.
    EXPECT_EQ(rows[1].substr(0, 8), "ghijKLM ");
    EXPECT_EQ(atEnd, (Pos{1, 7}));
    // On the short line the view comes back to its start.
    EXPECT_EQ(rows[2], "0123456789");
    EXPECT_EQ(rows[3], "xy        ");
    EXPECT_EQ(r.finalPosition, 26);
}

TEST_F(EditorTest, ControlBytesAndHighBytesTakeOneCellEach) {
    smallWindow();
    EditorCall call;
    call.text = "a\rb\xe9"
                "c";
    EditorResult r = run(call, ext(kScanEnd) + kEsc);
    EXPECT_EQ(screen().rowText(2, false).substr(1, 6), "a\rb\xe9"
                                                       "c ");
    EXPECT_EQ(screen().cursor(), (Pos{1, 5}));
    EXPECT_EQ(r.editedText, call.text);
}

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
        if (i == 6) message = screen().rowText(23);
    });
    EditorResult r = editText(call);
    EXPECT_EQ(slurp(file), "new old");
    EXPECT_EQ(slurp(dir_ / "prog.BAK"), "old");
    EXPECT_NE(message.find("Saved "), std::string::npos) << message;
    EXPECT_EQ(r.editedText, "new moreold");
}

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
