#include "platform/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "terms/text.h"

#define NCURSES_NOMACROS 1
#include <curses.h>

namespace kora {

namespace {

// PC colour number (0 to 7) -> curses colour.
const short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class ColourMode { mono, eight, sixteen };

// How long the rest of an escape sequence may take to arrive.
constexpr int kSequenceWaitMs = 50;
// Blocking reads that may come back empty in a row before the terminal counts
// as gone although it does not say so.
constexpr int kMaxIdleErrors = 100;

// What the terminal is asked for beyond curses, and how it is put back: mouse
// reports (SGR form), bracketed paste, and keys with modifiers told apart.
constexpr char kModesOn[] = "\033[?1000h\033[?1002h\033[?1006h\033[?2004h\033[>4;1m";
constexpr char kModesOff[] = "\033[>4m\033[?2004l\033[?1006l\033[?1002l\033[?1000l";

// Codes of our own for the Ctrl-arrow keys that terminfo may not name.
constexpr int kOwnCtrlHome = KEY_MAX + 1;
constexpr int kOwnCtrlEnd = KEY_MAX + 2;
constexpr int kOwnCtrlLeft = KEY_MAX + 3;
constexpr int kOwnCtrlRight = KEY_MAX + 4;

class Terminal : public KeySource {
  public:
    bool start(std::string* reason);
    void stop();
    void draw(bool force);
    void suspend();
    void resume();
    bool active() const { return active_; }

    int readChar() override;
    std::optional<int> keyPending() override;

  private:
    bool tooSmall() const { return LINES < kScreenRows || COLS < kScreenCols; }
    void translate(int ch);
    void escape();
    [[noreturn]] void hangUp();
    void sendModes(bool on);
    void bindCtrlKey(const char* capName, const char* xtermSeq, int ownCode, int scan);
    void putCell(int row, int col, Cell cell);
    attr_t attributes(std::uint8_t attr, short& pair);

