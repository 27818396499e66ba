/*
 * Spreads numbered jobs over forked child processes and gathers one outcome for each. The parent
 * sends a job's index down a worker's command pipe, polls the result pipes of the busy workers,
 * and collects each answer piece by piece until its announced length has arrived. A worker that
 * dies over a job, or is killed at its deadline, leaves a reason in place of a text, and its
 * emptied slot is forked anew when another job needs it. Closing the command pipe is how an idle
 * worker learns that it may leave, so the bookkeeping of pipe ends across forks matters as much as
 * the jobs.
 */
#include "grade/workers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "terms/bigstack.h"

namespace kora::grade {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through the macro tested first. The test
// is nested because a preprocessor without __has_feature could not parse the call in a joint
// condition.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The exit status of a worker whose memory ran out.
constexpr int kOutOfMemory = 86;

using Clock = std::chrono::steady_clock;

// One worker process: it takes the index of a job from `command`, and gives
// back the job's text on `result` as its length (8 bytes) and its bytes.
struct Worker {
    // A pid of -1 marks a slot without a process; the descriptors mean something only while pid is
    // set.
    pid_t pid = -1;
    int command = -1, result = -1;
    bool busy = false;
    size_t index = 0;
    Clock::time_point deadline;
    std::string got; // what has arrived of the current result
};

// A pipe may take fewer bytes than offered, so the rest is offered again, and an interrupted call
// is repeated. False means that the reader is gone, which shows as an error here because SIGPIPE
// is ignored; children inherit that setting through the fork.
bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// End of file gives false even when part of the value has arrived. The worker's loop takes that as
// the order to leave.
bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// _exit allocates nothing and skips the exit handlers and stdio buffers that the child inherited
// from its parent.
[[noreturn]] void outOfMemory() {
    _exit(kOutOfMemory);
}

// An exception nobody caught ends the worker; when it says that memory or a
// thread's stack could not be had, that is the memory limit speaking.
[[noreturn]] void uncaught() {
    // Rethrowing is the way to learn the type of the exception. What is no sign of missing memory
    // ends in abort, which the parent then reports as a crash by signal.
    try {
        if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::resource_unavailable_try_again ||
            e.code() == std::errc::not_enough_memory)
            outOfMemory();
    } catch (...) {
    }
    std::abort();
}

[[noreturn]] void workerMain(int command, int result, const WorkerLimits& limits,
                             const std::function<std::string(size_t)>& work) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
    }
    // Deep terms are walked on this process's own stack, let grow as a large
    // stack's: a worker starts no other program.
    growMainStack();
    if (limits.memoryMb && memoryLimitAvailable()) {
        // Megabytes to bytes: 4096 << 20 is 4294967296. Soft and hard limit are the same, and as
        // this runs after the fork the parent keeps its own limits.
        rlim_t bytes = static_cast<rlim_t>(limits.memoryMb) << 20;
        struct rlimit rl = {bytes, bytes};
        ::setrlimit(RLIMIT_AS, &rl);
    }
    // The handler runs when operator new finds no memory, before bad_alloc is thrown, so a catch
    // inside the work cannot hide that the limit was met.
    std::set_new_handler(outOfMemory);
    std::set_terminate(uncaught);
    uint64_t index = 0;
    while (readAll(command, &index, sizeof index)) {
        std::string text = work(static_cast<size_t>(index));
        // The length goes first, as a pipe keeps no message borders: "abc" travels as 8 + 3 bytes,
        // an empty text as 8. Both ends are the same program, so byte order needs no care.
        uint64_t size = text.size();
        if (!writeAll(result, &size, sizeof size) || !writeAll(result, text.data(), text.size()))
            break;
    }
    _exit(0);
}

// The limits are the grader's: a reason says when one of them, not the
// program graded, ended the work.
std::string memoryLimitWhy(const WorkerLimits& limits) {
    return "the grader's memory limit of " + std::to_string(limits.memoryMb) +
           " MB (--memory) ended it";
}

// Describes the end of a worker that still owed an answer, hence even exit status 0 reads as a
// failure. The reserved memory status must be tested before the general exit case, which would
// match it too.
std::string endedWhy(int status, const WorkerLimits& limits) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory)
        return "exceeded the memory limit of " + std::to_string(limits.memoryMb) +
               " MB: " + memoryLimitWhy(limits) + ", not the program";
    if (WIFEXITED(status))
        return "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        std::string why = "crashed (signal " + std::to_string(sig) + ", " + strsignal(sig) + ")";
        // Under an address-space limit a stack or a block the solver cannot
        // have may end a worker by a signal.
        if (limits.memoryMb && memoryLimitAvailable())
            why += "; " + memoryLimitWhy(limits) + " perhaps";
        return why;
    }
    return "failed";
}

