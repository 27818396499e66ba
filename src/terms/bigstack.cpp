#include "terms/bigstack.h"

#include <exception>
#include <pthread.h>

namespace kora {

namespace {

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

} // namespace

bool runWithStack(const std::function<void()>& fn, size_t bytes) {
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

} // namespace kora