    bool active_ = false;
    SCREEN* term_ = nullptr;
    KeySource* previousKeyboard_ = nullptr;
    std::deque<int> codes_;
    bool utf8_ = false;
    ColourMode colours_ = ColourMode::mono;
    bool pairReady_[256] = {};
    std::uint64_t drawn_ = ~std::uint64_t(0);
    std::chrono::steady_clock::time_point lastPoll_{};
    int idleErrors_ = 0;
    // Terminal key codes of the Ctrl keys -> scan codes.
    int ctrlCodes_[4] = {0, 0, 0, 0};
    int ctrlScans_[4] = {0, 0, 0, 0};
    int ctrlBound_ = 0;
};

Terminal term;
TerminalExitHook exitHook = nullptr;
volatile std::sig_atomic_t leaving = 0;

// Runs the exit hook once, however many ways out are taken at the same time.
void runExitHook() {
    if (leaving) return;
    leaving = 1;
    if (exitHook) exitHook();
}

void restoreOnSignal(int sig) {
    // Flush what can be flushed and put the terminal back, then die of the
    // signal as if we had not caught it.
    runExitHook();
    if (term.active()) {
        ::write(1, kModesOff, sizeof kModesOff - 1);
        ::endwin();
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Every signal whose default action ends the process.
std::vector<int> terminatingSignals() {
    std::vector<int> sigs = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGSEGV,   SIGABRT, SIGBUS,
                             SIGFPE,  SIGILL,  SIGUSR1, SIGUSR2, SIGPIPE,   SIGALRM, SIGTRAP,
                             SIGSYS,  SIGPROF, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGIO};
#ifdef SIGPWR
    sigs.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    sigs.push_back(SIGSTKFLT);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigs.push_back(sig);
    return sigs;
}

void installSignalHandlers() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int sig : terminatingSignals()) {
        struct sigaction old;
        // A signal ignored by whoever started us stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = restoreOnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
    std::atexit([] { term.stop(); });
}

// Whether the terminal can place the cursor: without that the screen cannot
// be drawn (TERM=dumb draws everything on one line).
bool cursorAddressable() {
    char* cup = ::tigetstr("cup");
    return cup && cup != reinterpret_cast<char*>(-1);
}

bool Terminal::start(std::string* reason) {
    if (active_) return true;
    if (!::isatty(0) || !::isatty(1)) {
        if (reason) *reason = "standard input and output must be a terminal";
        return false;
    }
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    term_ = ::newterm(nullptr, stdout, stdin);
    if (!term_) {
        if (reason) *reason = "cannot start the terminal (is TERM set?)";
        return false;
    }
    ::set_term(term_);
    if (!cursorAddressable()) {
        ::endwin();
        ::delscreen(term_);
        term_ = nullptr;
        const char* name = std::getenv("TERM");
        if (reason)
            *reason = std::string("cannot start the terminal: TERM=") + (name ? name : "") +
                      " cannot place the cursor";
        return false;
    }
    installSignalHandlers();
    ::raw();
    ::noecho();
    ::nonl();
    ::keypad(stdscr, TRUE);
    ::intrflush(stdscr, FALSE);
    ::meta(stdscr, TRUE);
    ::set_escdelay(25);
    colours_ = ColourMode::mono;
    const char* noColour = std::getenv("NO_COLOR");
    bool colourWanted = !noColour || !*noColour;
    if (colourWanted && ::has_colors() && ::start_color() == OK) {
        if (COLORS >= 16 && COLOR_PAIRS >= 128)
            colours_ = ColourMode::sixteen;
        else if (COLORS >= 8 && COLOR_PAIRS >= 64)
            colours_ = ColourMode::eight;
        ::assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    }
    std::memset(pairReady_, 0, sizeof pairReady_);
    pairReady_[0] = true; // fixed by assume_default_colors
    ctrlBound_ = 0;
    bindCtrlKey("kHOM5", "\033[1;5H", kOwnCtrlHome, kScanCtrlHome);
    bindCtrlKey("kEND5", "\033[1;5F", kOwnCtrlEnd, kScanCtrlEnd);
    bindCtrlKey("kLFT5", "\033[1;5D", kOwnCtrlLeft, kScanCtrlLeft);
    bindCtrlKey("kRIT5", "\033[1;5C", kOwnCtrlRight, kScanCtrlRight);
    // Mouse reports are decoded here, in the SGR form, not by curses.
    ::keyok(KEY_MOUSE, FALSE);
    codes_ = {};
    idleErrors_ = 0;
    active_ = true;
    sendModes(true);
    previousKeyboard_ = setKeyboard(this);
    screen().setUtf8Text(utf8_);
    screen().setBeepHandler([] { ::beep(); });
    draw(true);
    return true;
}

void Terminal::bindCtrlKey(const char* capName, const char* xtermSeq, int ownCode, int scan) {
    int code = 0;
    char* cap = ::tigetstr(capName);
    if (cap && cap != reinterpret_cast<char*>(-1)) code = ::key_defined(cap);
    if (code <= 0) code = ::key_defined(xtermSeq);
    if (code <= 0 && ::define_key(xtermSeq, ownCode) == OK) code = ownCode;
    if (code <= 0) return;
    ctrlCodes_[ctrlBound_] = code;
    ctrlScans_[ctrlBound_] = scan;
    ++ctrlBound_;
}

void Terminal::stop() {
    if (!active_) return;
    active_ = false;
    screen().setBeepHandler(nullptr);
    setKeyboard(previousKeyboard_);
    sendModes(false);
    ::endwin();
    ::delscreen(term_);
    term_ = nullptr;
}

// Colour pair 0 cannot be redefined; it is made light grey on black at start
// (the attribute 0x07), and the combination that would have pair 7 takes slot 0's
// place. So 64 pairs serve 8 colours and 128 serve 16.
short pairFor(int index, int lightGreyOnBlack) {
    if (index == lightGreyOnBlack) return 0;
    if (index == 0) return short(lightGreyOnBlack);
    return short(index);
}

attr_t Terminal::attributes(std::uint8_t attr, short& pair) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    pair = 0;
    switch (colours_) {
    case ColourMode::mono: {
        // Without colours the highlights (light grey backgrounds) stay visible.
        attr_t a = A_NORMAL;
        if (bg == 7) a |= A_REVERSE;
        if (fg & 8) a |= A_BOLD;
        return a;
    }
    case ColourMode::eight: {
        pair = pairFor(bg * 8 + (fg & 7), 7);
        if (!pairReady_[pair]) {
            ::init_pair(pair, kPcToCurses[fg & 7], kPcToCurses[bg]);
            pairReady_[pair] = true;
        }
        return (fg & 8) ? A_BOLD : A_NORMAL;
    }
    case ColourMode::sixteen: {
        pair = pairFor(bg * 16 + fg, 7);
        if (!pairReady_[pair]) {
            ::init_pair(pair, short(kPcToCurses[fg & 7] + ((fg & 8) ? 8 : 0)), kPcToCurses[bg]);
            pairReady_[pair] = true;
        }
        return A_NORMAL;
    }
    }
    return A_NORMAL;
}

void Terminal::putCell(int row, int col, Cell cell) {
    short pair = 0;
    attr_t a = attributes(cell.attr, pair);
    if (utf8_) {
        wchar_t wc[2] = {wchar_t(cell.uc ? cell.uc : kCp437[cell.ch]), 0};
        cchar_t cc;
        ::setcchar(&cc, wc, a, pair, nullptr);
        ::mvadd_wch(row, col, &cc);
        return;
    }
    chtype ch;
    switch (cell.ch) {
    case kBoxTopLeft: ch = ACS_ULCORNER; break;
    case kBoxTopRight: ch = ACS_URCORNER; break;
    case kBoxBottomLeft: ch = ACS_LLCORNER; break;
    case kBoxBottomRight: ch = ACS_LRCORNER; break;
    case kBoxHorizontal: ch = ACS_HLINE; break;
    case kBoxVertical: ch = ACS_VLINE; break;
    default: ch = (cell.ch >= 32 && cell.ch < 127) ? chtype(cell.ch) : chtype(cell.ch ? '?' : ' ');
    }
    ::mvaddch(row, col, ch | a | COLOR_PAIR(pair));
}

void Terminal::draw(bool force) {
    if (!active_) return;
    const Screen& s = screen();
    if (!force && drawn_ == s.version()) return;
    drawn_ = s.version();
    if (tooSmall()) {
        ::erase();
        char msg[128];
        std::snprintf(msg, sizeof msg, "Please enlarge the terminal to %dx%d (now %dx%d)",
                      kScreenCols, kScreenRows, COLS, LINES);
        ::mvaddnstr(0, 0, msg, COLS);
        ::curs_set(0);
        ::refresh();
        return;
    }
    for (int r = 0; r < kScreenRows; ++r) {
        bool wideDrawn = false; // the cell before was a wide character's left half
        for (int c = 0; c < kScreenCols; ++c) {
            Cell cell = s.cell(r, c);
            if (utf8_ && cell.uc) {
                bool half = cell.uc == kWideRightHalf;
                if (half && wideDrawn) {
                    wideDrawn = false;
                    continue;
                }
                // What the terminal would not draw in the cells the screen
                // has for it shows as '?' (or a blank for a lone half).
                int width = half ? 1 : ::wcwidth(wchar_t(cell.uc));
                bool pairs = c + 1 < kScreenCols && s.cell(r, c + 1).uc == kWideRightHalf;
                if (half)
                    cell = {' ', cell.attr};
                else if (width != (pairs ? 2 : 1))
                    cell = {'?', cell.attr};
                wideDrawn = !half && width == 2 && pairs;
            } else {
                wideDrawn = false;
            }
            putCell(r, c, cell);
        }
    }
    Pos cur = s.absoluteCursor();
    if (cur.row >= 0 && cur.row < kScreenRows && cur.col >= 0 && cur.col < kScreenCols) {
        ::curs_set(1);
        ::move(cur.row, cur.col);
    } else {
        ::curs_set(0);
    }
    ::refresh();
}

void Terminal::translate(int ch) {
    auto ext = [&](int scan) {
        codes_.push_back(0);
        codes_.push_back(scan);
    };
    if (ch == 27) return escape();
    if (ch == 0) return ext(kScanCtrlSpace);
    if (ch == KEY_RESIZE) {
        ::erase();
        draw(true);
        return;
    }
    for (int i = 0; i < ctrlBound_; ++i)
        if (ch == ctrlCodes_[i]) return ext(ctrlScans_[i]);
    if (ch >= KEY_F(1) && ch <= KEY_F(11)) return ext(kScanF1 + (ch - KEY_F(1)));
    switch (ch) {
    case KEY_UP: return ext(kScanUp);
    case KEY_DOWN: return ext(kScanDown);
    case KEY_LEFT: return ext(kScanLeft);
    case KEY_RIGHT: return ext(kScanRight);
    case KEY_HOME:
    case KEY_A1: return ext(kScanHome);
    case KEY_END:
    case KEY_C1: return ext(kScanEnd);
    case KEY_PPAGE:
    case KEY_A3: return ext(kScanPgUp);
    case KEY_NPAGE:
    case KEY_C3: return ext(kScanPgDn);
    case KEY_IC: return ext(kScanIns);
    case KEY_DC: return ext(kScanDel);
    case KEY_BTAB: return ext(kScanShiftTab);
    case KEY_SR: return ext(kScanShiftUp);
    case KEY_SF: return ext(kScanShiftDown);
    case KEY_SLEFT: return ext(kScanShiftLeft);
    case KEY_SRIGHT: return ext(kScanShiftRight);
    case KEY_SHOME: return ext(kScanShiftHome);
    case KEY_SEND: return ext(kScanShiftEnd);
    case KEY_ENTER:
    case '\n': codes_.push_back(13); return;
    case KEY_BACKSPACE:
    case 127: codes_.push_back(8); return;
    default: break;
    }
    // A plain byte; 0 would read as the start of an extended key, and the
    // terminal's other keys have no meaning here.
    if (ch > 0 && ch < 256) codes_.push_back(ch);
}

// An ESC from curses: the Esc key, Alt with a key (ESC and the key's bytes
// arrive together), or the start of a sequence curses did not know, whose
// remaining bytes are on their way. Such a sequence is read to its end and
// decoded, or swallowed whole: it never reaches the program as an Esc
// followed by letters.
void Terminal::escape() {
    ::timeout(0);
    int next = ::getch();
    if (next == ERR || next == 27 || next > 255) {
        ::timeout(-1);
        codes_.push_back(27);
        if (next != ERR) translate(next);
        return;
    }
    std::string seq(1, char(next));
    ::timeout(kSequenceWaitMs);
    if (next == '[' || next == 'O') {
        for (;;) {
            int c = ::getch();
            if (c == ERR || c > 255) break; // cut short: what came is dropped
            seq += char(c);
            if (seq.size() > 64) break;
            bool finalByte = c >= 0x40 && c <= 0x7E && seq != "[[";
            if (next == 'O' || finalByte) break;
        }
        // A terminal without the SGR form reports the mouse in three raw bytes.
        for (int i = 0; seq == "[M" && i < 3; ++i)
            if (int c = ::getch(); c != ERR && c < 256) seq += char(c);
    } else if (next >= 0xC0) {
        // Alt with a character beyond ASCII: its other UTF-8 bytes go too.
        for (int i = 0; i < 3; ++i) {
            int c = ::getch();
            if (c == ERR) break;
            if ((c & 0xC0) != 0x80) {
                ::ungetch(c);
                break;
            }
        }
    }
    ::timeout(-1);
    MouseEvent mouse;
    std::string codes = decodeEscapeSequence(seq, &mouse);
    if (codes == ext(kScanMouse)) setLastMouseEvent(mouse);
    for (char c : codes)
        codes_.push_back(static_cast<unsigned char>(c));
}

// After a blocking read found no key: whether the terminal has gone (end of
// input, an error or a hang-up on it). A byte curses did not see yet is given
// back to it.
bool inputGone() {
    if (errno == EINTR) return false;
    struct pollfd p = {0, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return errno != EINTR;
    if (p.revents & (POLLERR | POLLNVAL)) return true;
    if (!(p.revents & (POLLIN | POLLHUP))) return false;
    unsigned char byte;
    ssize_t n = ::read(0, &byte, 1);
    if (n == 1) {
        ::ungetch(byte);
        return false;
    }
    return n == 0 || (errno != EAGAIN && errno != EINTR);
}

int Terminal::readChar() {
    for (;;) {
        if (!codes_.empty() && !tooSmall()) {
            int c = codes_.front();
            codes_.pop_front();
            return c;
        }
        // Keys typed while the screen cannot be shown are dropped.
        codes_ = {};
        draw(false);
        ::timeout(-1);
        errno = 0;
        int ch = ::getch();
        if (ch == ERR) {
            // A closed terminal answers every read at once: without this the
            // loop would spin for ever.
            if (inputGone() || ++idleErrors_ > kMaxIdleErrors) hangUp();
            continue;
        }
        idleErrors_ = 0;
        translate(ch);
    }
}

std::optional<int> Terminal::keyPending() {
    if (codes_.empty()) {
        // A long computation polls here between steps: keep the display
        // current without redrawing on every poll.
        auto now = std::chrono::steady_clock::now();
        if (now - lastPoll_ > std::chrono::milliseconds(30)) {
            lastPoll_ = now;
            draw(false);
            ::timeout(0);
            int ch = ::getch();
            ::timeout(-1);
            if (ch != ERR) translate(ch);
        }
    }
    if (codes_.empty() || tooSmall()) {
        codes_ = {};
        return std::nullopt;
    }
    int c = codes_.front();
    codes_.pop_front();
    return c;
}

void Terminal::sendModes(bool on) {
    std::fflush(stdout);
    const char* modes = on ? kModesOn : kModesOff;
    ssize_t ignored = ::write(1, modes, std::strlen(modes));
    (void)ignored;
}

// The terminal has gone: the same way out as a hang-up signal.
void Terminal::hangUp() {
    runExitHook();
    stop();
    std::signal(SIGHUP, SIG_DFL);
    std::raise(SIGHUP);
    std::_Exit(128 + SIGHUP);
}

void Terminal::suspend() {
    if (!active_) return;
    ::def_prog_mode();
    sendModes(false);
    ::endwin();
}

void Terminal::resume() {
    if (!active_) return;
    ::reset_prog_mode();
    sendModes(true);
    ::clearok(curscr, TRUE);
    draw(true);
}

} // namespace

bool startTerminal(std::string* reason) {
    return term.start(reason);
}
void stopTerminal() {
    term.stop();
}
bool terminalActive() {
    return term.active();
}
void refreshTerminal() {
    term.draw(false);
}
void suspendTerminal() {
    term.suspend();
}
void resumeTerminal() {
    term.resume();
}
void setTerminalExitHook(TerminalExitHook hook) {
    exitHook = hook;
}

} // namespace kora
