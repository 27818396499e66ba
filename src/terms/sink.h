#pragma once
// Output sinks: where the pipeline's texts go (a window, a log file, a string,
// stdout). The lexer's messages, the display of formulas and the report of a
// verification run are all written to a Sink.

#include <cstdio>
#include <string>
#include <string_view>

namespace kora {

class Sink {
  public:
    virtual ~Sink() = default;
    virtual void write(std::string_view text) = 0;
    // An audible signal; only a screen makes one.
    virtual void beep() {}
};

// Collects everything written; for tests and for texts built in memory.
class StringSink : public Sink {
  public:
    void write(std::string_view text) override { text_ += text; }
    void beep() override { ++beeps_; }
    const std::string& text() const { return text_; }
    int beeps() const { return beeps_; }
    void clear() { text_.clear(); }

  private:
    std::string text_;
    int beeps_ = 0;
};

// Writes to a C stream it does not own (stdout, stderr, an open log file).
class FileSink : public Sink {
  public:
    explicit FileSink(std::FILE* f) : f_(f) {}
    void write(std::string_view text) override {
        if (f_) std::fwrite(text.data(), 1, text.size(), f_);
    }

  private:
    std::FILE* f_;
};

// Swallows everything.
class NullSink : public Sink {
  public:
    void write(std::string_view) override {}
};

} // namespace kora
