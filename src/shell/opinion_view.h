#pragma once
// The second opinion in the output window: while the rules reduce the
// conditions of a Prove, a thread of its own hands the program text to the
// solver's door, which works in a copy of the pipeline that is the door's own
// (no term of the program's store is made or read there). Below each
// condition's result the window then shows the door's lines in their own
// colour, while the option "opinion" is "On". The option "16-bit arithmetic"
// says what the conditions mean for a program without a line of its own.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "run/prove.h"

namespace kora {

// The door's entry (the plugin's kora_door_opinions), opened on the first
// Prove that asks for it; nullptr with the reason when it cannot be opened.
using KoraOpinionEmitFn = int (*)(void*, int, const char*, const char*, long);
using KoraOpinionDoorFn = int (*)(const char*, unsigned long, unsigned, int, KoraOpinionEmitFn,
                                  void*);
using OpinionDoorOpener = KoraOpinionDoorFn (*)(std::string& why);

// Installs the opener (the program installs the plugin's). Without one the
// option has no effect: nothing is added to the screen.
void setOpinionDoor(OpinionDoorOpener opener);

// A door that asks elsewhere, on no thread of the program (the browser's
// solver worker): the view hands it the text, and reads at the key wait what
// has come back.
struct QueuedOpinionDoor {
    // Hands the text over; the opinions come later.
    void (*start)(const char* text, unsigned long length, unsigned timeoutMs, int unbounded);
    // Passes each opinion that has come to `emit`; with `wait` and none come,
    // first waits until one comes or a key is pressed. 0 while more may come,
    // 1 once the door has told all it will tell about the text, 2 when it
    // cannot be used (why in `why`).
    int (*take)(KoraOpinionEmitFn emit, void* context, bool wait, std::string& why);
    // The Prove has ended: a question still being asked is given up.
    void (*stop)();
};

// Installs such a door in place of an opener.
void setQueuedOpinionDoor(const QueuedOpinionDoor* door);

// The text attribute of the opinion lines in the output window.
inline constexpr unsigned char kOpinionAttr = 0x31;

// One Prove's second opinions.
class OpinionView {
  public:
    // Starts the thread on the program file's text when the option is "On"
    // and a door is installed; otherwise the view shows nothing.
    explicit OpinionView(const std::string& fileName);
    ~OpinionView();
    OpinionView(const OpinionView&) = delete;
    OpinionView& operator=(const OpinionView&) = delete;

    // The key wait after condition `number`: its lines, as soon as they are
    // known, unless a key is pressed first; then `wait`, which reads that key.
    // The lines shown also go to `comments` as comment lines, when given.
    bool showThenWait(int number, const std::function<bool()>& wait, Sink* comments = nullptr);
    // Where the first failing conjunct of condition `number`'s goal stands in
    // the program text (a byte offset), once the door has told it; else -1.
    long failingAt(int number) const;
    // After "F I N I S H E D": one line that counts the verdicts, the second
    // opinion's where it is known by now, else the rules' own; to `comments`
    // too, as above.
    void showSummary(const RunResult& run, Sink* comments = nullptr);
    // The run has ended (End, or every condition reported): the thread stops
    // after the question it is asking. The view's end waits for that.
    void stop();

    struct State;

  private:
    // The queued door's opinions that have come, and (`wait`) one more or a key.
    void take(bool wait) const;

    std::shared_ptr<State> state_;
    const QueuedOpinionDoor* queued_ = nullptr;
    std::thread thread_; // joined at the view's end: no thread outlives a Prove
};

} // namespace kora
