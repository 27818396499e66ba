#pragma once
// The shipped program in a real terminal: a tmux server of its own (its socket
// in the test's directory, so that nothing is left behind and no other server
// is touched), one 80x25 pane running kora through a small script that notes
// kora's pid, its exit status and the terminal's modes after it (stty.txt).

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "test_files.h"

namespace kora::test {

inline std::string shellOutput(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

inline bool haveTmux() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

class TmuxSession {
  public:
    TmuxSession() {
        static int count = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("kora-tmux-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        tmux_ = "tmux -S '" + (dir_ / "tmux.sock").string() + "' -f /dev/null ";
    }
    ~TmuxSession() {
        stopServer();
        // A program the test left running (a fault) does not outlive it.
        if (int p = pid(); p > 0 && ::kill(p, 0) == 0) ::kill(p, SIGKILL);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const { return slurp(dir_ / name); }

    // Starts `kora ARGS` in the pane with the environment settings `env`
    // ("TERM=tmux-256color LANG=C.UTF-8"); `wrapper` goes before the program
    // (e.g. "setsid").
    void start(const std::string& env = "", const std::string& args = "",
               const std::string& wrapper = "") {
        startCommand((env.empty() ? "" : "export " + env + "\n") + wrapper +
                     " sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' '" + KORA_BINARY + "' " + args);
    }
    // Starts the shell command `command` in the pane, in the test's directory,
    // noting its exit status as start does.
    void startCommand(const std::string& command) {
        std::ofstream(dir_ / "run.sh")
            << "cd '" << dir_.string() << "'\n"
            << "export TERM=tmux-256color SHELL=/bin/sh LANG=C LC_ALL=\n"
            << command << "\n"
            << "code=$?\n"
            << "stty -a > stty.txt 2>&1\n"
            << "echo $code > status.tmp && mv status.tmp status\n"
            // A dead pane may lose what was written last: it stays a while.
            << "sleep 10\n";
        run("new-session -d -s kora -x 80 -y 25 'sh " + (dir_ / "run.sh").string() +
            "' \\; set -g status off \\; set -g remain-on-exit on");
    }
    std::string run(const std::string& tmuxCommand) { return shellOutput(tmux_ + tmuxCommand); }
    // Keys in tmux's notation: "Right Enter", "M-f", "'text'".
    void keys(const std::string& k) { run("send-keys -t kora " + k); }
    // Text typed as it is (no quote ' in it; tmux takes a word that ends in ';'
    // for the end of its command, so the text should not end in one).
    void type(const std::string& text) { run("send-keys -t kora -l '" + text + "'"); }
    // Text as a bracketed paste (when the program asked for that).
    void paste(const std::string& text) {
        write("paste.txt", text);
        run("load-buffer -b p '" + (dir_ / "paste.txt").string() + "'");
        run("paste-buffer -p -d -b p -t kora");
    }
    std::string pane(bool escapes = false) {
        return run(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t kora");
    }
    // The pane once it shows (or no longer shows) `text`, waiting up to 5 s.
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
    // The exit status as the shell gives it (128 + n for signal n), waiting
    // up to 5 s; empty when the program did not end.
    std::string waitForExit() {
        for (int i = 0; i < 100; ++i) {
            if (std::filesystem::exists(dir_ / "status")) return read("status");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }
    int pid() const { return std::atoi(read("pid").c_str()); }
    void stopServer() { run("kill-server"); }
    // Opens the editor on the work file from the start screen.
    void openEditor() {
        waitFor("(Ver. 1.2)");
        keys("Space");
        waitFor("Current Workfile");
        keys("Right Enter");
        waitFor("F2: Save");
    }

  private:
    std::filesystem::path dir_;
    std::string tmux_;
};

} // namespace kora::test
