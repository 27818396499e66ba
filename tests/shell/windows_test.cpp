// The window toolkit driven through the screen buffer with scripted keys.

#include "shell/windows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "keys.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "terms/globals.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

const std::string kEsc = "\x1b";
const std::string kEnter = "\r";
const std::string kLeft = ext(kScanLeft);
const std::string kRight = ext(kScanRight);
const std::string kUp = ext(kScanUp);
const std::string kDown = ext(kScanDown);

// The screen is one object shared by the whole test program, so it is reset both before and after
// a test: windows left by an earlier test would change what is on top and which window is current.
// Tests script keys first, run the toolkit, then read characters and attributes back from the
// screen. What is visible only while a window waits has to be captured in an onRead hook.
class WindowsTest : public ::testing::Test {
  protected:
    void SetUp() override { screen().reset(); }
    void TearDown() override {
        screen().reset();
        // The handler outlives the test that sets it, and one test installs a lambda that refers
        // to its own local variables. Clearing it here also covers a test that ends early.
        setViewWorkfileHandler(nullptr);
    }
    // Windows 4, 3 and 2 as setupScreen leaves them.
    void permanentWindows() {
        // The single key dismisses the title window, where setupScreen waits. The script ends with
        // this function, so a test can install its own afterwards.
        ScriptedKeys k(" ");
        setupScreen();
    }
};

TEST(ReadKey, DecodesEveryCode) {
    // The table includes both edges of the function key range: 58 and 70 are plain "other", while
    // 59 is F1 and 69 is F11. Line feed is an ordinary character, unlike carriage return, and 0xE9
    // must arrive as 233 rather than as the negative number a signed char would give.
    struct Case {
        std::string codes;
        Key key;
    } cases[] = {
        {ext(15), {KeyKind::btab}},     {ext(71), {KeyKind::home}},
        {ext(72), {KeyKind::up}},       {ext(75), {KeyKind::left}},
        {ext(77), {KeyKind::right}},    {ext(79), {KeyKind::end}},
        {ext(80), {KeyKind::down}},     {ext(82), {KeyKind::ins}},
        {ext(83), {KeyKind::del}},      {ext(59), {KeyKind::fkey, 1}},
        {ext(68), {KeyKind::fkey, 10}}, {ext(69), {KeyKind::fkey, 11}},
        {ext(58), {KeyKind::other}},    {ext(70), {KeyKind::other}},
        {ext(74), {KeyKind::other}},    {ext(0), {KeyKind::other}},
        {"\x03", {KeyKind::break_}},    {"\b", {KeyKind::bdel}},
        {"\t", {KeyKind::tab}},         {"\r", {KeyKind::cr}},
        {"\x1b", {KeyKind::esc}},       {"a", {KeyKind::char_, 'a'}},
        {"\n", {KeyKind::char_, 10}},   {"\xe9", {KeyKind::char_, 0xE9}},
    };
    for (auto& c : cases) {
        ScriptedKeys k(c.codes);
        EXPECT_EQ(readKey(), c.key) << int(static_cast<unsigned char>(c.codes.back()));
        // Nothing may be left over: a code that stayed behind would be taken for the start of the
        // next key.
        EXPECT_EQ(k.remaining(), 0u);
    }
    // F1 to F10 are the codes 59 to 68.
    for (int n = 1; n <= 10; ++n) {
        ScriptedKeys k(ext(static_cast<unsigned char>(58 + n)));
        EXPECT_EQ(readKey(), (Key{KeyKind::fkey, n}));
    }
    // The scroll keys without a kind of their own carry their scan code.
    for (int scan : {kScanPgUp, kScanPgDn, kScanCtrlHome, kScanCtrlEnd}) {
        ScriptedKeys k(ext(static_cast<unsigned char>(scan)));
        EXPECT_EQ(readKey(), (Key{KeyKind::other, scan}));
    }
}

