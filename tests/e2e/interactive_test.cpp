// The full-screen program in a real terminal (tmux): start-up, the session log
// switched on in Options, Prove on an example with keys through the
// conditions, Quit; the screen at each stage, then session.log on disk.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "test_files.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command, returns its stdout.
std::string capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

class Tmux {
  public:
    explicit Tmux(const fs::path& dir)
        : socket_("kora-e2e-" + std::to_string(::getpid())), dir_(dir) {}
    ~Tmux() { std::system((tmux() + " kill-server >/dev/null 2>&1").c_str()); }

    bool start(const std::string& program) {
        std::string inner = "cd '" + dir_.string() + "' && '" + program + "'; echo $? > '" +
                            (dir_ / "exit-status").string() + "'";
        std::string cmd = tmux() + " new-session -d -s kora -x 80 -y 25 \"" + inner + "\"";
        return std::system(cmd.c_str()) == 0;
    }
    // Keys in tmux's notation: "Space", "Right", "Enter", "Escape", "Down".
    void send(const std::string& keys) {
        std::system((tmux() + " send-keys -t kora " + keys).c_str());
    }
    std::string screen() { return capture(tmux() + " capture-pane -p -t kora 2>/dev/null"); }
    // The screen once it shows every text, or as it stands after 10 seconds.
    std::string waitFor(std::initializer_list<std::string> texts) {
        std::string s;
        for (int i = 0; i < 200; ++i) {
            s = screen();
            bool all = true;
            for (const std::string& t : texts)
                all = all && s.find(t) != std::string::npos;
            if (all) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return s;
    }
    bool waitForExit(int* status) {
        for (int i = 0; i < 200; ++i) {
            std::string s = slurp(dir_ / "exit-status");
            if (!s.empty()) {
                *status = std::atoi(s.c_str());
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    std::string tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }
    std::string socket_;
    fs::path dir_;
};

TEST(Interactive, OptionsProveAndQuitInARealTerminal) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
    fs::path dir = fs::temp_directory_path() / ("kora-e2e-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path examples = fs::path(KORA_FIXTURES) / ".." / ".." / "examples";
    fs::copy_file(examples / "max.ver", dir / "work.ver");
    std::string expectedLog =
        capture("cd '" + dir.string() + "' && '" KORA_BINARY "' prove work.ver 2>/dev/null");

    Tmux t(dir);
    ASSERT_TRUE(t.start(KORA_BINARY));
    std::string s = t.waitFor({"K O R A", "Tarnby", "(Ver. 1.2)"});
    EXPECT_NE(s.find("Program Verifier"), std::string::npos) << s;

    t.send("Space");
    s = t.waitFor({"Current Workfile : work.ver", "Options"});
    EXPECT_NE(s.find("if x > y then m := x else m := y"), std::string::npos) << s;

    // Options: the fourth line is log-file; switch it on and look again.
    t.send("Right Right Right Right Enter");
    s = t.waitFor({"Toggle", "log-file - Off"});
    EXPECT_NE(s.find("axioms - Off"), std::string::npos) << s;
    t.send("Down Down Down Enter");
    t.send("Right Right Right Right Enter");
    s = t.waitFor({"log-file - On"});
    EXPECT_NE(s.find("log-file - On"), std::string::npos) << s;
    t.send("Escape");
    s = t.waitFor({"Current Workfile"});
    EXPECT_TRUE(fs::exists(dir / "session.log"));

    // Prove: the first condition in the one-line layout, then the second.
    t.send("Right Right Right Enter");
    s = t.waitFor(
        {"Trying to prove : work.ver", "Verification Condition No.: 1", "Proof succeeded"});
    EXPECT_NE(s.find("TRUE AND x>y ==> x>=x AND x>=y"), std::string::npos) << s;
    t.send("Space");
    s = t.waitFor({"Verification Condition No.: 2", "Proof succeeded"});
    EXPECT_EQ(s.find("No.: 1"), std::string::npos) << s;
    t.send("Space");
    s = t.waitFor({"F I N I S H E D"});
    EXPECT_NE(s.find("F I N I S H E D"), std::string::npos) << s;
    t.send("Space");
    s = t.waitFor({"Tarnby Program Verifier"});
    EXPECT_EQ(s.find("K O R A  Output"), std::string::npos) << s;

    // Quit from the Files pull-down.
    t.send("Enter Down Down Down Down Down");
    s = t.waitFor({"OS-Shell", "Quit"});
    t.send("Enter");
    int status = -1;
    ASSERT_TRUE(t.waitForExit(&status)) << t.screen();
    EXPECT_EQ(status, 0);

    // The session log holds exactly the report that `kora prove` prints.
    std::string log = slurp(dir / "session.log");
    EXPECT_NE(log.find("=== Verification Condition No.: 2 ==="), std::string::npos) << log;
    EXPECT_EQ(log.find("F I N I S H E D"), std::string::npos) << log;
    EXPECT_EQ(log, expectedLog);
    fs::remove_all(dir);
}

// A student's session: the program typed with an undo, a search and a paste,
// saved, proved with the session log on, and the terminal closed while the
// run waits after the first condition. What was reported reaches the disk.
TEST(Interactive, AHangUpInTheMiddleOfAProofKeepsTheLogOfEveryFinishedCondition) {
    if (!kora::test::haveTmux()) GTEST_SKIP() << "tmux is missing";
    kora::test::TmuxSession t;
    t.write("work.ver", "");
    t.start("LANG=C.UTF-8");
    t.openEditor();
    t.keys("'{true}' Enter 'if x > 0 then y := 1 else y := 2' Enter");
    t.keys("X");
    t.waitFor("X");
    t.keys("C-z"); // undone
    t.waitFor("Line 3  Col 1");
    // Search from the top for "else": the cursor lands on it.
    t.keys("C-Home C-f");
    t.waitFor("Search");
    t.keys("else Enter");
    t.waitFor("Line 2  Col 22");
    t.keys("C-End");
    t.paste("{y > 0}\n");
    t.waitFor("{y > 0}");
    t.keys("F2");
    t.waitFor("Saved work.ver");
    const std::string program = "{true}\nif x > 0 then y := 1 else y := 2\n{y > 0}\n";
    EXPECT_EQ(t.read("work.ver"), program);
    t.keys("Escape");
    t.waitFor("F2: Save", false);

    // Options: log-file On; then F9 proves.
    t.keys("Right Right Right Right Enter");
    t.waitFor("log-file - Off");
    t.keys("Down Down Down Enter");
    t.waitFor("Toggle", false);
    t.keys("F9");
    t.waitFor("Verification Condition No.: 1");
    std::string screen = t.waitFor("Proof succeeded");
    EXPECT_EQ(screen.find("No.: 2"), std::string::npos) << screen;
    ::kill(t.pid(), SIGHUP);
    EXPECT_EQ(t.waitForExit(), "129\n");

    std::string full =
        capture("cd '" + t.dir().string() + "' && '" KORA_BINARY "' prove work.ver 2>/dev/null");
    size_t second = full.find("=== Verification Condition No.: 2");
    ASSERT_NE(second, std::string::npos) << full;
    second = full.rfind("\n=====", second - 2);
    EXPECT_EQ(t.read("session.log"), full.substr(0, second));
    EXPECT_EQ(t.read("work.ver"), program);
}

} // namespace
