#pragma once
// Runs a function on a thread with a large stack and waits for it, so that deep
// terms (long sums, long programs) can be walked recursively without overflowing
// the caller's stack.

#include <cstddef>
#include <functional>

namespace kora {

constexpr size_t kBigStack = size_t(1) << 30; // 1 GiB of address space, touched lazily

// Runs fn on a thread whose stack has `bytes`; returns false (fn not run) when no
// such thread can be made, in which case the caller may run fn itself. An
// exception fn throws (std::bad_alloc) is thrown again here.
bool runWithStack(const std::function<void()>& fn, size_t bytes = kBigStack);

} // namespace kora