TEST_F(WindowsTest, SetupScreenShowsTheTitleWindowThenThePermanentWindows) {
    std::string title;
    ScriptedKeys k("x");
    // The title window exists only until the key is read, so its picture is taken at the moment of
    // the read. After setupScreen returns it is gone.
    k.onRead([&](size_t) { title = screen().text(); });
    setupScreen();
    // The title window, as it waits for the key.
    std::istringstream rows(title);
    std::vector<std::string> lines;
    for (std::string l; std::getline(rows, l);)
        lines.push_back(l);
    // An ASSERT, because the checks below index into the lines and must not run on a shorter list.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[5], "                    +------------ K O R A ------------+");
    EXPECT_EQ(lines[8], "                    |            Tarnby               |");
    EXPECT_EQ(lines[9], "                    |        Program Verifier         |");
    EXPECT_EQ(lines[10], "                    |           (Ver. 1.2)            |");
    EXPECT_EQ(lines[16], "                    +---------------------------------+");
    EXPECT_EQ(lines[4], "");

    Screen& s = screen();
    EXPECT_FALSE(s.hasWindow(kTitleWindow));
    EXPECT_EQ(s.currentWindow(), kMenuBarWindow);
    // The full 80 columns are usable because the menu bar has no frame. The framed windows below
    // lose two: the output window spans columns 25 to 79, which is 55, and has 53 inside.
    EXPECT_EQ(s.innerWidth(), 80);
    EXPECT_EQ(s.rowText(1), "+---------------------------Tarnby Program Verifier"
                            "----------------------------+");
    EXPECT_EQ(s.attrText(1, 0, 1), "1E");
    EXPECT_EQ(s.rowText(24).substr(0, 2), "+-");
    // The work window lies above the output window; selecting 4 shows it.
    s.selectWindow(kOutputWindow);
    EXPECT_EQ(s.innerWidth(), 53);
    EXPECT_EQ(s.rowText(1).substr(25), "+------------------K O R A  Output -------------------+");
    EXPECT_EQ(s.attrText(1, 25, 1), "0F");
    EXPECT_EQ(s.attrText(2, 26, 1), "30");
    s.selectWindow(kWorkWindow);
    EXPECT_EQ(s.innerWidth(), 78);
    EXPECT_EQ(s.innerHeight(), 22);
}

TEST_F(WindowsTest, DrawMenuBarPaintsTheItemsAndSelectsFiles) {
    permanentWindows();
    Screen& s = screen();
    s.clearWindow();
    drawMenuBar();
    EXPECT_EQ(s.rowText(0), "     Help        Files       Edit        Syntax F8   Prove  F9   "
                            "Options        ");
    // Items start 12 columns apart from column 5, so "Files", index 1, is at 5 + 12 = 17. Drawing
    // the bar preselects it.
    EXPECT_EQ(s.cursor(), (Pos{0, 17}));
    EXPECT_EQ(s.attrText(0, 0, 6), "07 07 07 07 07 70");
    // The highlight covers seven columns, 17 to 23, although "Files" has five letters. One column
    // on each side is read as well to show that it stops there.
    EXPECT_EQ(s.attrText(0, 16, 9), "07 78 78 78 78 78 78 78 07");
    // The first letter of an item that is not selected has its own attribute. Column 17 is left
    // out because the highlight covers it.
    for (int col : {5, 29, 41, 53, 65})
        EXPECT_EQ(s.attrText(0, col, 2), "70 07") << col;
    EXPECT_EQ(s.attrText(0, 79, 1), "07");
}

