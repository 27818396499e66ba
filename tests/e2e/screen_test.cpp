// The shipped program's screen in a real terminal (tmux): `kora FILE.ver` in
// the file's directory, colours, the editor's keys and F2, a resize below
// 80x25 and back, the OS shell and a work file deleted there, the scroll keys
// reading Prove's report back, and Quit or a crash restoring the terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tmux_session.h"

namespace kora::test {
namespace {

namespace fs = std::filesystem;

class ScreenInTmux : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "no tmux";
    }
};

TEST_F(ScreenInTmux, AFileOnTheCommandLineIsEditedInItsDirectoryAndQuitRestoresTheTerminal) {
    TmuxSession t;
    fs::create_directory(t.dir() / "sub");
    t.write("sub/prog.ver", "{true} x := 1 {x = 1}\n");
    t.start("LANG=C.UTF-8", "sub/prog.ver");

    std::string p = t.waitFor("(Ver. 1.2)");
    EXPECT_NE(p.find("K O R A"), std::string::npos);
    t.keys("x");
    p = t.waitFor("Current Workfile : prog.ver");
    EXPECT_NE(p.find("Tarnby Program Verifier"), std::string::npos);
    EXPECT_NE(p.find("{true} x := 1 {x = 1}"), std::string::npos);
    // Frames in line-drawing characters, and colour: the work window is
    // yellow on blue.
    EXPECT_NE(p.find("\u250C"), std::string::npos);
    EXPECT_NE(t.pane(true).find("\x1b[93m\x1b[44m"), std::string::npos);

    // Edit: type at the start, F2 saves beside the file, Esc leaves.
    t.keys("Right Enter");
    t.waitFor("F1: Help   F2: Save    ESC: Exit without saving");
    t.keys("'(* ' F2");
    t.waitFor("Saved prog.ver");
    EXPECT_EQ(t.read("sub/prog.ver"), "(* {true} x := 1 {x = 1}\n");
    EXPECT_EQ(t.read("sub/prog.BAK"), "{true} x := 1 {x = 1}\n");
    t.keys("Escape");
    t.waitFor("F2: Save", false);
    p = t.waitFor("Current Workfile : prog.ver");
    EXPECT_NE(p.find("(* {true} x := 1 {x = 1}"), std::string::npos) << p;

    // Too small a terminal asks to be enlarged; the screen comes back after.
    t.run("resize-window -t kora -x 70 -y 20");
    t.waitFor("Please enlarge the terminal to 80x25 (now 70x20)");
    t.run("resize-window -t kora -x 80 -y 25");
    t.waitFor("Tarnby Program Verifier");

    // Files (the bar starts there), up wraps to Quit.
    t.keys("Enter");
    t.waitFor("SaveAs..");
    t.keys("Up Enter");
    EXPECT_EQ(t.waitForExit(), "0\n");
    EXPECT_EQ(t.pane().find("Tarnby"), std::string::npos);
    // A missing directory is said before the terminal is touched.
    TmuxSession u;
    u.start("", "nodir/prog.ver");
    EXPECT_EQ(u.waitForExit(), "3\n");
    u.waitFor("kora: nodir: No such file or directory");
}

TEST_F(ScreenInTmux, TerminalKeysReachTheEditor) {
    // tmux's own description, and one that does not match what tmux sends for
    // some keys (End, Home, Del...): those sequences are decoded all the same.
    for (const char* term : {"tmux-256color", "xterm-256color"}) {
        TmuxSession t;
        t.write("KORA.HLP", "THE HELP TEXT\n");
        t.write("work.ver", "abc\n");
        t.start(std::string("TERM=") + term);
        t.openEditor();
        // End, Backspace, Home, Del, Ins (overwrite), a letter, Ins (insert),
        // Ctrl-End, Tab, a letter, Enter (auto-indent), a letter.
        t.keys("End BSpace Home DC IC X IC C-End Tab y Enter z");
        t.waitFor("    z");
        t.keys("PPage C-Home");
        t.waitFor("Line 1  Col 1");
        // The terminal's cursor is where the editor has it: the first text cell.
        EXPECT_EQ(t.run("display -p -t kora '#{cursor_x} #{cursor_y}'"), "1 3\n") << term;
        t.keys("F1");
        t.waitFor("THE HELP TEXT");
        t.keys("Escape");
        t.waitFor("THE HELP TEXT", false);
        t.keys("F2");
        t.waitFor("Saved work.ver");
        EXPECT_EQ(t.read("work.ver"), "X\n    y\n    z\n") << term;
    }
}

