#pragma once
// How a check result is shown outside the editor: a GNU-style diagnostic for
// the command line and quick-fix lists, and the raw results as one JSON line.

#include <string>
#include <string_view>

#include "checker/checker.h"
#include "terms/sink.h"
#include "terms/text.h"

namespace kora {

// A 1-based line and column in a text.
struct TextPlace {
    long line = 1;
    long column = 1;
};

// The place of a 0-based character offset in `text` (a line end counts as one
// character, as the scanner counts). An offset before the text is taken as 0,
// one past its end as the end of the text.
TextPlace placeOfOffset(std::string_view text, long offset);

// "FILE:LINE:COLUMN: error: MESSAGE\n" for a failed check of `text`, read from
// `file`; an empty message reads "syntax error". Empty when the check passed.
std::string formatDiagnostic(const std::string& file, std::string_view text,
                             const SyntaxResult& result);

// {"status":S,"line":L,"position":P,"message":"M"} followed by a line end: the
// checker's raw results, the message JSON-escaped.
std::string formatResultJson(const SyntaxResult& result);

// `text` with every control character but the line end and the tab made
// visible as ^X (ESC as ^[, DEL as ^?): an illegal character echoed to a
// terminal must not act on it.
std::string visibleControls(std::string_view text);

// Passes its text on through visibleControls.
class VisibleSink : public Sink {
  public:
    explicit VisibleSink(Sink& to) : to_(to) {}
    void write(std::string_view text) override { to_.write(visibleControls(text)); }
    void beep() override { to_.beep(); }

  private:
    Sink& to_;
};

} // namespace kora
