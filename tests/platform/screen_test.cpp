#include "platform/screen.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

// Rows [top, top + n) of the screen, columns [left, left + width).
std::vector<std::string> picture(const Screen& s, int top, int left, int n, int width) {
    std::vector<std::string> rows;
    for (int r = top; r < top + n; ++r)
        rows.push_back(s.rowText(r).substr(size_t(left), size_t(width)));
    return rows;
}

using Rows = std::vector<std::string>;

TEST(Screen, FramedWindowHasTitleFrameColoursAndCursorTopLeft) {
    Screen s;
    s.createWindow(7, 0x1E, 0x4E, "Ab", 2, 3, 4, 10);
    EXPECT_EQ(s.currentWindow(), 7);
    EXPECT_EQ(picture(s, 2, 3, 4, 10),
              (Rows{"+---Ab---+", "|        |", "|        |", "+--------+"}));
    EXPECT_EQ(s.cell(2, 3).ch, kBoxTopLeft);
    EXPECT_EQ(s.attrText(2, 3, 2), "4E 4E");
    EXPECT_EQ(s.attrText(3, 3, 3), "4E 1E 1E");
    EXPECT_EQ(s.innerHeight(), 2);
    EXPECT_EQ(s.innerWidth(), 8);
    EXPECT_EQ(s.cursor(), (Pos{0, 0}));
    EXPECT_EQ(s.absoluteCursor(), (Pos{3, 4}));
    // Outside the window the screen is blank light grey on black.
    EXPECT_EQ(s.cell(0, 0), (Cell{' ', 0x07}));
}

TEST(Screen, UnframedWindowUsesItsWholeRectangle) {
    Screen s;
    s.createWindow(2, 0x1E, 0, "", 0, 0, 1, 80);
    EXPECT_EQ(s.innerHeight(), 1);
    EXPECT_EQ(s.innerWidth(), 80);
    s.writeText("Hi");
    EXPECT_EQ(s.rowText(0).substr(0, 3), "Hi ");
    EXPECT_EQ(s.attrText(0, 0, 1), "1E");
}

TEST(Screen, WriteTextWrapsAndScrollsOnlyWhenNeeded) {
    Screen s;
    s.createWindow(1, 0x07, 0x07, "", 0, 0, 4, 6); // inner 2 x 4
    s.writeText("abcdefgh");
    // A text that exactly fills the window leaves it unscrolled.
    EXPECT_EQ(picture(s, 1, 1, 2, 4), (Rows{"abcd", "efgh"}));
    s.writeText("\n");
    EXPECT_EQ(picture(s, 1, 1, 2, 4), (Rows{"efgh", "    "}));
    // The tab writes blanks to the right edge; "k" then wraps and scrolls.
    s.writeText("ij\rX\tk");
    EXPECT_EQ(picture(s, 1, 1, 2, 4), (Rows{"X   ", "k   "}));
    s.writeText("\n");
    EXPECT_EQ(picture(s, 1, 1, 2, 4), (Rows{"k   ", "    "}));
    s.newLine();
    EXPECT_EQ(s.cursor(), (Pos{1, 0}));
}

TEST(Screen, WriteFieldTruncatesPadsKeepsCursorAndAttributes) {
    Screen s;
    s.createWindow(1, 0x1E, 0, "", 0, 0, 2, 10);
    s.writeText("xxxxxxxxxx");
    s.setCursor(1, 2);
    s.paintField(0, 0, 10, 0x70);
    s.writeField(0, 1, 4, "abcdef");
    s.writeField(0, 6, 3, "z");
    EXPECT_EQ(s.rowText(0).substr(0, 10), "xabcdxz  x");
    EXPECT_EQ(s.attrText(0, 0, 3), "70 70 70");
    EXPECT_EQ(s.cursor(), (Pos{1, 2}));
    s.paintCell(0, 9, 0x24);
    EXPECT_EQ(s.attrText(0, 8, 2), "70 24");
    // A field running past the edge is cut there.
    s.writeField(1, 8, 5, "12345");
    EXPECT_EQ(s.rowText(1).substr(0, 11), "        12 ");
}

TEST(Screen, ScrollMovesContentsAndLosesWhatLeaves) {
    Screen s;
    s.createWindow(1, 0x07, 0, "", 0, 0, 3, 3);
    s.writeText("abcdefghi");
    s.scroll(1, 0);
    EXPECT_EQ(picture(s, 0, 0, 3, 3), (Rows{"def", "ghi", "   "}));
    s.scroll(-2, 0);
    EXPECT_EQ(picture(s, 0, 0, 3, 3), (Rows{"   ", "   ", "def"}));
    s.scroll(0, 1);
    EXPECT_EQ(picture(s, 0, 0, 3, 3), (Rows{"   ", "   ", "ef "}));
}

