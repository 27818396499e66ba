#include "terms/textfile.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kora {
namespace {

// The file is read whole, at sizes around the room the first read has and the
// steps it grows by, with CR LF read as LF and every other byte kept.
TEST(TextFile, ReadsEveryByteAtAnySize) {
    char path[] = "/tmp/kora-textfile-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (size_t n : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{200000}}) {
        std::string bytes;
        for (size_t i = 0; i < n; ++i)
            bytes += static_cast<char>(i % 7 == 0 ? '\r' : i % 7 == 1 ? '\n' : (i * 31) % 256);
        std::FILE* f = std::fopen(path, "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ReadResult r = readTextFile(path);
        ASSERT_TRUE(r.text) << n << r.error;
        EXPECT_EQ(*r.text, toTextMode(bytes)) << n;
    }
    ::unlink(path);
    ReadResult gone = readTextFile(path);
    EXPECT_FALSE(gone.text);
    EXPECT_EQ(gone.error, "No such file or directory");
}

TEST(TextFile, TextModeDropsTheCrOfCrLfOnly) {
    EXPECT_EQ(toTextMode("a\r\nb\rc\r"), "a\nb\rc\r");
}

} // namespace
} // namespace kora
