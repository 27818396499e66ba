// libFuzzer target for the language server's framing: any bytes read as
// frames give bodies no longer than the limit and no more bytes than came in,
// and any bytes framed with their own length come back as they were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "lsp/framing.h"

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// A descriptor that reads `bytes` and then ends.
int holding(std::string_view bytes) {
    int fd = ::memfd_create("frames", 0);
    require(fd >= 0, "a memory file can be made");
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        require(n > 0, "the memory file takes the bytes");
        done += static_cast<size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr size_t kMax = 1024;

    int fd = holding(bytes);
    kora::lsp::FrameReader frames(fd, kMax);
    size_t total = 0, count = 0;
    while (std::optional<std::string> body = frames.next()) {
        require(body->size() <= kMax, "a body is no longer than the limit");
        total += body->size();
        require(total <= size, "the bodies hold no more bytes than came in");
        require(++count <= size + 1, "each frame takes bytes of the input");
    }
    ::close(fd);

    if (size <= kMax) {
        std::string framed = "Content-Length: " + std::to_string(size) + " \r\n\r\n";
        framed.append(bytes);
        fd = holding(framed);
        kora::lsp::FrameReader one(fd, kMax);
        std::optional<std::string> body = one.next();
        require(body && *body == bytes, "a framed body comes back whole");
        require(!one.next(), "nothing follows it");
        ::close(fd);
    }
    (void)kora::lsp::contentLength(bytes);
    return 0;
}
