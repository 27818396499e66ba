// The web back end: the same interface as the curses one, for the browser
// page. The screen's cells go to the page (page/kora.js draws them) whenever
// the program waits for a key; the page's key events arrive already turned
// into the keyboard's codes. The key wait blocks through Asyncify: the
// program sleeps in a promise that the next key event resolves, so the page
// stays live while it waits, and a long reduction yields to the page every
// few tens of milliseconds when it polls for End.

#include <emscripten.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "terms/text.h"

namespace kora {

namespace {

// A mouse report in the page's queue of codes: the event's fields follow.
constexpr int kMouseMark = -2;

// The next code the page has queued, -1 when there is none.
EM_JS(int, pageTakeCode, (), { return Module.koraTakeCode(); });
// Sleeps until the page has a code waiting.
EM_ASYNC_JS(void, pageWaitCode, (), { await Module.koraWaitCode(); });
// Draws the cells (code points and attributes, row by row) and the cursor.
EM_JS(void, pageDraw, (const std::uint32_t* chars, const std::uint8_t* attrs, int row, int col),
      { Module.koraDraw(chars, attrs, row, col); });
EM_JS(void, pageBeep, (), { Module.koraBeep(); });
// Writes the storage back to IndexedDB (at most one write at a time).
EM_JS(void, pageSync, (), { Module.koraSync(); });
EM_JS(void, pageEnded, (), { Module.koraEnded(); });

class WebScreen : public KeySource {
  public:
    void start();
    void stop();
    void draw(bool force);
    bool active() const { return active_; }

    int readChar() override;
    std::optional<int> keyPending() override;

  private:
    void takeCodes();

    bool active_ = false;
    KeySource* previousKeyboard_ = nullptr;
    std::deque<int> codes_;
    std::uint64_t drawn_ = ~std::uint64_t(0);
    std::chrono::steady_clock::time_point lastYield_{};
    std::uint32_t chars_[kScreenRows * kScreenCols] = {};
    std::uint8_t attrs_[kScreenRows * kScreenCols] = {};
};

WebScreen web;
TerminalExitHook exitHook = nullptr;

void WebScreen::start() {
    if (active_) return;
    active_ = true;
    codes_ = {};
    previousKeyboard_ = setKeyboard(this);
    screen().setUtf8Text(true);
    screen().setBeepHandler([] { pageBeep(); });
    draw(true);
}

void WebScreen::stop() {
    if (!active_) return;
    active_ = false;
    screen().setBeepHandler(nullptr);
    setKeyboard(previousKeyboard_);
    draw(true);
    pageSync();
    pageEnded();
}

void WebScreen::draw(bool force) {
    const Screen& s = screen();
    if (!force && drawn_ == s.version()) return;
    drawn_ = s.version();
    for (int r = 0; r < kScreenRows; ++r) {
        for (int c = 0; c < kScreenCols; ++c) {
            Cell cell = s.cell(r, c);
            std::uint32_t ch = cell.uc ? std::uint32_t(cell.uc) : std::uint32_t(kCp437[cell.ch]);
            chars_[r * kScreenCols + c] = ch;
            attrs_[r * kScreenCols + c] = cell.attr;
        }
    }
    Pos cur = s.absoluteCursor();
    pageDraw(chars_, attrs_, cur.row, cur.col);
}

void WebScreen::takeCodes() {
    for (int c = pageTakeCode(); c != -1; c = pageTakeCode()) {
        if (c != kMouseMark) {
            codes_.push_back(c);
            continue;
        }
        MouseEvent m;
        m.action = MouseEvent::Action(pageTakeCode());
        m.button = pageTakeCode();
        m.row = pageTakeCode();
        m.col = pageTakeCode();
        // The event belongs to the key when it is read; a second report before
        // then would overwrite the first, so the reports wait in the codes.
        codes_.push_back(kMouseMark);
        codes_.push_back(int(m.action));
        codes_.push_back(m.button);
        codes_.push_back(m.row);
        codes_.push_back(m.col);
    }
}

int WebScreen::readChar() {
    for (;;) {
        if (!codes_.empty()) {
            int c = codes_.front();
            codes_.pop_front();
            if (c != kMouseMark) return c;
            MouseEvent m;
            m.action = MouseEvent::Action(codes_[0]);
            m.button = codes_[1];
            m.row = codes_[2];
            m.col = codes_[3];
            codes_.erase(codes_.begin(), codes_.begin() + 4);
            setLastMouseEvent(m);
            codes_.push_front(kScanMouse);
            return 0;
        }
        draw(false);
        // What the last command wrote (a save, a log) is kept before the wait.
        pageSync();
        takeCodes();
        if (codes_.empty()) {
            pageWaitCode();
            // The page has just had its turn: a reduction that follows the key
            // works its first 30 ms undisturbed.
            lastYield_ = std::chrono::steady_clock::now();
        }
    }
}

std::optional<int> WebScreen::keyPending() {
    if (codes_.empty()) {
        auto now = std::chrono::steady_clock::now();
        if (now - lastYield_ > std::chrono::milliseconds(30)) {
            // The page draws and takes its events only while the program sleeps.
            draw(false);
            emscripten_sleep(0);
            lastYield_ = std::chrono::steady_clock::now();
        }
        takeCodes();
    }
    if (codes_.empty()) return std::nullopt;
    return readChar();
}

} // namespace

bool startTerminal(std::string* /*reason*/) {
    web.start();
    return true;
}
void stopTerminal() {
    web.stop();
}
bool terminalActive() {
    return web.active();
}
void refreshTerminal() {
    web.draw(false);
}
// There is no child process in the browser: nothing to hand over.
void suspendTerminal() {}
void resumeTerminal() {
    web.draw(true);
}
void setTerminalExitHook(TerminalExitHook hook) {
    exitHook = hook;
}

} // namespace kora
