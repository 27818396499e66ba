#include "terms/textfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kora {

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

const char kTooLarge[] = "larger than 16 MB, the most a program text may have";

} // namespace

std::string toTextMode(std::string bytes) {
    size_t out = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        bytes[out++] = bytes[i];
    }
    bytes.resize(out);
    return bytes;
}

ReadResult readTextFile(const std::string& path) {
    ReadResult r;
    // Without O_NONBLOCK opening a pipe would wait for a writer; the flag does
    // not matter for the regular file that is all this reads.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        r.error = std::strerror(errno);
        return r;
    }
    struct stat st;
    if (::fstat(file.fd, &st) != 0) {
        r.error = std::strerror(errno);
        return r;
    }
    if (S_ISDIR(st.st_mode)) {
        r.error = std::strerror(EISDIR);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.error = "not a regular file";
        return r;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxTextFileBytes) {
        r.error = kTooLarge;
        return r;
    }
    // Read straight into the text, with room for one byte more than the file
    // holds so that the read that finds its end (or its growth) needs no
    // buffer of its own: a large one on the stack is fresh pages for a few bytes.
    std::string data(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == data.size()) data.resize(got + 65536);
        ssize_t n = ::read(file.fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.error = std::strerror(errno);
            return r;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
        // The file may grow while it is read.
        if (got > kMaxTextFileBytes) {
            r.error = kTooLarge;
            return r;
        }
    }
    data.resize(got);
    r.text = toTextMode(std::move(data));
    return r;
}

} // namespace kora