// The rows that leave a window with a scroll-back: scrolled off the top, or
// cleared down to the cursor's row; the oldest go past the limit.
TEST(Screen, AScrollBackKeepsTheLastRowsThatLeaveTheWindow) {
    Screen s;
    s.createWindow(1, 0x07, 0, "", 0, 0, 2, 3);
    auto kept = [&] {
        Rows rows;
        for (size_t i = 0; i < s.scrollBackSize(); ++i) {
            std::string row;
            for (const Cell& c : s.scrollBackRow(i))
                row += char(c.ch);
            rows.push_back(row);
        }
        return rows;
    };
    s.writeText("a\nb\n");
    EXPECT_EQ(kept(), Rows{}); // none kept until asked
    s.keepScrollBack(1, 3);
    s.setTextAttr(0x31);
    s.writeText("c\nd\ne\nf");
    EXPECT_EQ(kept(), (Rows{"b  ", "c  ", "d  "}));
    EXPECT_EQ(s.scrollBackRow(2)[0].attr, 0x31);
    // Clearing keeps the rows written, the cursor's too when it is not at its start.
    s.clearWindow();
    EXPECT_EQ(kept(), (Rows{"d  ", "e  ", "f  "}));
    s.writeText("g\n");
    s.clearWindow();
    EXPECT_EQ(kept(), (Rows{"e  ", "f  ", "g  "}));
    s.keepScrollBack(1, 0);
    EXPECT_EQ(s.scrollBackSize(), 0u);
}

TEST(Screen, SelectBringsContentsBackAndRemoveUncovers) {
    Screen s;
    s.createWindow(4, 0x30, 0x0F, "", 1, 5, 3, 10);
    s.writeText("output");
    s.createWindow(3, 0x1E, 0x1E, "", 1, 0, 3, 12);
    s.writeText("work");
    EXPECT_EQ(s.rowText(2).substr(0, 16), "|work      |  | ");
    EXPECT_TRUE(s.selectWindow(4));
    EXPECT_EQ(s.currentWindow(), 4);
    EXPECT_EQ(s.rowText(2).substr(0, 16), "|work|output  | ");
    EXPECT_EQ(s.attrText(2, 5, 2), "0F 30");
    EXPECT_FALSE(s.selectWindow(9));

    // A pull-down over both; removing it restores them and the previous current.
    s.setCursor(0, 3);
    s.createWindow(10, 0x07, 0x07, "M", 0, 2, 4, 5);
    EXPECT_EQ(s.currentWindow(), 10);
    s.removeWindow();
    EXPECT_EQ(s.currentWindow(), 4);
    EXPECT_EQ(s.cursor(), (Pos{0, 3}));
    EXPECT_EQ(s.rowText(2).substr(0, 16), "|work|output  | ");
    EXPECT_EQ(s.rowText(0).substr(0, 8), "        ");

    // Removing a window by number leaves the current one current.
    s.removeWindow(3);
    EXPECT_EQ(s.currentWindow(), 4);
    EXPECT_EQ(s.rowText(2).substr(0, 5), "     ");
    s.removeWindow();
    EXPECT_EQ(s.currentWindow(), 0);
    EXPECT_EQ(s.text(), std::string(25, '\n'));
}

TEST(Screen, CreatingAnExistingNumberReplacesTheWindow) {
    Screen s;
    s.createWindow(5, 0x4E, 0x20, "Error", 10, 20, 3, 9);
    s.createWindow(5, 0x4E, 0x20, "Error", 10, 20, 3, 12);
    s.removeWindow();
    EXPECT_FALSE(s.hasWindow(5));
    EXPECT_EQ(s.rowText(10), std::string(80, ' '));
}

TEST(Screen, BeepIsCountedAndReachesTheHandler) {
    Screen s;
    int heard = 0;
    s.setBeepHandler([&] { ++heard; });
    s.beep();
    EXPECT_EQ(s.beeps(), 1);
    EXPECT_EQ(heard, 1);
}

TEST(Screen, WindowSinkWritesToTheProcessScreen) {
    screen().reset();
    screen().createWindow(4, 0x30, 0, "", 0, 0, 2, 20);
    WindowSink sink;
    sink.write("proved\nok");
    EXPECT_EQ(screen().rowText(0).substr(0, 7), "proved ");
    EXPECT_EQ(screen().rowText(1).substr(0, 3), "ok ");
    screen().reset();
}

} // namespace
} // namespace kora
