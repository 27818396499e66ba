#pragma once
// The verification run on screen: the output window (the current window), the
// session and axioms logs while their options are "On", the trace option, and
// the keyboard for the key waits and the poll before every step.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "run/prove.h"
#include "shell/opinion_view.h"

namespace kora {

class ScreenRunHost : public RunHost {
  public:
    Sink& screen() override { return window_; }
    Sink* sessionLog() override;
    Sink* axiomsLog() override;
    bool trace() override;
    bool awaitOutputKey() override;
    void clearWindow() override;
    int pollKey() override;
    int readChar() override;
    void budgetExhausted(int number, long steps) override;
    void stoppedByKey(int number, long steps) override;
    void conditionHeader(int number, int count, const Origin* origin,
                         const SourceMap& where) override;

    // The run calls the host from a thread of its own, where an exception
    // (a key script that ran out in a test, a fatal error turned into one)
    // cannot travel. It is kept, the run is brought to an end (the poll then
    // reports "O" and the key wait End), and rethrow() raises it afterwards.
    void rethrow();

    // The second opinions shown at the key waits (none when null).
    void showOpinions(OpinionView* view) { opinions_ = view; }
    // Where the lines that explain the report go as comments: the session log
    // while "explain in logs" is On (and the log is on), else nullptr.
    Sink* explainLog();

  private:
    // The axioms log while "explain in logs" is On: each remainder after a
    // comment line naming the file and the condition.
    class CommentedAxioms : public Sink {
      public:
        void write(std::string_view text) override;
        void beep() override {}
        Sink* to = nullptr;
        std::string comment; // written before the next text
    };

    WindowSink window_;
    CommentedAxioms axioms_;
    OpinionView* opinions_ = nullptr;
    int waits_ = 0; // key waits so far: the number of the condition just reported
    // Where the condition just reported comes from (a byte offset), -1 when
    // unknown or while "opinion" is Off: Esc shows the program from there.
    int32_t originAt_ = -1;
    bool stopHeld_ = false; // End at a step's wait: the next poll reports "O"
    std::exception_ptr failure_;
};

} // namespace kora
