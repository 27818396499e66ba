#pragma once
// The protocol's framing: "Content-Length: N" headers, a blank line, and N
// bytes of body.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kora::lsp {

// The length a frame's header gives (its Content-Length line, in any case,
// blanks around the number), or nullopt when it has none that is valid.
std::optional<size_t> contentLength(std::string_view header);

// Framed messages read from a file descriptor.
class FrameReader {
  public:
    FrameReader(int fd, size_t maxMessage) : fd_(fd), max_(maxMessage) {}

    // The next body; nullopt at the end of the input. A frame without a valid
    // Content-Length, or longer than the limit, gives an empty body.
    std::optional<std::string> next();

  private:
    bool fill();

    int fd_;
    size_t max_;
    std::string buf_;
};

} // namespace kora::lsp
