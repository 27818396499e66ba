#pragma once
// Scripted keys for the tests of the full-screen program: a key source that
// plays a script of the keyboard's codes.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace kora {

// The codes of a mouse key in a ScriptedKeys script: ScriptedKeys delivers
// them as the key 0, kScanMouse and sets lastMouseEvent.
std::string mouseKey(const MouseEvent& event);

// A scripted keyboard for tests: delivers the bytes of `codes` one by one
// (use ext() for extended keys, mouseKey() for mouse reports), then throws KeyScriptExhausted from
// readChar; keyPending then reports no key. Installs itself as the process's keyboard for its
// lifetime and puts the previous one back afterwards.
class ScriptedKeys : public KeySource {
  public:
    explicit ScriptedKeys(std::string codes, bool install = true);
    ~ScriptedKeys() override;
    ScriptedKeys(const ScriptedKeys&) = delete;
    ScriptedKeys& operator=(const ScriptedKeys&) = delete;

    int readChar() override;
    std::optional<int> keyPending() override;
    // Appends more codes to the script.
    void add(std::string_view codes) { codes_ += codes; }
    // How many codes have not been read yet.
    std::size_t remaining() const { return codes_.size() - next_; }
    // Called before each code is delivered (readChar or keyPending), with its
    // index in the script: a test looks at the screen while a key is awaited.
    void onRead(std::function<void(std::size_t)> f) { onRead_ = std::move(f); }

  private:
    int deliver();

    std::string codes_;
    std::size_t next_ = 0;
    bool afterZero_ = false; // the last code delivered was the 0 of an extended key
    bool installed_;
    KeySource* previous_ = nullptr;
    std::function<void(std::size_t)> onRead_;
};

} // namespace kora