// Reaps the child, so that no zombie stays behind; a signal arriving meanwhile just repeats the
// wait.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

class Pool {
  public:
    Pool(unsigned jobs, const WorkerLimits& limits, const std::function<std::string(size_t)>& work)
        : workers_(jobs ? jobs : 1), limits_(limits), work_(work) {}

    ~Pool() {
        for (Worker& w : workers_)
            stop(w, false);
    }

    // `next` is the first job not yet handed out and `done` the number of jobs with an outcome.
    // With 3 jobs on 2 workers, jobs 0 and 1 go out, and whichever worker answers first gets job 2
    // on the following pass.
    std::vector<WorkerOutcome> run(size_t count) {
        std::vector<WorkerOutcome> out(count);
        size_t next = 0, done = 0;
        while (done < count) {
            for (Worker& w : workers_) {
                if (w.busy || next >= count) continue;
                // Processes are forked on demand. A failed start costs the one job at hand; the
                // slot stays empty and is tried again with a later job.
                if (w.pid < 0 && !start(w)) {
                    out[next++].why = std::string("cannot start a worker: ") + std::strerror(errno);
                    ++done;
                    continue;
                }
                uint64_t index = next;
                if (!writeAll(w.command, &index, sizeof index)) {
                    stop(w, true); // it died while idle; the job goes to a new one
                    continue;
                }
                w.busy = true;
                w.index = next++;
                w.got.clear();
                // A limit of 0 becomes the latest time there is, which wait() recognises as no
                // deadline.
                w.deadline = limits_.wallMs
                                 ? Clock::now() + std::chrono::milliseconds(limits_.wallMs)
                                 : Clock::time_point::max();
            }
            done += wait(out);
        }
        return out;
    }

  private:
    bool start(Worker& w) {
        int command[2], result[2];
        if (::pipe(command) != 0) return false;
        if (::pipe(result) != 0) {
            ::close(command[0]);
            ::close(command[1]);
            return false;
        }
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(command[1]);
            ::close(result[0]);
            // Without these closes the child would hold write ends of its siblings' command pipes.
            // A sibling would then see no end of file when the parent closes its own end, and
            // stop() would wait for it without end.
            for (const Worker& other : workers_) {
                if (other.pid < 0) continue;
                ::close(other.command);
                ::close(other.result);
            }
            workerMain(command[0], result[1], limits_, work_);
        }
        ::close(command[0]);
        ::close(result[1]);
        if (pid < 0) {
            ::close(command[1]);
            ::close(result[0]);
            return false;
        }
        // The slot is filled in only after both pipes and the fork succeeded, so a failed start
        // leaves it empty.
        w.pid = pid;
        w.command = command[1];
        w.result = result[0];
        return true;
    }

    // Ends a worker: killed, or (kill false) told that no job comes.
    int stop(Worker& w, bool kill) {
        if (w.pid < 0) return 0;
        if (kill) ::kill(w.pid, SIGKILL);
        ::close(w.command);
        ::close(w.result);
        // The wait must follow the closes: end of file on the command pipe is what ends a worker
        // that was not killed.
        int status = waitFor(w.pid);
        w = Worker{};
        return status;
    }

    // Waits for results or a deadline; the number of jobs that ended.
    size_t wait(std::vector<WorkerOutcome>& out) {
        std::vector<pollfd> polls;
        std::vector<Worker*> polled;
        Clock::time_point soonest = Clock::time_point::max();
        for (Worker& w : workers_) {
            if (!w.busy) continue;
            polls.push_back({w.result, POLLIN, 0});
            polled.push_back(&w);
            soonest = std::min(soonest, w.deadline);
        }
        // Nothing is busy when every hand-over of this pass failed. Returning lets run() try
        // again, whereas poll with no descriptors and no timeout would sleep on.
        if (polls.empty()) return 0;
        int timeout = -1;
        if (soonest != Clock::time_point::max()) {
            // The cast drops fractions, so one millisecond is added: with 2.7 ms left poll waits
            // 3, not 2, and does not wake just short of the deadline. A deadline already past
            // gives 0.
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now());
            timeout = static_cast<int>(std::max<long long>(0, ms.count() + 1));
        }
        int ready = ::poll(polls.data(), polls.size(), timeout);
        if (ready < 0 && errno != EINTR) ready = 0;
        size_t ended = 0;
        auto now = Clock::now();
        for (size_t k = 0; k < polled.size(); ++k) {
            Worker& w = *polled[k];
            WorkerOutcome& o = out[w.index];
            // A hang-up is read as well, since a worker that has exited may have left bytes in the
            // pipe; the end shows once they are drained.
            if (ready > 0 && (polls[k].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[65536];
                // One read per round, so a long text takes several rounds and the other workers
                // are served in between. poll has reported the descriptor ready, so this does not
                // block.
                ssize_t n = ::read(w.result, buf, sizeof buf);
                if (n > 0) {
                    w.got.append(buf, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    // The pipe ended before the answer was whole. stop() resets the slot, index
                    // included, which is why `o` was bound beforehand and the loop moves on at
                    // once.
                    o.why = endedWhy(stop(w, false), limits_);
                    ++ended;
                    continue;
                }
            }
            uint64_t size = 0;
            // A text of 5 bytes is whole at 13 bytes. This test stands before the deadline's, so
            // an answer that is complete when the time runs out still counts.
            if (w.got.size() >= sizeof size) {
                std::memcpy(&size, w.got.data(), sizeof size);
                if (w.got.size() - sizeof size >= size) {
                    o.ok = true;
                    o.text = w.got.substr(sizeof size, size);
                    w.busy = false;
                    ++ended;
                    continue;
                }
            }
            if (now >= w.deadline) {
                stop(w, true);
                o.why = "exceeded the time limit of " + std::to_string(limits_.wallMs) +
                        " ms: the grader's time limit (--timeout) ended it, not the program";
                ++ended;
            }
        }
        return ended;
    }

    std::vector<Worker> workers_;
    // Held by reference: the limits and the work must outlive the pool.
    const WorkerLimits& limits_;
    const std::function<std::string(size_t)>& work_;
};

} // namespace