TEST_F(WindowsTest, HmenuMovesWithWrapAroundAndIgnoresOtherKeys) {
    // Each case starts on "Files", index 1, since the bar is redrawn before it. Two lefts
    // therefore go 1, 0, 5, and four rights end on 5. A letter, F8, F9 or a click chooses without
    // Enter, so those scripts end there. Column 61 lies on the "F9" beside "Prove", and column 3
    // is left of "Help", where a click does nothing.
    struct Case {
        std::string keys;
        int index;
    } cases[] = {
        {kEnter, 1},
        {kLeft + kEnter, 0},
        {kLeft + kLeft + kEnter, 5}, // left on "Help" wraps to "Options"
        {kRight + kRight + kRight + kRight + kEnter, 5},
        {kRight + kRight + kRight + kRight + kRight + kEnter, 0}, // right on "Options" wraps
        {kRight + kLeft + kEnter, 1},
        // A first letter, either case, chooses; other characters do nothing.
        {"xe", 2},
        {"H", 0},
        {"?s", 3},
        {"P", 4},
        {"o", 5},
        {kUp + "\x1b" + "F", 1},
        {ext(kScanF1 + 7), 3}, // F8: Syntax
        {ext(kScanF1 + 8), 4}, // F9: Prove
        // A left click on an item or its key; not the right button, not a release.
        {mouseKey({MouseEvent::Action::press, 2, 0, 30}) +
             mouseKey({MouseEvent::Action::release, 0, 0, 31}) +
             mouseKey({MouseEvent::Action::press, 0, 0, 31}),
         2},
        {mouseKey({MouseEvent::Action::press, 0, 0, 61}), 4},
        {mouseKey({MouseEvent::Action::press, 0, 0, 3}) + kEnter, 1},
    };
    permanentWindows();
    for (auto& c : cases) {
        screen().clearWindow();
        drawMenuBar();
        ScriptedKeys k(c.keys);
        EXPECT_EQ(hmenu(), c.index) << c.index;
        EXPECT_EQ(screen().cursor(), (Pos{0, 5 + 12 * c.index})) << c.index;
        // An empty script shows that the ignored keys were really read and passed over, and that
        // hmenu did not return before the last key.
        EXPECT_EQ(k.remaining(), 0u);
    }
    // After the last case: one item highlighted, the old one painted back.
    Screen& s = screen();
    screen().clearWindow();
    drawMenuBar();
    ScriptedKeys k(kRight + kRight + kEnter);
    EXPECT_EQ(hmenu(), 3);
    EXPECT_EQ(s.attrText(0, 17, 7), "70 07 07 07 07 07 07");
    EXPECT_EQ(s.attrText(0, 29, 7), "70 07 07 07 07 07 07");
    EXPECT_EQ(s.attrText(0, 41, 7), "78 78 78 78 78 78 78");
}

