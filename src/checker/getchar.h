#pragma once
// getChar: the character source of the checker's scanner. It reads the next
// character of the current input; a character above '~' arrives as a blank.

#include <cstddef>
#include <string_view>

#include "checker/checker.h"

namespace kora::checker {

struct CharRead {
    char ch = ' ';  // the character; a blank at the end of the input
    int status = 0; // 1 a character was read, 0 the input is at its end
};

CharRead getChar(CharSource& in);

// A text in memory as the current input, delivered exactly as given.
class TextCharSource : public CharSource {
  public:
    explicit TextCharSource(std::string_view text) : text_(text) {}
    int next() override {
        if (at_ >= text_.size()) return -1;
        return static_cast<unsigned char>(text_[at_++]);
    }
    size_t read(char* out, size_t n) override;

  private:
    std::string_view text_;
    size_t at_ = 0;
};

} // namespace kora::checker
