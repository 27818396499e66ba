#pragma once
// Worker processes for grading: the term store is process-wide and not
// thread-safe, so submissions are graded side by side in processes, forked
// (so that each inherits the exercise) and kept for job after job, so that the
// cost of starting one (memory touched afresh, the solver's set-up) is paid
// once per worker, not per submission. A job that passes its wall-clock limit
// has its worker killed, one that passes the memory limit (the worker's address
// space) or crashes takes its worker with it; either way that job's outcome
// says why, a new worker takes the next job, and nothing else is lost.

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

// Runs work(i) for every i below `count` on `jobs` worker processes (whose
// stdout and stderr are /dev/null); the outcomes in the order of i. The work's
// text travels back through a pipe. work must leave the worker as it found it
// (release the terms it made), as the worker's next job runs after it.
std::vector<WorkerOutcome> runInWorkers(size_t count, unsigned jobs, const WorkerLimits& limits,
                                        const std::function<std::string(size_t)>& work);

// The number of workers and each one's memory limit when the command line
// leaves one or both open (0): their product fits the machine's memory
// (`machineMb`, 0 when unknown) where it can. Each worker gets at most 4096 MB
// and, unless -j asks for more workers than that leaves room for, at least
// 2048 MB, the address space that its large stacks and the solver reserve.
struct WorkerPlan {
    unsigned jobs = 1;
    size_t memoryMb = 4096;
};
WorkerPlan planWorkers(unsigned jobs, size_t memoryMb, unsigned cores, size_t machineMb);

// The memory this process may use: the machine's, or its control group's
// limit when that is lower; 0 when unknown.
size_t machineMemoryMb();

// Whether the memory limit can be set in this build (not under AddressSanitizer,
// which reserves more address space than any limit allows).
bool memoryLimitAvailable();

} // namespace kora::grade
