#pragma once
// Runs a function on a large stack and waits for it, so that deep terms (long
// sums, long programs) can be walked recursively without overflowing the
// caller's stack.

#include <cstddef>
#include <functional>

namespace kora {

constexpr size_t kBigStack = size_t(1) << 30; // 1 GiB of address space, touched lazily

// Runs fn on a stack of `bytes`: on this thread when it is the main thread and
// growMainStack let its stack grow so far, else on a new thread with such a
// stack. Returns false (fn not run) when no such thread can be made, in which
// case the caller may run fn itself. An exception fn throws (std::bad_alloc)
// is thrown again here.
bool runWithStack(const std::function<void()>& fn, size_t bytes = kBigStack);

// Lets the main thread's own stack grow to `bytes`: the soft limit of the
// stack is raised to it when the address space below the stack is free that
// far. Starting and joining a thread costs more than a short command's whole
// work. Call it on the main thread before anything measures its stack (the
// prover reads its thread's bounds once), and only in a process that starts
// no other program, which would inherit the limit. Returns whether
// runWithStack now runs fn of up to `bytes` on the main thread.
bool growMainStack(size_t bytes = kBigStack);

// On the main thread once growMainStack let its stack grow: the lowest address
// the stack may reach and its size, without reading the process's maps (as
// pthread_getattr_np does for the main thread). False elsewhere.
bool grownStack(const char** low, size_t* bytes);

} // namespace kora
