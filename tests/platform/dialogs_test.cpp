// The directory pick list and the one-line entry, driven by scripted keys.

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "keys.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

// Gives the tests a scratch directory of numbered program files and the window the list is drawn
// in; row() reads that window back from the screen.
class DialogsTest : public ScratchDirTest {
  protected:
    DialogsTest() : ScratchDirTest("kora-dialogs") {}
    // The numbers start at 10 so that the names all have two digits and sort in number order,
    // which holds up to n = 90.
    void files(int n) {
        for (int i = 0; i < n; ++i)
            std::ofstream(dir_ / std::string("p").append(std::to_string(10 + i)).append(".ver"));
    }
    // Window 11 as the file commands make it: inner 8 x 33 at row 3, column 18.
    void dirWindow() { screen().createWindow(11, 0x1E, 0x1E, "DIR", 2, 17, 10, 35); }
    // The frame takes one cell on each side: a 10 x 35 window at row 2, column 17 leaves 33
    // columns from row 3, column 18.
    std::string row(int r) { return screen().rowText(3 + r).substr(18, 33); }
};

TEST_F(DialogsTest, PickListShowsSortedNamesAndEnterPicks) {
    files(3);
    // Does not match the pattern, so the fourth row must stay blank.
    std::ofstream(dir_ / "notes.txt");
    dirWindow();
    std::vector<std::string> before;
    ScriptedKeys k(ext(kScanDown) + "\r");
    k.onRead([&](size_t i) {
        // Read 0 comes when the list is drawn and no key has been handled yet.
        if (i == 0) before = {row(0), row(1), row(2), row(3)};
    });
    auto name = directoryPickList(dir_.string(), "*.ver", 1, 1, 1);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, (dir_ / "p11.ver").string());
    EXPECT_EQ(before[0].substr(0, 9), " p10.ver ");
    EXPECT_EQ(before[1].substr(0, 9), " p11.ver ");
    EXPECT_EQ(before[2].substr(0, 9), " p12.ver ");
    EXPECT_EQ(before[3], std::string(33, ' '));
    // The chosen row is highlighted, and only that row.
    EXPECT_EQ(screen().attrText(4, 18, 2), "70 70");
    EXPECT_EQ(screen().attrText(3, 18, 1), "1E");
}

TEST_F(DialogsTest, PickListMovesByPagesAndScrolls) {
    files(20); // p10 .. p29, 8 rows in view
    // PgDn moves by the 8 rows in view, from p10 to p18. Three of them would pass the end and stop
    // at p29; from the end, PgUp and Up go back 9 names to p20.
    struct Case {
        std::string keys;
        const char* picked;
    } cases[] = {
        {"\r", "p10.ver"},
        {ext(kScanUp) + "\r", "p10.ver"},
        {ext(kScanPgDn) + "\r", "p18.ver"},
        {ext(kScanPgDn) + ext(kScanPgDn) + ext(kScanPgDn) + "\r", "p29.ver"},
        {ext(kScanEnd) + ext(kScanPgUp) + ext(kScanUp) + "\r", "p20.ver"},
        {ext(kScanEnd) + ext(kScanHome) + ext(kScanDown) + "x\r", "p11.ver"},
    };
    for (auto& c : cases) {
        dirWindow();
        ScriptedKeys k(c.keys);
        auto name = directoryPickList(dir_.string(), "*.ver");
        ASSERT_TRUE(name);
        EXPECT_EQ(fs::path(*name).filename(), c.picked);
    }
    // Back at the top after Home; at the end of the list the view shows its end.
    EXPECT_EQ(row(0).substr(0, 8), " p10.ver");
    dirWindow();
    ScriptedKeys k(ext(kScanEnd) + "\r");
    directoryPickList(dir_.string(), "*.ver");
    EXPECT_EQ(row(7).substr(0, 8), " p29.ver");
    // With 20 names and 8 rows the last view starts at the thirteenth name, p22.
    EXPECT_EQ(row(0).substr(0, 8), " p22.ver");
}

TEST_F(DialogsTest, PickListEscCancelsAndAnEmptyListSaysSo) {
    files(2);
    dirWindow();
    {
        // The inner block ends this script before the next one is set up.
        ScriptedKeys k(ext(kScanDown) + "\x1b");
        EXPECT_FALSE(directoryPickList(dir_.string(), "*.ver"));
    }
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    dirWindow();
    std::string line;
    ScriptedKeys k("q");
    k.onRead([&](size_t) { line = row(0); });
    EXPECT_FALSE(directoryPickList(dir_.string(), "*.ver"));
    EXPECT_EQ(line.substr(0, 17), "No *.ver files   ");
    // The q was read: the message stays up until a key comes.
    EXPECT_EQ(k.remaining(), 0u);
}

TEST_F(DialogsTest, PickListInTheCurrentDirectoryGivesTheBareName) {
    files(1);
    auto old = fs::current_path();
    fs::current_path(dir_);
    dirWindow();
    ScriptedKeys k("\r");
    auto name = directoryPickList(currentDirectory(), "*.ver");
    // Put back before the checks, since a failed ASSERT would return and leave later tests in this
    // directory.
    fs::current_path(old);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "p10.ver");
}

TEST_F(DialogsTest, ReadLineEditsAndEnterOrEscEnds) {
    struct Case {
        std::string keys;
        // nullopt stands for Esc, an empty string for Enter on an empty line, so a caller can tell
        // them apart.
        std::optional<std::string> line;
    } cases[] = {
        {"new.ver\r", "new.ver"},  {"ab\bc\r", "ac"},
        {"\b\bx\r", "x"},          {"\r", ""},
        {"abc\x1b", std::nullopt}, {std::string("a").append(ext(kScanLeft)).append("\tb\r"), "ab"},
    };
    for (auto& c : cases) {
        screen().createWindow(12, 0x1E, 0x1E, "*.ver", 2, 17, 3, 20);
        ScriptedKeys k(c.keys);
        EXPECT_EQ(readLine(), c.line) << c.keys;
    }
    // A line longer than the window shows its tail, the cursor after it.
    screen().createWindow(12, 0x1E, 0x1E, "*.ver", 2, 17, 3, 20);
    ScriptedKeys k("abcdefghijklmnopqrstuvwxyz\r");
    EXPECT_EQ(readLine(), "abcdefghijklmnopqrstuvwxyz");
    // The 18 columns, less one for the cursor, hold the last 17 of the 26 letters, j to z.
    EXPECT_EQ(screen().rowText(3).substr(18, 18), "jklmnopqrstuvwxyz ");
    EXPECT_EQ(screen().cursor(), (Pos{0, 17}));
}

TEST_F(DialogsTest, ReadLineTakesAUtf8CharacterAsOne) {
    screen().setUtf8Text(true);
    screen().createWindow(12, 0x1E, 0x1E, "*.ver", 2, 17, 3, 20);
    std::string seen;
    ScriptedKeys k("m\xc3\xa9x\b\xc3\xa9\b\r");
    k.onRead([&](size_t i) {
        // Codes count bytes: read 7 is the second Backspace, so both é are still on the line.
        if (i == 7) seen = screen().rowText(3).substr(18, 6);
    });
    EXPECT_EQ(readLine(), "m\xc3\xa9");
    // The setting belongs to the shared screen, so it is put back for the tests that follow.
    screen().setUtf8Text(false);
    EXPECT_EQ(seen, "m\xc3\xa9\xc3\xa9 ");
}

} // namespace
} // namespace kora
