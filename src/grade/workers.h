#pragma once
// Worker processes for grading: the term store is process-wide and not
// thread-safe, so each submission is graded in a process of its own (forked,
// so it inherits the exercise). That also gives each one its own wall-clock
// limit (the worker is killed) and memory limit (the worker's address space),
// and a worker that crashes takes nothing else with it.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kora::grade {

struct WorkerLimits {
    unsigned wallMs = 60000; // per worker; 0: none
    size_t memoryMb = 4096;  // address space per worker; 0: none
};

struct WorkerOutcome {
    bool ok = false;
    std::string text; // what the work gave, when ok
    std::string why;  // when not: "exceeded the time limit of 100 ms", "crashed (signal 11)"
};

// Runs work(i) for every i below `count`, at most `jobs` at a time, each in a
// worker process whose stdout and stderr are closed; the outcomes in the order
// of i. The work's text travels back through a pipe.
std::vector<WorkerOutcome> runInWorkers(size_t count, unsigned jobs, const WorkerLimits& limits,
                                        const std::function<std::string(size_t)>& work);

// Whether the memory limit can be set in this build (not under AddressSanitizer,
// which reserves more address space than any limit allows).
bool memoryLimitAvailable();

} // namespace kora::grade
