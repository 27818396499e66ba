#pragma once
// The terminal back end (ncurses): shows the process's screen in the terminal
// and turns terminal keys into the keyboard's codes (escape sequences decoded
// whole, Alt keys, mouse reports, bracketed paste). The 80x25 screen sits at
// the top left of a larger terminal; a smaller one shows a one-line request to
// enlarge it until it is resized. The terminal is put back on every way out:
// stopTerminal, terminate, fatalError, exit(), every signal whose default is
// to end the process (re-raised after the terminal is back), and the terminal
// going away (end of input or an error on it), which ends the program as a
// hang-up does.

#include <string>

namespace kora {

// Starts the back end on the process's terminal and installs it as the
// keyboard and the screen's beeper. False (with the reason) when stdin/stdout
// is not a terminal or curses cannot start.
bool startTerminal(std::string* reason = nullptr);
// Restores the terminal; safe to call when it is not started, and more than once.
void stopTerminal();
bool terminalActive();

// Sends the changed cells of the screen and puts the cursor where the current
// window has it. Reading a key does this by itself.
void refreshTerminal();

// Hands the terminal to a child process (the terminal is restored for it) and
// takes it back afterwards with a full redraw. Used by runCommand.
void suspendTerminal();
void resumeTerminal();

// Called once on the way out when a signal ends the program or the terminal
// goes away, before the terminal is restored: the place to flush the logs.
// For a signal it runs inside the handler, so it should only hand buffered
// text to the system.
using TerminalExitHook = void (*)();
void setTerminalExitHook(TerminalExitHook hook);

// RAII for a program's main: starts the terminal, stops it on scope exit.
class TerminalSession {
  public:
    TerminalSession() { ok_ = startTerminal(&reason_); }
    ~TerminalSession() { stopTerminal(); }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    bool ok() const { return ok_; }
    const std::string& reason() const { return reason_; }

  private:
    bool ok_ = false;
    std::string reason_;
};

} // namespace kora
