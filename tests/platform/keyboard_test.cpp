#include "keys.h"
#include "platform/keyboard.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

using Action = MouseEvent::Action;

TEST(Keyboard, EscapeSequencesDecodeToOneKeyOrNothing) {
    struct Case {
        std::string seq; // after ESC
        std::string codes;
    } cases[] = {
        {"[A", ext(kScanUp)},
        {"OD", ext(kScanLeft)},
        {"[3~", ext(kScanDel)},
        {"[6~", ext(kScanPgDn)},
        {"[13~", ext(kScanF1 + 2)},
        {"OR", ext(kScanF1 + 2)},
        {"[1;5C", ext(kScanCtrlRight)},
        {"[1;2A", ext(kScanShiftUp)},
        {"[1;2F", ext(kScanShiftEnd)},
        {"[c", ext(kScanShiftRight)},
        {"[1;3C", ext(kScanRight)}, // Alt with an arrow: the arrow
        {"[200~", ext(kScanPasteStart)},
        {"[201~", ext(kScanPasteEnd)},
        {"[27;6;90~", ext(kScanCtrlShiftZ)},
        {"[122;6u", ext(kScanCtrlShiftZ)},
        {"[122;5u", "\x1a"},
        {"OM", "\r"},
        // Alt with a key: one extended key, never Esc and the letter.
        {"f", ext(33)},
        {"Y", ext(21)},
        {"q", ext(16)},
        {"m", ext(50)},
        {"1", ext(kScanAlt)},
        {"\x7f", ext(kScanAlt)},
        // Sequences that are no key are swallowed whole.
        {"[I", ""},
        {"[?1;2c", ""},
        {"[>0;95;0c", ""},
        {"[99~", ""},
        {"[1;5;7A", ""},
        {"Ox", ""},
        {"]0;title", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeEscapeSequence(c.seq, nullptr), c.codes) << c.seq;
}

TEST(Keyboard, MouseReportsBecomeAMouseKey) {
    struct Case {
        std::string seq;
        bool key;
        MouseEvent event;
    } cases[] = {
        {"[<0;12;5M", true, {Action::press, 0, 4, 11}},
        {"[<2;1;1M", true, {Action::press, 2, 0, 0}},
        {"[<0;80;25m", true, {Action::release, 0, 24, 79}},
        {"[<32;3;4M", true, {Action::drag, 0, 3, 2}},
        {"[<64;3;4M", true, {Action::wheelUp, 0, 3, 2}},
        {"[<65;3;4M", true, {Action::wheelDown, 0, 3, 2}},
        {"[<16;3;4M", true, {Action::press, 0, 3, 2}}, // with Ctrl
        {"[<35;3;4M", false, {}},                      // movement alone
        {"[<66;3;4M", false, {}},                      // the horizontal wheel
        {"[<0;0;4M", false, {}},
        {"[<0;3M", false, {}},
        // The old form, where the SGR one is not known: bytes plus 32.
        {"[M !&", true, {Action::press, 0, 5, 0}},
        {"[M`$%", true, {Action::wheelUp, 0, 4, 3}},
        {"[M#!!", false, {}},
    };
    for (const Case& c : cases) {
        MouseEvent e{Action::release, 9, 99, 99};
        std::string codes = decodeEscapeSequence(c.seq, &e);
        EXPECT_EQ(codes, c.key ? ext(kScanMouse) : "") << c.seq;
        if (c.key) {
            EXPECT_EQ(e, c.event) << c.seq;
        }
    }
}

TEST(Keyboard, AScriptedMouseKeyIsTwoCodesAndSetsTheEvent) {
    MouseEvent e{Action::press, 0, 7, 30};
    ScriptedKeys k(std::string("a").append(mouseKey(e)).append("b").append(1, '\0').append("x"));
    EXPECT_EQ(k.readChar(), 'a');
    EXPECT_EQ(k.readChar(), 0);
    EXPECT_EQ(k.readChar(), kScanMouse);
    EXPECT_EQ(lastMouseEvent(), e);
    EXPECT_EQ(k.readChar(), 'b');
    // Only the second code of an extended key can start a mouse event.
    EXPECT_EQ(k.readChar(), 0);
    EXPECT_EQ(k.readChar(), 'x');
    EXPECT_EQ(k.remaining(), 0u);
}

} // namespace
} // namespace kora
