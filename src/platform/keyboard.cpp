#include "platform/keyboard.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kora {

namespace {

MouseEvent lastMouse;

// The numbers of a CSI sequence's parameters ("1;5" -> 1, 5); a missing one
// is 0 (its default).
std::vector<int> csiParameters(std::string_view params) {
    std::vector<int> out(1, 0);
    for (char c : params) {
        if (c == ';')
            out.push_back(0);
        else if (c >= '0' && c <= '9')
            out.back() = std::min(out.back() * 10 + (c - '0'), 100000);
    }
    return out;
}

// The key of a sequence without modifiers, by its final byte ("[A", "OA") or
// its number ("[3~"); 0 when it names no key.
int plainKey(char final, int number) {
    switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return kScanF1;
    case 'Q': return kScanF1 + 1;
    case 'R': return kScanF1 + 2;
    case 'S': return kScanF1 + 3;
    case 'Z': return kScanShiftTab;
    case '~': break;
    default: return 0;
    }
    switch (number) {
    case 1:
    case 7: return kScanHome;
    case 2: return kScanIns;
    case 3: return kScanDel;
    case 4:
    case 8: return kScanEnd;
    case 5: return kScanPgUp;
    case 6: return kScanPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return kScanF1 + (number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return kScanF1 + 5 + (number - 17);
    case 23: return kScanF11;
    default: return 0;
    }
}

// The key with Shift (modifier 2) or Ctrl (modifier 5) where the keyboard has
// a code for that combination; the plain key otherwise.
int modifiedKey(int key, int modifier) {
    if (modifier == 2) {
        switch (key) {
        case kScanUp: return kScanShiftUp;
        case kScanDown: return kScanShiftDown;
        case kScanLeft: return kScanShiftLeft;
        case kScanRight: return kScanShiftRight;
        case kScanHome: return kScanShiftHome;
        case kScanEnd: return kScanShiftEnd;
        default: break;
        }
    }
    if (modifier == 5) {
        switch (key) {
        case kScanLeft: return kScanCtrlLeft;
        case kScanRight: return kScanCtrlRight;
        case kScanHome: return kScanCtrlHome;
        case kScanEnd: return kScanCtrlEnd;
        default: break;
        }
    }
    return key;
}

// A character key with modifiers, as the terminals report them when asked to
// tell apart what a plain control code cannot (Ctrl-Shift-Z).
std::string modifiedCharacter(int code, int modifier) {
    int bits = std::max(modifier, 1) - 1;
    bool shift = bits & 1, ctrl = bits & 4;
    if (ctrl && (code == 'z' || code == 'Z') && (shift || code == 'Z')) return ext(kScanCtrlShiftZ);
    if (ctrl && code >= '@' && code <= '~') return std::string(1, char(code & 0x1F));
    if (code > 0 && code < 127 && modifier <= 2) return std::string(1, char(code));
    return "";
}

std::string mouseReport(std::string_view params, char final, MouseEvent* mouse) {
    std::vector<int> p = csiParameters(params);
    if (p.size() != 3 || p[1] < 1 || p[2] < 1) return "";
    int b = p[0];
    MouseEvent e;
    e.row = p[2] - 1;
    e.col = p[1] - 1;
    e.button = b & 3;
    if (b & 64) {
        if ((b & 3) > 1) return ""; // horizontal wheel
        e.action = (b & 1) ? MouseEvent::Action::wheelDown : MouseEvent::Action::wheelUp;
        e.button = 0;
    } else if (final == 'm') {
        e.action = MouseEvent::Action::release;
    } else if (b & 32) {
        if ((b & 3) == 3) return ""; // movement without a button
        e.action = MouseEvent::Action::drag;
    } else {
        if ((b & 3) == 3) return "";
        e.action = MouseEvent::Action::press;
    }
    if (mouse) *mouse = e;
    return ext(kScanMouse);
}

// The keyboard before a terminal or a script is installed: it has no keys.
class NoKeys : public KeySource {
  public:
    int readChar() override { throw KeyScriptExhausted(); }
    std::optional<int> keyPending() override { return std::nullopt; }
};

NoKeys noKeys;
KeySource* installed = &noKeys;

} // namespace

KeySource& keyboard() {
    return *installed;
}

KeySource* setKeyboard(KeySource* source) {
    KeySource* previous = installed;
    installed = source ? source : &noKeys;
    return previous;
}

unsigned char altScan(int c) {
    // The PC keyboard's letter keys, row by row.
    static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const unsigned char firsts[] = {16, 30, 44};
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    for (int r = 0; r < 3; ++r)
        if (const char* at = c > 0 && c < 128 ? std::strchr(rows[r], c) : nullptr)
            return static_cast<unsigned char>(firsts[r] + (at - rows[r]));
    return kScanAlt;
}

const MouseEvent& lastMouseEvent() {
    return lastMouse;
}

void setLastMouseEvent(const MouseEvent& event) {
    lastMouse = event;
}

std::string decodeEscapeSequence(std::string_view seq, MouseEvent* mouse) {
    if (seq.size() == 1) return ext(altScan(static_cast<unsigned char>(seq[0])));
    if (seq.size() < 2) return "";
    char intro = seq[0], final = seq.back();
    if (intro == 'O') {
        if (seq.size() != 2) return "";
        if (final == 'M') return "\r"; // the keypad's Enter
        int key = plainKey(final, 0);
        return key && final != 'Z' ? ext(static_cast<unsigned char>(key)) : "";
    }
    if (intro != '[') return "";
    if (seq.size() == 5 && seq[1] == 'M') {
        // The old form: button, column and row as bytes, each plus 32.
        auto at = [&](size_t i) { return std::to_string(static_cast<unsigned char>(seq[i]) - 32); };
        int b = static_cast<unsigned char>(seq[2]) - 32;
        if ((b & 3) == 3 && !(b & 64)) return ""; // a release, of no button known
        return mouseReport(at(2) + ";" + at(3) + ";" + at(4), 'M', mouse);
    }
    std::string_view params = seq.substr(1, seq.size() - 2);
    if (!params.empty() && params[0] == '<') {
        if (final != 'M' && final != 'm') return "";
        return mouseReport(params.substr(1), final, mouse);
    }
    // Private parameters ("[?..", "[>..") are reports, not keys.
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return "";
    std::vector<int> p = csiParameters(params);
    int number = p[0], modifier = p.size() > 1 ? p[1] : 1;
    if (final == '~' && number == 200) return ext(kScanPasteStart);
    if (final == '~' && number == 201) return ext(kScanPasteEnd);
    if (final == '~' && number == 27 && p.size() == 3) return modifiedCharacter(p[2], modifier);
    if (final == 'u') return modifiedCharacter(number, modifier);
    // rxvt's Shift with an arrow.
    if (params.empty() && final >= 'a' && final <= 'd')
        return ext(modifiedKey(plainKey(char(final - 'a' + 'A'), 0), 2));
    int key = plainKey(final, number);
    if (!key || p.size() > 2) return "";
    return ext(static_cast<unsigned char>(modifiedKey(key, modifier)));
}

} // namespace kora
