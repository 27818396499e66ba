#include "platform/keyboard.h"

namespace kora {

namespace {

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

ScriptedKeys::ScriptedKeys(std::string codes, bool install)
    : codes_(std::move(codes)), installed_(install) {
    if (installed_) previous_ = setKeyboard(this);
}

ScriptedKeys::~ScriptedKeys() {
    if (installed_ && installed == this) setKeyboard(previous_);
}

int ScriptedKeys::readChar() {
    if (next_ >= codes_.size()) throw KeyScriptExhausted();
    if (onRead_) onRead_(next_);
    return static_cast<unsigned char>(codes_[next_++]);
}

std::optional<int> ScriptedKeys::keyPending() {
    if (next_ >= codes_.size()) return std::nullopt;
    if (onRead_) onRead_(next_);
    return static_cast<unsigned char>(codes_[next_++]);
}

} // namespace kora
