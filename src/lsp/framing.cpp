/*
 * Cuts a byte stream from a file descriptor into message bodies. The reader gathers bytes in one
 * buffer, looks there for a header's end, takes the length from the header, then drains that many
 * bytes; whatever follows stays buffered for the next call. Calls must therefore go through the
 * same reader.
 */
#include "lsp/framing.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <unistd.h>

namespace kora::lsp {

std::optional<size_t> contentLength(std::string_view header) {
    size_t pos = 0;
    while (pos <= header.size()) {
        size_t eol = header.find('\n', pos);
        std::string line = std::string(
            header.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const char key[] = "content-length:";
        // sizeof counts the terminating NUL, so the key is 15 characters long and a line must have
        // at least one more to be considered.
        if (line.size() > sizeof key - 1) {
            bool match = true;
            for (size_t k = 0; k + 1 < sizeof key; ++k)
                if (std::tolower(static_cast<unsigned char>(line[k])) != key[k]) match = false;
            if (match) {
                size_t k = sizeof key - 1;
                while (k < line.size() && (line[k] == ' ' || line[k] == '\t'))
                    ++k;
                // Blanks may stand after the number too.
                size_t end = line.size();
                while (end > k && (line[end - 1] == ' ' || line[end - 1] == '\t'))
                    --end;
                if (k == end) return std::nullopt;
                size_t v = 0;
                for (; k < end; ++k) {
                    // The bound is tested before each multiplication, so v stays near 10 * 2^40 at
                    // most and cannot wrap. The first Content-Length line decides: a bad digit
                    // ends the search.
                    if (line[k] < '0' || line[k] > '9' || v > (size_t(1) << 40))
                        return std::nullopt;
                    v = v * 10 + static_cast<size_t>(line[k] - '0');
                }
                return v;
            }
        }
        if (eol == std::string::npos) break;
        pos = eol + 1;
    }
    return std::nullopt;
}

std::optional<std::string> FrameReader::next() {
    std::string header;
    for (;;) {
        size_t end = buf_.find("\r\n\r\n");
        size_t sep = 4;
        size_t lf = buf_.find("\n\n");
        // Whichever blank line comes first ends the header, so a "\n\n" inside a later body does
        // not win over an earlier "\r\n\r\n".
        if (lf != std::string::npos && (end == std::string::npos || lf < end)) {
            end = lf;
            sep = 2;
        }
        if (end != std::string::npos) {
            header = buf_.substr(0, end);
            buf_.erase(0, end + sep);
            break;
        }
        // The last bytes are kept because a separator may be split between two reads.
        if (buf_.size() > 65536) buf_.erase(0, buf_.size() - 4); // no header this long
        if (!fill()) return std::nullopt;
    }
    std::optional<size_t> length = contentLength(header);
    if (!length) return std::string();
    // A body over the limit is still read and dropped, so that the next call starts at the
    // following frame.
    bool keep = *length <= max_;
    std::string body;
    size_t left = *length;
    for (;;) {
        size_t take = std::min(left, buf_.size());
        if (keep) body.append(buf_, 0, take);
        buf_.erase(0, take);
        left -= take;
        if (left == 0) break;
        if (!fill()) return std::nullopt;
    }
    if (!keep) return std::string();
    return body;
}

bool FrameReader::fill() {
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the input just as end of file does.
        if (n <= 0) return false;
        buf_.append(chunk, static_cast<size_t>(n));
        return true;
    }
}

} // namespace kora::lsp
