#pragma once
// The keyboard: a source of character codes 0 to 255. An extended key (arrows,
// Home, End, Ins, Del, PgUp, PgDn, function keys, Shift-Tab, Alt with a key)
// arrives as the code 0 followed by its PC scan code; keys a PC keyboard has no
// code for (Shift with an arrow, a bracketed paste's ends, a mouse report) use
// codes of their own from 0xE0 up. Enter is 13, Esc 27, Backspace 8, Tab 9,
// Ctrl-C 3. A reader that does not know an extended key skips its two codes.

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kora {

// PC scan codes of the extended keys (the byte after the 0).
enum Scan : unsigned char {
    kScanShiftTab = 15,
    kScanF1 = 59, // F1..F10 are 59..68; F11 arrives as 69
    kScanF2 = 60,
    kScanF10 = 68,
    kScanF11 = 69,
    kScanHome = 71,
    kScanUp = 72,
    kScanPgUp = 73,
    kScanLeft = 75,
    kScanRight = 77,
    kScanEnd = 79,
    kScanDown = 80,
    kScanPgDn = 81,
    kScanIns = 82,
    kScanDel = 83,
    kScanCtrlLeft = 115,
    kScanCtrlRight = 116,
    kScanCtrlEnd = 117,
    kScanCtrlHome = 119,
    // Alt with a letter is the letter key's PC code (altScan); Alt with any
    // other key is kScanAlt.
    kScanAlt = 0xDF,
    kScanShiftUp = 0xE0,
    kScanShiftDown = 0xE1,
    kScanShiftLeft = 0xE2,
    kScanShiftRight = 0xE3,
    kScanShiftHome = 0xE4,
    kScanShiftEnd = 0xE5,
    kScanCtrlShiftZ = 0xE6,
    kScanCtrlSpace = 0xE7,
    // Text between these two arrives from a paste, not from typing.
    kScanPasteStart = 0xF0,
    kScanPasteEnd = 0xF1,
    // A mouse report; what and where is lastMouseEvent().
    kScanMouse = 0xF2,
};

// The scan code of Alt with the character c: the PC code of a letter's key
// (either case), kScanAlt for any other character.
unsigned char altScan(int c);

// A mouse report of the terminal (SGR mouse mode), in screen coordinates.
struct MouseEvent {
    enum class Action : unsigned char { press, release, drag, wheelUp, wheelDown };
    Action action = Action::press;
    int button = 0; // 0 left, 1 middle, 2 right (press, release, drag)
    int row = 0;    // 0-based screen row and column
    int col = 0;
    bool operator==(const MouseEvent&) const = default;
};

// The event of the last kScanMouse key read from the keyboard; key sources set
// it when they deliver the key.
const MouseEvent& lastMouseEvent();
void setLastMouseEvent(const MouseEvent& event);

// What a terminal's escape sequence means, `seq` being the text after ESC (a
// complete CSI or SS3 sequence, or one character for Alt with that key): the
// keyboard's codes for it (an extended key, or nothing for a sequence that
// means no key: it is swallowed whole). A mouse report gives 0, kScanMouse and
// fills *mouse.
std::string decodeEscapeSequence(std::string_view seq, MouseEvent* mouse);

// The two codes of an extended key, for building key scripts: ext(kScanUp).
inline std::string ext(unsigned char scan) {
    return std::string(1, '\0') + char(scan);
}

class KeySource {
  public:
    virtual ~KeySource() = default;
    // The next code; waits for a key.
    virtual int readChar() = 0;
    // Never waits: no value when no key is waiting, else takes the next code as
    // readChar would.
    virtual std::optional<int> keyPending() = 0;
};

// The process's keyboard: the terminal once it is started, or an installed
// source. Before either, reading fails with KeyScriptExhausted.
KeySource& keyboard();
// Installs a key source (not owned); returns the previous one. nullptr restores
// the default (which has no keys).
KeySource* setKeyboard(KeySource* source);

// Thrown when a source runs out of keys: a test that waits for a key it never
// scripted fails at once instead of hanging.
class KeyScriptExhausted : public std::runtime_error {
  public:
    KeyScriptExhausted() : std::runtime_error("key script exhausted") {}
};

} // namespace kora