TEST_F(WindowsTest, MenuShowsThePullDownAndReturnsTheChoice) {
    permanentWindows();
    Screen& s = screen();
    // menu has to put this cursor position back when it closes; it is checked at the end.
    s.setCursor(0, 17);
    std::vector<std::string> pic;
    std::string highlight;
    ScriptedKeys k(kDown + kEnter);
    k.onRead([&](size_t i) {
        // The hook runs at each read. Taking the picture at the first one alone shows the start
        // item "Load" highlighted, before the down key moves to "New", and keeps the rows from
        // being added again.
        if (i != 0) return;
        for (int r = 1; r <= 8; ++r)
            pic.push_back(s.rowText(r).substr(17, 12));
        highlight = s.attrText(2, 18, 10);
    });
    // The longest item, "Directory", has 9 letters, so the frame takes 11 columns, 17 to 27. The
    // twelfth column of the picture is background: the T in the top row is the first letter of
    // "Tarnby" in the work window's title.
    int got = menu(1, 17, "Files", {"Load", "New", "SaveAs..", "Directory", "OS-Shell", "Quit"}, 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(pic, (std::vector<std::string>{"+--Files--+T", "|Load     | ", "|New      | ",
                                             "|SaveAs.. | ", "|Directory| ", "|OS-Shell | ",
                                             "|Quit     | ", "+---------+ "}));
    EXPECT_EQ(highlight, "78 78 78 78 78 78 78 78 78 07");
    // The pull-down is gone and the menu bar is current again with its cursor.
    EXPECT_FALSE(s.hasWindow(kMenuWindow));
    EXPECT_EQ(s.currentWindow(), kMenuBarWindow);
    EXPECT_EQ(s.cursor(), (Pos{0, 17}));
    // The work window's blank interior is visible again where "Load" stood.
    EXPECT_EQ(s.rowText(2).substr(17, 12), std::string(12, ' '));
}

TEST_F(WindowsTest, MenuWrapsAndLeavesWithMinusOne) {
    const std::vector<std::string> items = {"axioms - Off", "log-file - Off", "trace - Off"};
    // A result of -1 does not tell why the menu closed, so each case also gives the exit. The
    // frame's top is on row 1 and items start on row 2: a click on row 3 chooses item 1, one on
    // row 1 hits the frame, and one at row 12, column 10 is outside and closes the menu.
    struct Case {
        std::string keys;
        int start, result;
        MenuExit exit = MenuExit::chosen;
    } cases[] = {
        {kEnter, 0, 0},
        {kUp + kEnter, 0, 2},   // up on the first goes to the last
        {kDown + kEnter, 2, 0}, // down on the last goes to the first
        {kDown + kDown + kEnter, 0, 2},
        {kEnter, 1, 1},
        {"x\t" + ext(kScanHome) + kEnter, 1, 1},
        {kEsc, 0, -1, MenuExit::cancelled},
        {kDown + kLeft, 0, -1, MenuExit::left},
        {kRight, 2, -1, MenuExit::right},
        // First letters, either case.
        {"T", 0, 2},
        {"l", 0, 1},
        // A click on an item, on the frame (nothing), beside the pull-down.
        {mouseKey({MouseEvent::Action::press, 0, 3, 65}), 0, 1},
        {mouseKey({MouseEvent::Action::press, 0, 1, 70}) + kEnter, 0, 0},
        {mouseKey({MouseEvent::Action::press, 0, 12, 10}), 1, -1, MenuExit::click},
    };
    for (auto& c : cases) {
        screen().reset();
        // The menu bar window is made directly, which avoids the title window and its key. It must
        // exist, because menu is expected to make it current again.
        screen().createWindow(kMenuBarWindow, 0x1E, 0, "", 0, 0, 1, 80);
        ScriptedKeys k(c.keys);
        EXPECT_EQ(menu(1, 62, "Toggle", items, c.start), c.result) << c.start << c.result;
        EXPECT_EQ(lastMenuExit(), c.exit) << c.start << c.result;
        EXPECT_EQ(screen().currentWindow(), kMenuBarWindow);
    }
    // Of several items with one letter, the letter moves to the next of them.
    screen().reset();
    ScriptedKeys twice("ss" + kEnter);
    // A letter that fits one item chooses it at once, but a shared letter just moves the
    // highlight. From "Load" the first s goes to "SaveAs..", the second to "Shell", and Enter is
    // needed to choose it.
    EXPECT_EQ(menu(1, 10, "Files", {"Load", "SaveAs..", "Shell", "Quit"}, 0), 2);
    // The pull-down's size: items + 2 rows, longest item + 2 columns.
    screen().reset();
    std::string frame;
    ScriptedKeys k(kEsc);
    // Row 5 is the bottom of the frame: the top on row 1, three items on rows 2 to 4. "log-file -
    // Off" has 14 letters, so the frame is 16 wide, columns 62 to 77, and the cut shows two blanks
    // on either side.
    k.onRead([&](size_t) { frame = screen().rowText(5).substr(60, 20); });
    menu(1, 62, "Toggle", items, 0);
    EXPECT_EQ(frame, "  +--------------+  ");
}

TEST_F(WindowsTest, HeaderLineIsReverseVideoAndMovesTheCursorDown) {
    permanentWindows();
    Screen& s = screen();
    s.selectWindow(kOutputWindow);
    s.clearWindow();
    headerLine("Trying to prove : work.ver", 48);
    // The window's inside begins at screen row 2, column 26. The 26 letters of the text are padded
    // to 48 columns, up to column 73; the 49th column read here lies just past the header.
    EXPECT_EQ(s.rowText(2).substr(26, 49), "Trying to prove : work.ver" + std::string(23, ' '));
    EXPECT_EQ(s.attrText(2, 26, 1), "70");
    EXPECT_EQ(s.attrText(2, 73, 2), "70 30");
    // Cursor positions count from the window's own inside corner, so this is the line below the
    // header.
    EXPECT_EQ(s.cursor(), (Pos{1, 0}));
}

TEST_F(WindowsTest, ShowErrorFramesTheMessageBeepsAndWaitsForAKey) {
    permanentWindows();
    Screen& s = screen();
    std::vector<std::string> rows;
    std::string attrs;
    ScriptedKeys k("x");
    k.onRead([&](size_t) {
        for (int r = 10; r <= 12; ++r)
            rows.push_back(s.rowText(r).substr(20, 38));
        attrs = s.attrText(11, 20, 3);
    });
    // The message has 33 letters and the window is 35 wide inside, which leaves two blanks after
    // the text.
    showError("KORA.HLP not in current directory");
    EXPECT_EQ(rows, (std::vector<std::string>{"+---------------Error---------------+ ",
                                              "|KORA.HLP not in current directory  | ",
                                              "+-----------------------------------+ "}));
    EXPECT_EQ(attrs, "20 4E 4E");
    EXPECT_EQ(s.beeps(), 1);
    EXPECT_FALSE(s.hasWindow(kErrorWindow));
    EXPECT_EQ(s.currentWindow(), kMenuBarWindow);
    EXPECT_EQ(k.remaining(), 0u);
}

TEST_F(WindowsTest, ALongNoteIsWrappedWithinTheScreen) {
    permanentWindows();
    Screen& s = screen();
    std::vector<std::string> rows;
    ScriptedKeys k("x");
    k.onRead([&](size_t) {
        for (int r = 0; r < 25; ++r)
            rows.push_back(s.rowText(r));
    });
    // With 28 letters and twelve times 26 more, the message has 340, so it needs at least five
    // lines of 74.
    std::string message = "Not solved yet. Hint 1 of 3:";
    for (int i = 0; i < 12; ++i)
        message += " the postcondition names x";
    showNote(message);
    std::string shown;
    for (const std::string& row : rows) {
        // In a row of the note, column 0 is the work window's frame and column 2 the note's left
        // side. The text is in columns 3 to 76 and the right side in column 77. Rows without a bar
        // in column 2 are skipped; if no row matched, the comparison with the message below would
        // fail.
        size_t open = row.find("|", 1);
        if (row.rfind("|", 0) != 0 || open == std::string::npos || row.size() < 80) continue;
        if (row.substr(2, 1) != "|") continue;
        shown += row.substr(3, 74);
        EXPECT_EQ(row.substr(77, 1), "|") << row; // the frame's right side is on the screen
    }
    // Every word is shown, in order, with no line cut inside a word.
    std::string words;
    // Padding at the end of a line is reduced to a single blank, so the wrapped lines join up into
    // the original message.
    for (char c : shown)
        if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
    while (!words.empty() && words.back() == ' ')
        words.pop_back();
    EXPECT_EQ(words, message);
    EXPECT_FALSE(s.hasWindow(kErrorWindow));
}

// Points the global list of workfiles at a file in a temporary directory and puts the old list
// back afterwards. The file itself is not created here; each test writes its own content.
class WorkfileTest : public WindowsTest {
  protected:
    void SetUp() override {
        WindowsTest::SetUp();
        // The process id keeps test programs that run at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("kora-windows-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        saved_ = records().workfiles;
        records().workfiles = {(dir_ / "w.ver").string()};
    }
    void TearDown() override {
        records().workfiles = saved_;
        fs::remove_all(dir_);
        WindowsTest::TearDown();
    }
    fs::path dir_;
    std::vector<std::string> saved_;
};

TEST_F(WorkfileTest, ShowWorkfileWritesHeaderAndTextAndReturnsToTheMenuBar) {
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    // Binary mode keeps the mix of line ends as written, with and without a carriage return. The
    // stream is a temporary, so the file is closed before showWorkfile reads it.
    std::ofstream(dir_ / "w.ver", std::ios::binary) << "{x>0}\n\tx := 1;\n" + text;
    permanentWindows();
    showWorkfile();
    Screen& s = screen();
    EXPECT_EQ(s.currentWindow(), kMenuBarWindow);
    std::string name = (dir_ / "w.ver").string();
    EXPECT_EQ(s.rowText(2).substr(1, 20 + name.size()), " Current Workfile : " + name);
    EXPECT_EQ(s.attrText(2, 1, 1), "70");
    // The header fills the inside up to column 78; column 79 is the frame and keeps its own
    // colour.
    EXPECT_EQ(s.attrText(2, 78, 2), "70 1E");
    EXPECT_EQ(s.rowText(3).substr(0, 7), "|{x>0} ");
    EXPECT_EQ(s.rowText(4).substr(0, 16), "|        x := 1;");
    // The text fills the window below the header and no further: no scrolling.
    EXPECT_EQ(s.rowText(5).substr(0, 8), "|line 1 ");
    EXPECT_EQ(s.rowText(23).substr(0, 9), "|line 19 ");
    EXPECT_EQ(s.rowText(24).substr(0, 2), "+-");
}

TEST_F(WorkfileTest, AwaitOutputKeyHandlesEndEscArrowsAndOtherKeys) {
    std::ofstream(dir_ / "w.ver") << "prog";
    permanentWindows();
    Screen& s = screen();
    s.selectWindow(kOutputWindow);
    s.clearWindow();
    s.writeText("one\ntwo\nthree");
    int views = 0;
    // Esc calls this handler with the work window current. Afterwards awaitOutputKey selects the
    // output window again and goes on waiting.
    setViewWorkfileHandler([&] {
        ++views;
        EXPECT_EQ(screen().currentWindow(), kWorkWindow);
    });
    {
        ScriptedKeys k(ext(kScanEnd));
        // End is the one key here that gives false; the other keys that finish the wait give true.
        EXPECT_FALSE(awaitOutputKey());
    }
    {
        // The arrows and the wheel read back what left the window; the first
        // other key brings the window back as it was. A release is no key.
        s.keepScrollBack(kOutputWindow, 10);
        // The window has 22 rows inside. "three" is on its third, so 21 line feeds push two lines
        // out: "one" and "two" go to the scroll-back, "three" becomes the top row and "last" the
        // bottom one.
        s.writeText(std::string(21, '\n') + "last");
        std::string shown;
        ScriptedKeys k(kUp + mouseKey({MouseEvent::Action::wheelUp, 0, 5, 30}) +
                       mouseKey({MouseEvent::Action::release, 0, 5, 30}) +
                       mouseKey({MouseEvent::Action::wheelDown, 0, 5, 30}) + "x");
        k.onRead([&](std::size_t i) {
            // The index counts single codes, not keys. The arrow, the wheel up and the release
            // take 14 codes together, so 14 is the first code of the wheel down. A change to the
            // script before that point moves this number.
            if (i == 14) shown = s.rowText(2).substr(26, 6); // before the wheel down
        });
        EXPECT_TRUE(awaitOutputKey());
        EXPECT_EQ(shown, "one   ");
        EXPECT_EQ(s.rowText(2).substr(26, 6), "three ");
        EXPECT_EQ(s.rowText(23).substr(26, 6), "last  ");
        s.keepScrollBack(kOutputWindow, 0);
    }
    {
        ScriptedKeys k(kEsc + kEsc + kEnter);
        EXPECT_TRUE(awaitOutputKey());
        // Each Esc showed the workfile once and kept waiting; Enter then ended the wait.
        EXPECT_EQ(views, 2);
        EXPECT_EQ(s.currentWindow(), kOutputWindow);
    }
    // Each of these ends the wait by itself, including a mouse press, whereas the release above
    // was passed over.
    for (std::string key : {std::string("\t"), std::string("\x03"), ext(kScanF1), ext(kScanIns),
                            mouseKey({MouseEvent::Action::press, 0, 5, 30})}) {
        ScriptedKeys k(key);
        EXPECT_TRUE(awaitOutputKey());
    }
    // Without a handler Esc only waits again.
    setViewWorkfileHandler(nullptr);
    ScriptedKeys k(kEsc + "y");
    EXPECT_TRUE(awaitOutputKey());
}

} // namespace
} // namespace kora
