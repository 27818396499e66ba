// `kora --screen-demo` on the real terminal back end, inside a tmux server of
// its own: start-up, colours, the editor with F2, a resize below 80x25 and
// back, and Quit restoring the terminal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& cmd) {
    std::string out;
    std::FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ScreenDemo : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
        static int tests = 0;
        dir_ = fs::temp_directory_path() /
               ("kora-e2e-screen-" + std::to_string(::getpid()) + "-" + std::to_string(++tests));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A server of its own, its socket in the test's directory, so that
        // nothing is left behind and no other server is touched.
        tmux_ = "tmux -S '" + (dir_ / "tmux.sock").string() + "' -f /dev/null ";
    }
    void TearDown() override {
        if (!tmux_.empty()) run(tmux_ + "kill-server");
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Runs kora with `args` in the pane through a small script that notes
    // kora's pid and, once it has ended, its exit status.
    void start(const std::string& args) {
        std::ofstream(dir_ / "run.sh")
            << "cd '" << dir_.string() << "'\n"
            << "export TERM=$(cat term 2>/dev/null || echo tmux-256color)\n"
            << "export SHELL=/bin/sh\n"
            << "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' '" << KORA_BINARY << "' " << args << "\n"
            << "echo $? > status.tmp && mv status.tmp status\n";
        fs::remove(dir_ / "status");
        fs::remove(dir_ / "pid");
        // A fresh session each time: a killed one may take its server down late.
        session_ = "demo" + std::to_string(++sessions_);
        run(tmux_ + "new-session -d -s " + session_ + " -x 90 -y 30 'sh " +
            (dir_ / "run.sh").string() + "' \\; set -g status off \\; set -g remain-on-exit on");
    }
    void keys(const std::string& k) { run(tmux_ + "send-keys -t " + session_ + " " + k); }
    std::string pane(bool escapes = false) {
        return run(tmux_ + "capture-pane -p " + (escapes ? "-e " : "") + "-t " + session_);
    }
    // Waits (up to 5 s) for the pane to show `text`; the pane as last seen.
    std::string waitFor(const std::string& text, bool present = true) {
        std::string p;
        for (int i = 0; i < 100; ++i) {
            p = pane();
            if ((p.find(text) != std::string::npos) == present) return p;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << (present ? "never saw: " : "still see: ") << text << "\n" << p;
        return p;
    }
    // Waits (up to 5 s) for the program to end; its exit status.
    std::string waitForExit() {
        for (int i = 0; i < 100; ++i) {
            if (fs::exists(dir_ / "status")) return slurp(dir_ / "status");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the program did not end";
        return "";
    }
    fs::path dir_;
    std::string tmux_;
    std::string session_;
    int sessions_ = 0;
};

TEST_F(ScreenDemo, StartsEditsSavesSurvivesAResizeAndQuits) {
    std::ofstream(dir_ / "prog.ver") << "{true} x := 1 {x = 1}\n";
    start("--screen-demo prog.ver");

    std::string p = waitFor("(Ver. 1.2)");
    EXPECT_NE(p.find("K O R A"), std::string::npos);
    EXPECT_NE(p.find("Program Verifier"), std::string::npos);
    keys("x");
    p = waitFor("Current Workfile : prog.ver");
    EXPECT_NE(p.find("     Help        Files       Edit        Syntax      Prove       Options"),
              std::string::npos);
    EXPECT_NE(p.find("Tarnby Program Verifier"), std::string::npos);
    EXPECT_NE(p.find("{true} x := 1 {x = 1}"), std::string::npos);
    // Frames in line-drawing characters, and colour: the work window is
    // yellow on blue.
    EXPECT_NE(p.find("\u250C"), std::string::npos);
    std::string coloured = pane(true);
    EXPECT_NE(coloured.find("\x1b[93m\x1b[44m"), std::string::npos);

    // Edit: Right from "Files", Enter; type at the start, F2 saves, Esc leaves.
    keys("Right Enter");
    waitFor("F1: Help   F2: Save    ESC: Exit without saving");
    keys("'(* ' F2");
    waitFor("Saved prog.ver");
    EXPECT_EQ(slurp(dir_ / "prog.ver"), "(* {true} x := 1 {x = 1}\n");
    EXPECT_EQ(slurp(dir_ / "prog.BAK"), "{true} x := 1 {x = 1}\n");
    keys("Escape");
    p = waitFor("Current Workfile : prog.ver");
    EXPECT_NE(p.find("(* {true} x := 1 {x = 1}"), std::string::npos);

    // Too small a terminal asks to be enlarged; the screen comes back after.
    run(tmux_ + "resize-window -t " + session_ + " -x 70 -y 20");
    waitFor("Please enlarge the terminal to 80x25 (now 70x20)");
    run(tmux_ + "resize-window -t " + session_ + " -x 90 -y 30");
    waitFor("Tarnby Program Verifier");

    // Files (the bar starts there), up wraps to Quit.
    keys("Enter");
    waitFor("SaveAs..");
    keys("Up Enter");
    EXPECT_EQ(waitForExit(), "0\n");
    // The terminal is back as it was: the program's screen is gone.
    EXPECT_EQ(pane().find("Tarnby"), std::string::npos);
}

TEST_F(ScreenDemo, TerminalKeysReachTheEditor) {
    std::ofstream(dir_ / "KORA.HLP") << "THE HELP TEXT\n";
    // tmux's own description, and one that does not match what tmux sends for
    // some keys (End, Home, Del...): those sequences are decoded all the same.
    for (const char* term : {"tmux-256color", "xterm-256color"}) {
        std::ofstream(dir_ / "term") << term;
        std::ofstream(dir_ / "work.ver") << "abc\n";
        start("--screen-demo");
        waitFor("(Ver. 1.2)");
        keys("x");
        waitFor("Current Workfile : work.ver");
        keys("Right Enter");
        waitFor("F1: Help   F2: Save");
        // End, Backspace, Home, Del, Ins (overwrite), a letter, Ins (insert),
        // Ctrl-End, Tab, a letter, Enter (auto-indent), a letter.
        keys("End BSpace Home DC IC X IC C-End Tab y Enter z");
        waitFor("    z");
        keys("PPage C-Home");
        waitFor("Line 1  Col 1");
        // The terminal's cursor is where the editor has it: the first text cell.
        EXPECT_EQ(run(tmux_ + "display -p -t " + session_ + " '#{cursor_x} #{cursor_y}'"), "1 3\n")
            << term;
        keys("F1");
        waitFor("THE HELP TEXT");
        keys("Escape");
        waitFor("THE HELP TEXT", false);
        keys("F2");
        waitFor("Saved work.ver");
        EXPECT_EQ(slurp(dir_ / "work.ver"), "X\n    y\n    z\n") << term;
    }
}

TEST_F(ScreenDemo, OsShellHandsOverTheTerminalAndAFatalErrorIsReportedAfterRestoring) {
    std::ofstream(dir_ / "work.ver") << "";
    std::ofstream(dir_ / "term") << "tmux-256color";
    start("--screen-demo");
    waitFor("(Ver. 1.2)");
    keys("x");
    waitFor("Current Workfile");
    // Files, down to OS-Shell.
    keys("Enter");
    waitFor("OS-Shell");
    keys("Down Down Down Down Enter");
    waitFor("Type exit to return to KORA.");
    keys("'echo from-the-shell > shell.txt' Enter");
    for (int i = 0; i < 100 && !fs::exists(dir_ / "shell.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(slurp(dir_ / "shell.txt"), "from-the-shell\n");
    keys("'rm work.ver; exit' Enter");
    std::string p = waitFor("Tarnby Program Verifier");
    EXPECT_NE(p.find("     Help        Files"), std::string::npos);
    EXPECT_EQ(p.find("Type exit"), std::string::npos);

    // The work file went away in the shell: Edit cannot read it, and the
    // program ends with a one-line report on the restored terminal.
    keys("Right Enter");
    EXPECT_EQ(waitForExit(), "3\n");
    p = waitFor("kora: work.ver: No such file or directory");
    EXPECT_EQ(p.find("Tarnby"), std::string::npos);
}

TEST_F(ScreenDemo, ColoursFollowTheTerminal) {
    std::ofstream(dir_ / "work.ver") << "";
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
        std::ofstream(dir_ / "term") << c.term;
        start("--screen-demo");
        waitFor("(Ver. 1.2)");
        keys("x");
        waitFor("Current Workfile");
        std::string p = pane(true);
        for (auto& code : c.present)
            EXPECT_NE(p.find(code), std::string::npos) << c.term << ": " << code;
        for (auto& code : c.absent)
            EXPECT_EQ(p.find(code), std::string::npos) << c.term << ": " << code;
    }
}

TEST_F(ScreenDemo, SignalsRestoreTheTerminal) {
    std::ofstream(dir_ / "work.ver") << "";
    struct Case {
        const char* signal;
        const char* status; // the shell's 128 + signal number
    } cases[] = {{"TERM", "143\n"}, {"HUP", "129\n"}, {"SEGV", "139\n"}};
    for (auto& c : cases) {
        start("--screen-demo");
        waitFor("(Ver. 1.2)");
        std::string pid = slurp(dir_ / "pid");
        ASSERT_FALSE(pid.empty());
        run(std::string("kill -") + c.signal + " " + pid);
        // Killed by the signal, after putting the terminal back.
        EXPECT_EQ(waitForExit(), c.status) << c.signal;
        EXPECT_EQ(pane().find("Ver. 1.2"), std::string::npos) << c.signal;
    }
}

} // namespace