// Values given on the command line are kept as they are. With 8 cores, 12288 MB and both open,
// 12288 / 2048 gives 6 workers of 2048 MB; with 4 cores and 32768 MB, 4 workers get 8192 MB each,
// cut to 4096. With 8 workers asked for on 8192 MB, the share of 1024 is raised to 2048, so the
// sum exceeds the machine.
WorkerPlan planWorkers(unsigned jobs, size_t memoryMb, unsigned cores, size_t machineMb) {
    constexpr size_t kMost = 4096, kLeast = 2048;
    WorkerPlan plan;
    // An unknown core count of 0 becomes 1, which also keeps the bounds of the clamp below in
    // order.
    cores = std::max(cores, 1u);
    plan.jobs = jobs ? jobs : cores;
    plan.memoryMb = memoryMb ? memoryMb : kMost;
    if (!machineMb) return plan;
    if (!jobs) {
        size_t each = memoryMb ? memoryMb : kLeast;
        plan.jobs = static_cast<unsigned>(std::clamp<size_t>(machineMb / each, 1, cores));
    }
    if (!memoryMb) plan.memoryMb = std::clamp<size_t>(machineMb / plan.jobs, kLeast, kMost);
    return plan;
}

size_t machineMemoryMb() {
    long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    size_t mb =
        pages > 0 && page > 0 ? (static_cast<size_t>(pages) * static_cast<size_t>(page)) >> 20 : 0;
    // A control group's limit: a number of bytes, or "max".
    if (FILE* f = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        unsigned long long bytes = 0;
        // The word "max" does not parse as a number, so the machine's own figure stands.
        if (std::fscanf(f, "%llu", &bytes) == 1 && bytes) {
            size_t limit = static_cast<size_t>(bytes >> 20);
            if (!mb || limit < mb) mb = limit;
        }
        std::fclose(f);
    }
    return mb;
}

bool memoryLimitAvailable() {
    return !kSanitized;
}

std::vector<WorkerOutcome> runInWorkers(size_t count, unsigned jobs, const WorkerLimits& limits,
                                        const std::function<std::string(size_t)>& work) {
    std::fflush(nullptr); // a worker must not write the parent's buffers again
    // A worker that dies leaves a pipe that would end this process at a write.
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    std::vector<WorkerOutcome> out;
    {
        // No more slots than jobs: 3 jobs with 8 workers allowed make 3. The inner block makes the
        // pool's destructor stop the workers while SIGPIPE is still ignored.
        Pool pool(
            static_cast<unsigned>(std::min<size_t>(jobs ? jobs : 1, std::max<size_t>(count, 1))),
            limits, work);
        out = pool.run(count);
    }
    ::sigaction(SIGPIPE, &old, nullptr);
    return out;
}

} // namespace kora::grade
