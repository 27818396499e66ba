#include "shell/opinion_view.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "run/log.h"
#include "shell/initial.h"
#include "shell/util.h"
#include "terms/textfile.h"

namespace kora {

namespace {

OpinionDoorOpener opener = nullptr;
const QueuedOpinionDoor* queuedDoor = nullptr;
KoraOpinionDoorFn door = nullptr;
bool opened = false;
std::string unavailable; // why the door cannot be used, until said on screen

// How long one solver query may take.
constexpr unsigned kTimeoutMs = 2000;

// The keyboard while the view waits: the code the wait found waiting is
// delivered first, then the keyboard's own.
class HeldKey : public KeySource {
  public:
    HeldKey() : inner_(keyboard()) { previous_ = setKeyboard(this); }
    ~HeldKey() override { setKeyboard(previous_); }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;

    int readChar() override {
        if (held_) return *std::exchange(held_, std::nullopt);
        return inner_.readChar();
    }
    std::optional<int> keyPending() override {
        if (held_) return std::exchange(held_, std::nullopt);
        return inner_.keyPending();
    }
    // Whether a key waits; it stays to be read.
    bool waiting() {
        if (!held_) held_ = inner_.keyPending();
        return held_.has_value();
    }

  private:
    KeySource& inner_;
    KeySource* previous_ = nullptr;
    std::optional<int> held_;
};

// The lines in the opinion colour, the window's own colour kept for the rest.
// The same lines as comments of the log, when there is one.
void writeInColour(const std::string& lines, Sink* comments) {
    Screen& s = screen();
    unsigned char own = s.textAttr();
    s.setTextAttr(kOpinionAttr);
    s.writeText(wrapAtBlanks(lines, s.innerWidth()));
    s.setTextAttr(own);
    s.writeText("\n");
    if (comments) comments->write(commentLines(lines));
}

// A verdict as the door tells it, in the order the summary counts them.
enum class Told { Proved, Valid, Overflow, False, Unknown };

// The door's word for each, read once as it arrives.
constexpr const char* kToldWords[] = {"proved", "valid", "overflow", "false", "unknown"};

std::optional<Told> toldOf(const char* word) {
    for (size_t k = 0; k < std::size(kToldWords); ++k)
        if (std::strcmp(word, kToldWords[k]) == 0) return static_cast<Told>(k);
    return std::nullopt;
}

} // namespace

struct OpinionView::State {
    std::mutex m;
    std::condition_variable changed;
    std::map<int, std::string> lines;
    std::map<int, Told> verdicts;
    std::map<int, long> failingAt;
    bool done = false;
    bool stop = false; // the Prove has ended: no more questions
    std::string text;
};

namespace {

int emitLines(void* context, int number, const char* verdict, const char* lines, long failingAt) {
    auto* st = static_cast<OpinionView::State*>(context);
    std::lock_guard<std::mutex> lock(st->m);
    st->lines[number] = lines;
    if (std::optional<Told> v = toldOf(verdict)) st->verdicts[number] = *v;
    if (failingAt >= 0) st->failingAt[number] = failingAt;
    st->changed.notify_all();
    return st->stop ? 1 : 0;
}

} // namespace

void setOpinionDoor(OpinionDoorOpener o) {
    opener = o;
    queuedDoor = nullptr;
    door = nullptr;
    opened = false;
    unavailable.clear();
}

void setQueuedOpinionDoor(const QueuedOpinionDoor* d) {
    setOpinionDoor(nullptr);
    queuedDoor = d;
}

OpinionView::OpinionView(const std::string& fileName) {
    if ((!opener && !queuedDoor) || !settingIs("opinion", "On")) return;
    ReadResult program = readTextFile(fileName);
    if (!program.text) return;
    if (queuedDoor) {
        // Once it could not be used, it is not tried again in the session.
        if (opened) return;
        queued_ = queuedDoor;
        state_ = std::make_shared<State>();
        state_->text = std::move(*program.text);
        queued_->start(state_->text.data(), state_->text.size(), kTimeoutMs,
                       settingIs("16-bit arithmetic", "Off") ? 1 : 0);
        return;
    }
    if (!opened) {
        opened = true;
        std::string why;
        door = opener(why);
        if (!door) unavailable = "Second opinion: not available (" + why + ")";
    }
    if (!door) return;
    state_ = std::make_shared<State>();
    state_->text = std::move(*program.text);
    // The view waits for the thread at its end and joins it, so that nothing
    // of it is left running when the program exits.
    int unbounded = settingIs("16-bit arithmetic", "Off") ? 1 : 0;
    thread_ = std::thread([st = state_, entry = door, unbounded] {
        entry(st->text.data(), st->text.size(), kTimeoutMs, unbounded, emitLines, st.get());
        std::lock_guard<std::mutex> lock(st->m);
        st->done = true;
        st->changed.notify_all();
    });
}

void OpinionView::take(bool wait) const {
    if (!queued_ || state_->done) return;
    std::string why;
    switch (queued_->take(emitLines, state_.get(), wait, why)) {
    case 0: return;
    case 1: break;
    default:
        opened = true;
        unavailable = "Second opinion: not available (" + why + ")";
        break;
    }
    state_->done = true;
}

void OpinionView::showSummary(const RunResult& run, Sink* comments) {
    if (!settingIs("opinion", "On")) return;
    std::map<int, Told> verdicts;
    take(false);
    if (state_) {
        std::lock_guard<std::mutex> lock(state_->m);
        verdicts = state_->verdicts;
    }
    // In the order of the verdicts, then "not proved": a condition without an
    // opinion, or with an unknown one, counts as the rules say. "valid" is
    // valid beyond the rules (the line fits the window).
    const char* const kinds[] = {"proved", "valid", "overflow", "false", "unknown", "not proved"};
    constexpr int kNotProved = 5;
    int counts[6] = {};
    for (const ConditionResult& c : run.reports) {
        auto it = verdicts.find(c.number);
        if (it != verdicts.end() && it->second != Told::Unknown)
            ++counts[static_cast<int>(it->second)];
        else if (c.proved())
            ++counts[static_cast<int>(Told::Proved)];
        else
            ++counts[it != verdicts.end() ? static_cast<int>(Told::Unknown) : kNotProved];
    }
    size_t n = run.reports.size();
    std::string line = std::to_string(n) + (n == 1 ? " condition:" : " conditions:");
    std::string shown = line; // the same, each count whole on the window's rows
    const char* sep = " ";
    size_t width = size_t(std::max(1, screen().innerWidth())), row = 0;
    for (int k = 0; k < 6; ++k)
        if (counts[k]) {
            std::string count = std::to_string(counts[k]) + " " + kinds[k];
            line += sep + count;
            // With the comma after it, a count must fit the row.
            if (shown.size() - row + std::strlen(sep) + count.size() + 1 > width) {
                shown += ",\n  ";
                row = shown.size() - 2;
            } else {
                shown += sep;
            }
            shown += count;
            sep = ", ";
        }
    screen().writeText(shown + "\n");
    if (comments) comments->write(commentLines(line));
}

long OpinionView::failingAt(int number) const {
    if (!state_) return -1;
    take(false);
    std::lock_guard<std::mutex> lock(state_->m);
    auto it = state_->failingAt.find(number);
    return it == state_->failingAt.end() ? -1 : it->second;
}

void OpinionView::stop() {
    if (!state_) return;
    if (queued_) {
        if (!state_->stop) queued_->stop();
        state_->stop = true;
        return;
    }
    std::lock_guard<std::mutex> lock(state_->m);
    state_->stop = true;
}

OpinionView::~OpinionView() {
    if (!state_) return;
    if (queued_) {
        stop();
        return;
    }
    // The door's pipeline serves one thread at a time, and ends with the
    // process: the thread is done before the next Prove or the exit.
    {
        std::unique_lock<std::mutex> lock(state_->m);
        state_->stop = true;
        state_->changed.wait(lock, [&] { return state_->done; });
    }
    if (thread_.joinable()) thread_.join();
}

bool OpinionView::showThenWait(int number, const std::function<bool()>& wait, Sink* comments) {
    // Said once in the session: the door is not opened again.
    if (!unavailable.empty()) writeInColour(std::exchange(unavailable, std::string()), comments);
    if (!state_) return wait();
    HeldKey keys;
    if (queued_) {
        // No thread here: what has come is read between the waits for it.
        for (bool waited = false;; waited = true) {
            take(waited);
            if (!unavailable.empty()) {
                writeInColour(std::exchange(unavailable, std::string()), comments);
                break;
            }
            auto it = state_->lines.find(number);
            if (it != state_->lines.end()) {
                writeInColour(it->second, comments);
                break;
            }
            if (state_->done || keys.waiting()) break;
        }
        return wait();
    }
    std::unique_lock<std::mutex> lock(state_->m);
    for (;;) {
        auto it = state_->lines.find(number);
        if (it != state_->lines.end()) {
            std::string lines = it->second;
            lock.unlock();
            writeInColour(lines, comments);
            break;
        }
        if (state_->done) break;
        lock.unlock();
        if (keys.waiting()) break;
        lock.lock();
        state_->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (lock.owns_lock()) lock.unlock();
    return wait();
}

} // namespace kora
