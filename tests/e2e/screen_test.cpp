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
        dir_ = fs::temp_directory_path() / ("kora-e2e-screen-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        tmux_ = "tmux -L kora-e2e-" + std::to_string(::getpid()) + " -f /dev/null ";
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
            << "export TERM=xterm-256color\n"
            << "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' '" << KORA_BINARY << "' " << args << "\n"
            << "echo $? > status.tmp && mv status.tmp status\n";
        run(tmux_ + "new-session -d -s demo -x 90 -y 30 'sh " + (dir_ / "run.sh").string() +
            "' \\; set -g status off \\; set -g remain-on-exit on");
    }
    void keys(const std::string& k) { run(tmux_ + "send-keys -t demo " + k); }
    std::string pane(bool escapes = false) {
        return run(tmux_ + "capture-pane -p " + (escapes ? "-e " : "") + "-t demo");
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
    waitFor("F1: Help", false);

    // Too small a terminal asks to be enlarged; the screen comes back after.
    run(tmux_ + "resize-window -t demo -x 70 -y 20");
    waitFor("Please enlarge the terminal to 80x25 (now 70x20)");
    run(tmux_ + "resize-window -t demo -x 90 -y 30");
    waitFor("Tarnby Program Verifier");

    // Files (the bar starts there), up wraps to Quit.
    keys("Enter");
    waitFor("SaveAs..");
    keys("Up Enter");
    EXPECT_EQ(waitForExit(), "0\n");
    // The terminal is back as it was: the program's screen is gone.
    EXPECT_EQ(pane().find("Tarnby"), std::string::npos);
}

TEST_F(ScreenDemo, SignalsRestoreTheTerminal) {
    std::ofstream(dir_ / "work.ver") << "";
    struct Case {
        const char* signal;
        const char* status; // the shell's 128 + signal number
    } cases[] = {{"TERM", "143\n"}, {"HUP", "129\n"}, {"SEGV", "139\n"}};
    for (auto& c : cases) {
        fs::remove(dir_ / "status");
        fs::remove(dir_ / "pid");
        start("--screen-demo");
        waitFor("(Ver. 1.2)");
        std::string pid = slurp(dir_ / "pid");
        ASSERT_FALSE(pid.empty());
        run(std::string("kill -") + c.signal + " " + pid);
        // Killed by the signal, after putting the terminal back.
        EXPECT_EQ(waitForExit(), c.status) << c.signal;
        EXPECT_EQ(pane().find("Ver. 1.2"), std::string::npos) << c.signal;
        run(tmux_ + "kill-session -t demo");
    }
}

} // namespace
