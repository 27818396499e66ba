// The terminal layer of the full-screen program, where only a real terminal
// shows it: Alt keys and unknown escape sequences, UTF-8, TERM=dumb,
// NO_COLOR, bracketed paste, the terminal going away, and signals.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tmux_session.h"

namespace kora::test {
namespace {

// Whether a process runs (a zombie has ended).
bool running(int pid) {
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class Terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "no tmux";
    }
};

TEST_F(Terminal, AltKeysAndUnknownSequencesNeverLeaveTheEditor) {
    TmuxSession t;
    t.write("work.ver", "abc\n");
    t.start();
    t.openEditor();
    // Alt-f would have been Esc (leave) and "f" (the answer to "Save (y/n) ?");
    // Alt-y would have saved without a question.
    t.keys("'ALTF ' M-f M-y M-1");
    // An escape sequence no key sends is swallowed whole.
    t.keys("-H 1b 5b 39 39 7e");
    t.keys("-H 1b 5b 31 3b 35 3b 37 51");
    t.keys("X");
    std::string p = t.waitFor("ALTF Xabc");
    EXPECT_NE(p.find("work.ver *"), std::string::npos) << p;
    EXPECT_EQ(p.find("99~"), std::string::npos) << p;
    EXPECT_EQ(t.read("work.ver"), "abc\n");
    // Esc alone still leaves, with the question.
    t.keys("Escape");
    t.waitFor("Save (y/n) ?");
    t.keys("y");
    t.waitFor("Save (y/n) ?", false);
    EXPECT_EQ(t.read("work.ver"), "ALTF Xabc\n");
}

TEST_F(Terminal, Utf8TextIsDrawnAndEditedByCharacterAndOtherBytesAreKept) {
    TmuxSession t;
    t.write("work.ver", "% Gr\xc3\xb6\xc3\x9f"
                        "e\n\xff!\n");
    t.start("LANG=C.UTF-8");
    t.openEditor();
    std::string p = t.waitFor("% Größe");
    // Typing é and one Backspace leave the text as it was; then e goes, and
    // the ö before the cursor's ß.
    t.keys("End é");
    t.waitFor("Col 9");
    t.keys("BSpace BSpace Left BSpace");
    p = t.waitFor("% Grß ");
    EXPECT_NE(p.find("Line 1  Col 5"), std::string::npos) << p;
    t.keys("F2");
    t.waitFor("Saved work.ver");
    EXPECT_EQ(t.read("work.ver"), "% Gr\xc3\x9f\n\xff!\n");
}

TEST_F(Terminal, ADumbTerminalIsRefused) {
    TmuxSession t;
    t.start("TERM=dumb");
    EXPECT_EQ(t.waitForExit(), "3\n");
    EXPECT_NE(t.pane().find("kora: cannot start the terminal: TERM=dumb cannot place the cursor"),
              std::string::npos)
        << t.pane();
}

TEST_F(Terminal, NoColorSelectsTheMonochromeAttributes) {
    for (const char* env : {"NO_COLOR=1", "NO_COLOR="}) {
        TmuxSession t;
        t.write("work.ver", "");
        t.start(env);
        t.waitFor("(Ver. 1.2)");
        t.keys("Space");
        t.waitFor("Current Workfile");
        std::string p = t.pane(true);
        bool coloured = p.find("\x1b[44m") != std::string::npos;
        EXPECT_EQ(coloured, std::string(env) == "NO_COLOR=") << env;
        // The header line stays visible in reverse video.
        if (!coloured) {
            size_t at = p.find(" Current Workfile");
            ASSERT_NE(at, std::string::npos);
            EXPECT_NE(p.substr(at - std::min<size_t>(at, 30), 30).find("7m"), std::string::npos)
                << p;
        }
    }
}

TEST_F(Terminal, APasteGoesInAsItIsWithoutAutoIndent) {
    TmuxSession t;
    t.write("work.ver", "");
    t.start();
    t.openEditor();
    std::string text = "begin\n  x := 1;\n  y := 2\nend\n";
    t.paste(text);
    t.waitFor("end");
    t.keys("F2");
    t.waitFor("Saved work.ver");
    EXPECT_EQ(t.read("work.ver"), text);
    // One undo takes the whole paste back.
    t.keys("C-z F2");
    t.waitFor("Line 1  Col 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(t.read("work.ver"), "");
}

TEST_F(Terminal, AMouseClickPlacesTheCursorAndTheWheelScrolls) {
    TmuxSession t;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line" + std::to_string(i) + "\n";
    t.write("work.ver", text);
    t.start();
    t.openEditor();
    // A press of the left button at column 4, row 5 of the terminal (SGR
    // form, 1-based): the text's second line, its third column.
    t.keys("-H 1b 5b 3c 30 3b 34 3b 35 4d");
    t.keys("Z");
    std::string p = t.waitFor("liZne1");
    EXPECT_NE(p.find("Line 2  Col 4"), std::string::npos) << p;
    // The wheel down, three times: the view moves nine lines and the cursor
    // stays in it.
    for (int i = 0; i < 3; ++i)
        t.keys("-H 1b 5b 3c 36 35 3b 31 30 3b 31 30 4d");
    p = t.waitFor("Line 10  Col 4");
    std::string firstTextRow = p.substr(0, p.find("line10"));
    EXPECT_NE(firstTextRow.find("line9 "), std::string::npos) << p;
    EXPECT_EQ(firstTextRow.find("line8 "), std::string::npos) << p;
}

// A whole session as a student has it: a program typed with undo, search and
// paste, saved, proved with the session log on, and the terminal hung up while
// the second condition waits for its key.
TEST_F(Terminal, AHangUpDuringProveKeepsTheLogOfEveryFinishedConditionAndTheWorkFile) {
    TmuxSession t;
    t.write("work.ver", "");
    t.start();
    t.waitFor("(Ver. 1.2)");
    t.keys("Space");
    t.waitFor("Current Workfile");
    // Options: log-file is the fourth line.
    t.keys("Right Right Right Right Enter");
    t.waitFor("log-file - Off");
    t.keys("Down Down Down Enter");
    t.waitFor("Toggle", false);
    t.keys("Right Enter");
    t.waitFor("F2: Save");
    t.type("% The larger of two numbers.");
    t.keys("Enter");
    t.type("{true}");
    t.keys("Enter");
    t.type("begin");
    t.keys("Enter");
    t.type("  if x > y then m := x else m := q");
    // A word too many, undone; the typo mended after a search for it.
    t.type(" junk");
    t.waitFor("m := q junk");
    t.keys("C-z");
    t.waitFor("m := q junk", false);
    t.keys("BSpace Enter BSpace BSpace");
    t.type("end");
    t.keys("C-Home C-f");
    t.type(":= q");
    t.keys("Enter");
    t.waitFor("Line 4  Col 31");
    t.keys("Right Right Right DC");
    t.type("y");
    t.keys("C-End Enter");
    t.paste("{m >= x and\n  m >= y}\n");
    t.waitFor("  m >= y}");
    t.keys("F2");
    t.waitFor("Saved work.ver");
    const std::string program = "% The larger of two numbers.\n{true}\nbegin\n"
                                "  if x > y then m := x else m := y\nend\n"
                                "{m >= x and\n  m >= y}\n";
    ASSERT_EQ(t.read("work.ver"), program);
    t.keys("Escape");
    t.waitFor("F2: Save", false);

    // What a complete run logs, and how much of it the first condition is.
    std::string full =
        shellOutput("cd '" + t.dir().string() + "' && '" KORA_BINARY "' prove work.ver");
    size_t second = full.find("=== Verification Condition No.: 2 ===");
    ASSERT_NE(second, std::string::npos) << full;
    t.keys("Right Right Right Enter");
    t.waitFor("Verification Condition No.: 1");
    t.keys("Space");
    t.waitFor("Verification Condition No.: 2");
    shellOutput("kill -HUP " + std::to_string(t.pid()));
    EXPECT_EQ(t.waitForExit(), "129\n");
    std::string log = t.read("session.log");
    // Every finished condition is on disk (the second one's text too, as far
    // as it was written when the key was awaited).
    EXPECT_EQ(log.substr(0, second), full.substr(0, second)) << log;
    EXPECT_EQ(full.substr(0, log.size()), log);
    EXPECT_EQ(t.read("work.ver"), program);
}

TEST_F(Terminal, TheTerminalGoingAwayEndsTheProgramAndKeepsTheLog) {
    TmuxSession t;
    t.write("work.ver", "{true} x := 1 {x = 1}\n");
    // In a session of its own, the program gets no hang-up signal when the
    // terminal closes: only its reads tell it.
    t.start("", "", "setsid");
    t.waitFor("(Ver. 1.2)");
    int pid = t.pid();
    ASSERT_GT(pid, 0);
    // log-file On, and Prove up to the wait after the only condition.
    t.keys("Space");
    t.waitFor("Current Workfile");
    t.keys("Right Right Right Right Enter");
    t.waitFor("log-file - Off");
    t.keys("Down Down Down Enter");
    t.waitFor("Toggle", false);
    t.keys("Right Right Right Enter");
    t.waitFor("Proof succeeded");
    t.stopServer();
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = !running(pid);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended) << "still running after the terminal closed";
    std::string log = t.read("session.log");
    EXPECT_NE(log.find("Proof succeeded"), std::string::npos) << log;
}

TEST_F(Terminal, EveryTerminatingSignalRestoresTheTerminal) {
    struct Case {
        const char* signal;
        const char* status; // the shell's 128 + signal number
    } cases[] = {{"USR1", "138\n"}, {"USR2", "140\n"}, {"PIPE", "141\n"},
                 {"ALRM", "142\n"}, {"TERM", "143\n"}, {"HUP", "129\n"}};
    for (const Case& c : cases) {
        TmuxSession t;
        t.write("work.ver", "");
        t.start();
        t.waitFor("(Ver. 1.2)");
        shellOutput(std::string("kill -") + c.signal + " " + std::to_string(t.pid()));
        EXPECT_EQ(t.waitForExit(), c.status) << c.signal;
        std::string modes = t.read("stty.txt");
        for (const char* raw : {"-icanon", "-echo ", "-isig"})
            EXPECT_EQ(modes.find(raw), std::string::npos) << c.signal << ": " << raw << "\n"
                                                          << modes;
        EXPECT_NE(modes.find("icanon"), std::string::npos) << modes;
        EXPECT_EQ(t.pane().find("Ver. 1.2"), std::string::npos) << c.signal;
    }
}

} // namespace
} // namespace kora::test
