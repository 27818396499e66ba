#pragma once
// Drives the whole interactive program through the screen buffer: a key plan
// (keys awaited, keys typed ahead while the program computes, looks at the
// screen in between) and a fresh temporary directory as the current directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "keys.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "shell/main.h"
#include "terms/globals.h"
#include "test_files.h"

namespace kora::test {

inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";
inline const std::string kUp = ext(kScanUp);
inline const std::string kDown = ext(kScanDown);
inline const std::string kLeft = ext(kScanLeft);
inline const std::string kRight = ext(kScanRight);
inline const std::string kEnd = ext(kScanEnd);
inline const std::string kCtrlEnd = ext(kScanCtrlEnd);
inline const std::string kHome = ext(kScanHome);
inline const std::string kPgUp = ext(kScanPgUp);
inline const std::string kPgDn = ext(kScanPgDn);

inline std::string times(const std::string& key, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += key;
    return s;
}

// From the menu bar, whose highlight starts on "Files".
inline std::string help() {
    return kLeft + kEnter;
}
inline std::string files(int entry) {
    return kEnter + times(kDown, entry) + kEnter;
}
inline std::string edit() {
    return kRight + kEnter;
}
inline std::string syntax() {
    return times(kRight, 2) + kEnter;
}
inline std::string prove() {
    return times(kRight, 3) + kEnter;
}
// Opens the "Toggle" pull-down; the caller chooses a line.
inline std::string options() {
    return times(kRight, 4) + kEnter;
}
// Flips the option, found on its line of the pull-down (the options sorted).
inline std::string toggle(const std::string& option) {
    static const std::vector<std::string> lines = {
        "16-bit arithmetic", "axioms", "explain in logs", "log-file", "opinion", "trace"};
    auto at = std::find(lines.begin(), lines.end(), option);
    EXPECT_NE(at, lines.end()) << option;
    return options() + times(kDown, int(at - lines.begin())) + kEnter;
}
inline std::string quit() {
    return files(5);
}

// Thrown by the fatal-error handler: the program would have ended here.
struct Fatal {
    std::string file, reason;
};

// The keyboard of a test. Awaited keys are read when the program waits;
// typed-ahead keys are also seen by the poll for a waiting key, after that
// poll has found nothing `delay` times. Actions run when the program reads
// the key that follows them.
class KeyPlan : public KeySource {
  public:
    KeyPlan() { previous_ = setKeyboard(this); }
    ~KeyPlan() override { setKeyboard(previous_); }
    KeyPlan(const KeyPlan&) = delete;
    KeyPlan& operator=(const KeyPlan&) = delete;

    // Keys typed when the program waits for them. The second code of an
    // extended key is in the buffer as soon as the first is read, as on a
    // real keyboard, so the poll for a waiting key sees it.
    KeyPlan& keys(const std::string& codes) {
        bool second = false;
        for (char c : codes) {
            items_.push_back({static_cast<unsigned char>(c), second, 0, {}});
            second = !second && c == '\0';
        }
        return *this;
    }
    KeyPlan& typeAhead(const std::string& codes, int delay = 0) {
        for (char c : codes) {
            items_.push_back({static_cast<unsigned char>(c), true, delay, {}});
            delay = 0;
        }
        return *this;
    }
    // A mouse report, awaited.
    KeyPlan& mouse(const MouseEvent& event) {
        then([event] { setLastMouseEvent(event); });
        return keys(ext(kScanMouse));
    }
    // A left click: the press and the release.
    KeyPlan& click(int row, int col) {
        mouse({MouseEvent::Action::press, 0, row, col});
        return mouse({MouseEvent::Action::release, 0, row, col});
    }
    KeyPlan& then(std::function<void()> action) {
        items_.push_back({-1, false, 0, std::move(action)});
        return *this;
    }
    // The screen as it stands when the next key is read.
    KeyPlan& snap(const std::string& name) {
        return then([this, name] { shots_[name] = screen().text(); });
    }
    const std::string& shot(const std::string& name) { return shots_[name]; }

    int readChar() override {
        runActions();
        if (items_.empty()) throw KeyScriptExhausted();
        int c = items_.front().code;
        items_.pop_front();
        return c;
    }
    std::optional<int> keyPending() override {
        ++polls_;
        if (items_.empty() || !items_.front().ahead) return std::nullopt;
        if (items_.front().delay > 0) {
            --items_.front().delay;
            return std::nullopt;
        }
        int c = items_.front().code;
        items_.pop_front();
        return c;
    }
    long polls() const { return polls_; }
    std::size_t remaining() const { return items_.size(); }

  private:
    struct Item {
        int code; // -1: an action
        bool ahead;
        int delay;
        std::function<void()> action;
    };
    void runActions() {
        while (!items_.empty() && items_.front().code < 0) {
            auto action = std::move(items_.front().action);
            items_.pop_front();
            action();
        }
    }
    std::deque<Item> items_;
    std::map<std::string, std::string> shots_;
    KeySource* previous_ = nullptr;
    long polls_ = 0;
};

inline std::string fixture(const std::string& name) {
    return slurp(std::string(KORA_FIXTURES) + "/shell/" + name);
}

// Row `row` of a screen text (as Screen::text gives it).
inline std::string rowOf(const std::string& text, int row) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i <= row; ++i)
        if (!std::getline(in, line)) return "";
    return line;
}

// Each test runs in a directory of its own with the program's state fresh.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("kora-shell-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
        records() = Records{};
        screen().reset();
        setCurrentInput(Stream::keyboard);
        setCurrentOutput(Stream::screen);
        setFatalErrorHandler([](const std::string& file, const std::string& reason) {
            throw Fatal{file, reason};
        });
    }
    void TearDown() override {
        closeStream(Stream::infile);
        closeStream(Stream::logfile);
        closeStream(Stream::axiomsfile);
        setFatalErrorHandler(nullptr);
        std::filesystem::current_path(home_);
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    // Runs the program on the plan; true when it ended through Quit.
    bool run(KeyPlan& plan) {
        try {
            startProgram();
        } catch (const KeyScriptExhausted&) {
            return false;
        }
        return plan.remaining() == 0;
    }

    std::filesystem::path home_, dir_;
    static inline int counter_ = 0;
};

} // namespace kora::test
