#include "shell/runhost.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "run/log.h"
#include "shell/initial.h"
#include "shell/util.h"
#include "shell/windows.h"

namespace kora {

namespace {

constexpr int kStopKey = 79; // "O", also the second code of End
constexpr std::string_view kKeyHint =
    "any key: next  End: stop  Esc: program  \u2191\u2193 PgUp PgDn";

// While it lives, the view of the work file starts at the position that
// `where` gives when Esc is pressed (none: as it was).
class ViewFrom {
  public:
    explicit ViewFrom(std::function<long()> where) {
        before_ = setViewWorkfileHandler([where = std::move(where), this] {
            long at = where();
            if (at >= 0)
                viewWorkfileFrom(at);
            else if (*before_)
                (*before_)();
        });
    }
    ~ViewFrom() {
        if (before_) setViewWorkfileHandler(std::move(*before_));
    }
    ViewFrom(const ViewFrom&) = delete;
    ViewFrom& operator=(const ViewFrom&) = delete;

  private:
    std::optional<std::function<void()>> before_;
};

} // namespace

Sink* ScreenRunHost::sessionLog() {
    return settingIs("log-file", "On") ? &streamSink(Stream::logfile) : nullptr;
}

Sink* ScreenRunHost::axiomsLog() {
    if (!settingIs("axioms", "On")) return nullptr;
    if (!settingIs("explain in logs", "On")) return &streamSink(Stream::axiomsfile);
    axioms_.to = &streamSink(Stream::axiomsfile);
    return &axioms_;
}

void ScreenRunHost::CommentedAxioms::write(std::string_view text) {
    if (!comment.empty()) to->write(std::exchange(comment, std::string()));
    to->write(text);
}

Sink* ScreenRunHost::explainLog() {
    return settingIs("explain in logs", "On") ? sessionLog() : nullptr;
}

bool ScreenRunHost::trace() {
    return settingIs("trace", "On");
}

bool ScreenRunHost::awaitOutputKey() {
    if (failure_) return false;
    try {
        // A condition has ended: what it logged goes to the disk before the wait.
        checkLogs();
        ++waits_;
        // With "opinion" On the bottom row says what the keys do.
        std::string_view hint;
        if (settingIs("opinion", "On")) hint = kKeyHint;
        // Esc during this wait shows the program at the failing conjunct of the
        // condition's goal, once the second opinion has told it, else at the
        // condition's origin.
        ViewFrom view([this] {
            long failing = opinions_ ? opinions_->failingAt(waits_) : -1;
            return failing >= 0 ? failing : long(originAt_);
        });
        if (opinions_)
            return opinions_->showThenWait(
                waits_, [hint] { return kora::awaitOutputKey(hint); }, explainLog());
        return kora::awaitOutputKey(hint);
    } catch (...) {
        failure_ = std::current_exception();
        return false;
    }
}

void ScreenRunHost::clearWindow() {
    kora::screen().clearWindow();
}

int ScreenRunHost::pollKey() {
    if (failure_ || std::exchange(stopHeld_, false)) return kStopKey;
    std::optional<int> key = keyboard().keyPending();
    return key ? *key : -1;
}

int ScreenRunHost::readChar() {
    if (failure_) return 0;
    try {
        checkLogs();
        // The step's wait reads the report back with the scroll keys too. Its
        // key is taken whole: End leaves its second code to the poll before
        // the next step, which stops there.
        Key k = readOutputKey({}, settingIs("opinion", "On"));
        if (k.kind == KeyKind::end) stopHeld_ = true;
        return k.kind == KeyKind::char_ ? k.value : 0;
    } catch (...) {
        failure_ = std::current_exception();
        return 0;
    }
}

void ScreenRunHost::budgetExhausted(int /*number*/, long steps) {
    // Without this line a cut-short reduction would read as a finished one.
    writeScreenOnly("Stopped after " + std::to_string(steps) + " steps\n");
}

void ScreenRunHost::conditionHeader(int number, int count, const Origin* origin,
                                    const SourceMap& where) {
    // "5 of 6: WHILE at line 5: the body keeps the invariant", on the screen
    // while the option "opinion" is On (Off keeps the report as it was), and
    // as a comment line of the session log while "explain in logs" is On.
    originAt_ = -1;
    axioms_.comment = "% " + currentWorkfile() + ": condition " + std::to_string(number) + "\n";
    bool onScreen = settingIs("opinion", "On");
    Sink* comments = explainLog();
    if (!onScreen && !comments) return;
    std::string line = std::to_string(number) + " of " + std::to_string(count);
    if (origin) line += ": " + originWords(*origin, where);
    if (comments) comments->write(commentLines(line));
    if (!onScreen) return;
    if (origin) originAt_ = origin->at;
    writeScreenOnly(wrapAtBlanks(line, kora::screen().innerWidth()) + "\n");
}

void ScreenRunHost::stoppedByKey(int /*number*/, long steps) {
    // What remains is where End left the reduction, not where the rules end.
    if (settingIs("opinion", "On"))
        writeScreenOnly("stopped by End after " + std::to_string(steps) + " steps\n");
}

void ScreenRunHost::rethrow() {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

} // namespace kora