TEST_F(ScreenInTmux, OsShellHandsOverTheTerminalAndAWorkFileDeletedThereIsAnErrorWindow) {
    TmuxSession t;
    t.write("work.ver", "");
    t.start();
    t.waitFor("(Ver. 1.2)");
    t.keys("x");
    t.waitFor("Current Workfile");
    t.keys("Enter");
    t.waitFor("OS-Shell");
    t.keys("Down Down Down Down Enter");
    t.waitFor("Type exit to return to KORA.");
    t.keys("'echo from-the-shell > shell.txt' Enter");
    // The shell makes the file before it writes the line: wait for the line.
    for (int i = 0; i < 200 && t.read("shell.txt") != "from-the-shell\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(t.read("shell.txt"), "from-the-shell\n");
    t.keys("'rm work.ver; exit' Enter");
    std::string p = t.waitFor("Tarnby Program Verifier");
    EXPECT_EQ(p.find("Type exit"), std::string::npos);

    // Edit cannot read the work file: the error window says so, and the
    // program goes on.
    t.keys("Right Enter");
    t.waitFor("Cannot read work.ver: No such file or directory");
    t.keys("Space");
    t.waitFor("Cannot read work.ver", false);
    t.keys("Enter Up Enter");
    EXPECT_EQ(t.waitForExit(), "0\n");
}

// The terminal's cursor is on the selected menu item, where screen readers
// and magnifiers look; a click on the bar chooses an item.
TEST_F(ScreenInTmux, TheMenusCarryTheCursorAndTakeClicks) {
    TmuxSession t;
    t.write("work.ver", "{true} x := 1 {x = 1}\n");
    t.start("LANG=C.UTF-8");
    t.waitFor("(Ver. 1.2)");
    t.keys("x");
    std::string p = t.waitFor("Current Workfile");
    EXPECT_NE(p.find("Syntax F8   Prove  F9   Options"), std::string::npos) << p;
    auto cursor = [&] { return t.run("display -p -t kora '#{cursor_x} #{cursor_y}'"); };
    EXPECT_EQ(cursor(), "17 0\n");
    t.keys("Right");
    for (int i = 0; i < 50 && cursor() != "29 0\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(cursor(), "29 0\n");
    t.keys("Left Enter Down Down");
    t.waitFor("SaveAs..");
    for (int i = 0; i < 50 && cursor() != "18 4\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(cursor(), "18 4\n");
    t.keys("Escape");
    t.waitFor("SaveAs..", false);
    // A click (SGR report: press and release) on "Edit" at column 31, row 1.
    t.keys("-H 1b 5b 3c 30 3b 33 31 3b 31 4d 1b 5b 3c 30 3b 33 31 3b 31 6d");
    t.waitFor("F2: Save");
}

// The work window shows UTF-8 text by character, as the editor does, with
// tabs to the next multiple of 8.
// The terminal's PgUp, PgDn, Home and Ctrl-End read a long report back at a
// key wait of Prove; another key brings the live output back.
TEST_F(ScreenInTmux, TheTerminalsScrollKeysReadTheReportBack) {
    TmuxSession t;
    t.write("work.ver", slurp(std::string(KORA_FIXTURES) + "/shell/conjuncts.ver"));
    t.start("LANG=C.UTF-8");
    t.waitFor("(Ver. 1.2)");
    t.keys("x");
    t.waitFor("Current Workfile");
    t.keys("F9");
    std::string p = t.waitFor("f(0,70)=g(0,70)");
    EXPECT_EQ(p.find("Trying to prove"), std::string::npos) << p;
    t.keys("Home");
    p = t.waitFor("other key: back");
    EXPECT_NE(p.find("Trying to prove : work.ver"), std::string::npos) << p;
    EXPECT_NE(p.find("\u25021/"), std::string::npos) << p;
    t.keys("NPage");
    t.waitFor("\u250221/");
    t.keys("PPage");
    t.waitFor("\u25021/");
    t.keys("C-End");
    p = t.waitFor("Trying to prove", false);
    EXPECT_NE(p.find("f(0,70)=g(0,70)"), std::string::npos) << p;
    // End brings the live output back and still ends the run; the final key,
    // then Quit.
    t.keys("End");
    p = t.waitFor("other key: back", false);
    EXPECT_NE(p.find("f(0,70)=g(0,70)"), std::string::npos) << p;
    EXPECT_EQ(p.find("F I N I S H E D"), std::string::npos) << p;
    t.keys("x");
    t.waitFor("Current Workfile : work.ver");
    t.keys("Enter Up Enter");
    EXPECT_EQ(t.waitForExit(), "0\n");
}

TEST_F(ScreenInTmux, TheWorkWindowShowsUtf8Text) {
    TmuxSession t;
    t.write("work.ver", "% Gr\xc3\xb6\xc3\x9f"
                        "e\n\tx\n");
    t.start("LANG=C.UTF-8");
    t.waitFor("(Ver. 1.2)");
    t.keys("x");
    std::string p = t.waitFor("% Größe ");
    EXPECT_NE(p.find("\u2502        x "), std::string::npos) << p;
}

TEST_F(ScreenInTmux, ColoursFollowTheTerminal) {
    struct Case {
        const char* term;
        std::vector<std::string> present, absent; // in the pane's escape codes
    } cases[] = {
        // 16 colours: yellow on blue is bright yellow (93) on blue (44).
        {"tmux-256color", {"\x1b[93m\x1b[44m", "\x1b[30m\x1b[47m Current Workfile"}, {}},
        // 8 colours: the bright foreground through bold.
        {"screen", {"\x1b[1m\x1b[33m\x1b[44m", "\x1b[30m\x1b[47m Current Workfile"}, {}},
        // No colours: the header line is still reverse video.
        {"vt100", {"7m"}, {"\x1b[44m", "\x1b[47m"}},
    };
    for (auto& c : cases) {
        TmuxSession t;
        t.write("work.ver", "");
        t.start(std::string("LANG=C.UTF-8 TERM=") + c.term);
        t.waitFor("(Ver. 1.2)");
        t.keys("x");
        t.waitFor("Current Workfile");
        std::string p = t.pane(true);
        for (auto& code : c.present)
            EXPECT_NE(p.find(code), std::string::npos) << c.term << ": " << code;
        for (auto& code : c.absent)
            EXPECT_EQ(p.find(code), std::string::npos) << c.term << ": " << code;
    }
}

TEST_F(ScreenInTmux, ACrashRestoresTheTerminal) {
    TmuxSession t;
    t.write("work.ver", "");
    t.start();
    t.waitFor("(Ver. 1.2)");
    shellOutput("kill -SEGV " + std::to_string(t.pid()));
    EXPECT_EQ(t.waitForExit(), "139\n");
    EXPECT_EQ(t.pane().find("Ver. 1.2"), std::string::npos);
}

} // namespace
} // namespace kora::test
