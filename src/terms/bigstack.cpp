#include "terms/bigstack.h"

#include <pthread.h>

namespace kora {

namespace {
void* trampoline(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}
} // namespace

bool runWithStack(const std::function<void()>& fn, size_t bytes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t th;
    bool ok = pthread_attr_setstacksize(&attr, bytes) == 0 &&
              pthread_create(&th, &attr, trampoline, const_cast<std::function<void()>*>(&fn)) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    pthread_join(th, nullptr);
    return true;
}

} // namespace kora
