#include "terms/bigstack.h"

#include <exception>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kora {

namespace {

// How far the main thread's stack may grow, once growMainStack allowed it,
// and the lowest address it may then reach.
size_t mainStackBytes = 0;
uintptr_t mainStackLow = 0;

// Asked of the system once per thread. A child forked from another thread
// keeps that thread's answer, and so makes threads as that one did.
bool onMainThread() {
    thread_local const bool main = ::gettid() == ::getpid();
    return main;
}

struct Call {
    const std::function<void()>& fn;
    std::exception_ptr failure;
};

// An exception must not leave a thread's start function: it is kept and
// thrown again on the caller's thread, as if fn had run there.
void* trampoline(void* arg) {
    Call& call = *static_cast<Call*>(arg);
    try {
        call.fn();
    } catch (...) {
        call.failure = std::current_exception();
    }
    return nullptr;
}

// Whether no mapping lies in [low, high): a mapping there that may not replace
// anything is made and undone. A kernel that does not know the flag takes the
// address as a hint and maps elsewhere when the range is taken.
bool unmapped(uintptr_t low, uintptr_t high) {
    void* want = reinterpret_cast<void*>(low);
    size_t len = high - low;
    void* got = ::mmap(want, len, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED) return false;
    ::munmap(got, len);
    return got == want;
}

// Whether the kernel places a new mapping below `low`: it maps from below a
// base address down (in the old layout, up from a third of the address
// space), so a page mapped now lies just below that base or lower. A program
// linked statically may have mapped nothing near the base yet.
bool mapsBelow(uintptr_t low, uintptr_t page) {
    void* trial = ::mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (trial == MAP_FAILED) return false;
    ::munmap(trial, page);
    return reinterpret_cast<uintptr_t>(trial) + page <= low;
}

} // namespace

bool runWithStack(const std::function<void()>& fn, size_t bytes) {
    if (bytes <= mainStackBytes && onMainThread()) {
        fn();
        return true;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t th;
    Call call{fn, nullptr};
    bool ok = pthread_attr_setstacksize(&attr, bytes) == 0 &&
              pthread_create(&th, &attr, trampoline, &call) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    pthread_join(th, nullptr);
    if (call.failure) std::rethrow_exception(call.failure);
    return true;
}

bool growMainStack(size_t bytes) {
    if (!onMainThread()) return false;
    if (bytes <= mainStackBytes) return true;
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0) return false;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes) return false;
    // The name of the program is the first thing the kernel puts on a new
    // stack: its page is the stack's top, or next to it.
    uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    uintptr_t top = (::getauxval(AT_EXECFN) + 2 * page) & ~(page - 1);
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // The stack may grow to `bytes` below its top if nothing is mapped there
    // nor in the gap the kernel keeps below a stack (1 MiB by default). The
    // part just below this frame is the stack's own, or free.
    constexpr uintptr_t kGap = uintptr_t(8) << 20;
    constexpr uintptr_t kOwn = uintptr_t(1) << 20;
    if (top < here || top - here > bytes / 2 || top < bytes + kGap) return false;
    if (!unmapped(top - bytes - kGap, here - kOwn)) return false;
    if (!mapsBelow(top - bytes - kGap, page)) return false;
    // A larger soft limit is lowered, so that the stack's size is the same as
    // a thread's: the prover's depth guard measures it.
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_STACK, &limit) != 0) return false;
    mainStackBytes = bytes;
    mainStackLow = top - bytes;
    return true;
}

bool grownStack(const char** low, size_t* bytes) {
    if (!mainStackBytes || !onMainThread()) return false;
    *low = reinterpret_cast<const char*>(mainStackLow);
    *bytes = mainStackBytes;
    return true;
}

} // namespace kora
