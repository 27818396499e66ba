/*
 * Turns the keyboard's raw codes into Key values, one per call of readKey(). A zero code announces
 * a second one that tells which special key or mouse event came; other codes stand alone. The
 * click test looks at the most recent mouse event, so it belongs right after the read that
 * returned the key.
 */
#include "platform/keyboard.h"
#include "shell/windows.h"

namespace kora {

bool isMouse(const Key& k) {
    return k.kind == KeyKind::other && k.value == kScanMouse;
}

bool isClick(const Key& k) {
    return isMouse(k) && lastMouseEvent().action == MouseEvent::Action::press &&
           lastMouseEvent().button == 0;
}

Key readKey() {
    int c = keyboard().readChar() & 0xFF;
    if (c == 0) {
        int s = keyboard().readChar() & 0xFF;
        if (s == kScanMouse) {
            auto a = lastMouseEvent().action;
            // Releases and drags are swallowed by reading on, so a caller waiting for a key never
            // wakes for them.
            if (a == MouseEvent::Action::release || a == MouseEvent::Action::drag) return readKey();
            return {KeyKind::other, kScanMouse};
        }
        switch (s) {
        case 15: return {KeyKind::btab};
        case 71: return {KeyKind::home};
        case 72: return {KeyKind::up};
        case 75: return {KeyKind::left};
        case 77: return {KeyKind::right};
        case 79: return {KeyKind::end};
        case 80: return {KeyKind::down};
        case 82: return {KeyKind::ins};
        case 83: return {KeyKind::del};
        case kScanPgUp:
        case kScanPgDn:
        case kScanCtrlHome:
        case kScanCtrlEnd: return {KeyKind::other, s};
        default: break;
        }
        // 59 becomes function key 1 and 68 becomes 10.
        if (s >= 59 && s <= 69) return {KeyKind::fkey, s - 58};
        return {KeyKind::other};
    }
    switch (c) {
    case 3: return {KeyKind::break_};
    case 8: return {KeyKind::bdel};
    case 9: return {KeyKind::tab};
    case 13: return {KeyKind::cr};
    case 27: return {KeyKind::esc};
    default: return {KeyKind::char_, c};
    }
}

} // namespace kora
