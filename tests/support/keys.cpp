/*
 * Plays a byte string as keyboard input. Both read calls test for the end, run the hook with the
 * index and then share deliver, which alone advances next_.
 */
#include "keys.h"

namespace kora {

std::string mouseKey(const MouseEvent& event) {
    return ext(kScanMouse) + char(event.action) + char(event.button) + char(event.row) +
           char(event.col);
}

ScriptedKeys::ScriptedKeys(std::string codes, bool install)
    : codes_(std::move(codes)), installed_(install) {
    if (installed_) previous_ = setKeyboard(this);
}

ScriptedKeys::~ScriptedKeys() {
    // A source installed later and still current is left in place.
    if (installed_ && &keyboard() == this) setKeyboard(previous_);
}

int ScriptedKeys::readChar() {
    if (next_ >= codes_.size()) throw KeyScriptExhausted();
    if (onRead_) onRead_(next_);
    return deliver();
}

std::optional<int> ScriptedKeys::keyPending() {
    if (next_ >= codes_.size()) return std::nullopt;
    if (onRead_) onRead_(next_);
    return deliver();
}

int ScriptedKeys::deliver() {
    int c = static_cast<unsigned char>(codes_[next_++]);
    // With fewer than four codes left, the key goes out without an event.
    if (afterZero_ && c == kScanMouse && next_ + 4 <= codes_.size()) {
        // The four codes after a mouse key are its event (see mouseKey).
        auto at = [&](std::size_t i) { return static_cast<unsigned char>(codes_[next_ + i]); };
        setLastMouseEvent({MouseEvent::Action(at(0)), at(1), at(2), at(3)});
        next_ += 4;
    }
    // A 0 right after a marking 0 is itself the extended code, so in 0 0 0 the first and third
    // mark.
    afterZero_ = !afterZero_ && c == 0;
    return c;
}

} // namespace kora
