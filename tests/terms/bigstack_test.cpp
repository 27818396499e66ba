#include "terms/bigstack.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

namespace kora {
namespace {

TEST(BigStack, AnExceptionReachesTheCaller) {
    // Out of memory on the large stack is reported where the work was asked for.
    EXPECT_THROW(runWithStack([] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_THROW(runWithStack([] { throw std::runtime_error("x"); }), std::runtime_error);
    int ran = 0;
    EXPECT_TRUE(runWithStack([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
}

// A frame of about 4 KiB, `n` deep; not a tail call, so every frame stays.
__attribute__((noinline)) int descend(int n) {
    volatile char frame[4000];
    frame[0] = static_cast<char>(n);
    if (n == 0) return frame[0];
    return descend(n - 1) + frame[0];
}

// The bounds of this thread's stack as the threads library sees them.
size_t stackSize(const char** low = nullptr) {
    pthread_attr_t attr;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    if (low) *low = static_cast<const char*>(addr);
    return size;
}

// What the prover's depth guard reads on the main thread once it grew: the
// same bounds as the threads library's, within 16 MiB, around this frame.
bool grownBoundsAgree() {
    const char* low = nullptr;
    size_t bytes = 0;
    const char* theirs = nullptr;
    if (!grownStack(&low, &bytes) || bytes != kBigStack || !stackSize(&theirs)) return false;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    size_t apart = low > theirs ? size_t(low - theirs) : size_t(theirs - low);
    return apart <= (size_t(16) << 20) && here > low && size_t(here - low) < bytes;
}

TEST(BigStack, TheMainThreadsOwnStackGrowsAsFarAsAThreadsWould) {
    // In a child process, which keeps the raised limit to itself: 2 when the
    // address space below the stack is taken (as without address-space layout
    // randomization, under a debugger), 1 when the work did not run on the
    // main thread or its stack was not as large as asked.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!growMainStack()) ::_exit(2);
        bool onMain = false, agree = false;
        size_t size = 0;
        runWithStack([&] {
            onMain = ::gettid() == ::getpid();
            size = stackSize();
            agree = grownBoundsAgree();
            descend(64 << 10); // 256 MiB, far past the usual 8 MiB
        });
        bool sized = size + (size_t(16) << 20) >= kBigStack && size <= kBigStack;
        ::_exit(onMain && sized && agree ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the address space below the stack is taken";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(BigStack, AnotherThreadStillGetsAThreadOfItsOwn) {
    // Only the main thread's stack can grow: on any other, the work runs on a
    // new thread with the large stack.
    size_t size = 0;
    pthread_t th;
    auto body = [](void* out) -> void* {
        runWithStack([&] { *static_cast<size_t*>(out) = stackSize(); });
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&th, nullptr, body, &size), 0);
    pthread_join(th, nullptr);
    EXPECT_GE(size, kBigStack);
}

} // namespace
} // namespace kora
