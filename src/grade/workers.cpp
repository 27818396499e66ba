#include "grade/workers.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kora::grade {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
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

struct Running {
    size_t index;
    pid_t pid;
    int fd;
    Clock::time_point deadline;
    std::string text;
};

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

[[noreturn]] void outOfMemory() {
    _exit(kOutOfMemory);
}

[[noreturn]] void workerMain(int fd, size_t i, const WorkerLimits& limits,
                             const std::function<std::string(size_t)>& work) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
    }
    if (limits.memoryMb && memoryLimitAvailable()) {
        rlim_t bytes = static_cast<rlim_t>(limits.memoryMb) << 20;
        struct rlimit rl = {bytes, bytes};
        ::setrlimit(RLIMIT_AS, &rl);
    }
    std::set_new_handler(outOfMemory);
    writeAll(fd, work(i));
    ::close(fd);
    _exit(0);
}

std::string endedWhy(int status, const WorkerLimits& limits) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory)
        return "exceeded the memory limit of " + std::to_string(limits.memoryMb) + " MB";
    if (WIFEXITED(status))
        return "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        return "crashed (signal " + std::to_string(sig) + ", " + strsignal(sig) + ")";
    }
    return "failed";
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

bool memoryLimitAvailable() {
    return !kSanitized;
}

std::vector<WorkerOutcome> runInWorkers(size_t count, unsigned jobs, const WorkerLimits& limits,
                                        const std::function<std::string(size_t)>& work) {
    std::vector<WorkerOutcome> out(count);
    std::vector<Running> running;
    size_t next = 0;
    if (jobs == 0) jobs = 1;
    std::fflush(nullptr); // a worker must not write the parent's buffers again
    while (next < count || !running.empty()) {
        while (next < count && running.size() < jobs) {
            int fds[2];
            if (::pipe(fds) != 0) {
                out[next++].why = std::string("cannot start a worker: ") + std::strerror(errno);
                continue;
            }
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                for (const Running& r : running)
                    ::close(r.fd);
                workerMain(fds[1], next, limits, work);
            }
            ::close(fds[1]);
            if (pid < 0) {
                ::close(fds[0]);
                out[next++].why = std::string("cannot start a worker: ") + std::strerror(errno);
                continue;
            }
            auto deadline = limits.wallMs ? Clock::now() + std::chrono::milliseconds(limits.wallMs)
                                          : Clock::time_point::max();
            running.push_back({next++, pid, fds[0], deadline, {}});
        }
        if (running.empty()) continue;

        std::vector<pollfd> polls;
        Clock::time_point soonest = Clock::time_point::max();
        for (const Running& r : running) {
            polls.push_back({r.fd, POLLIN, 0});
            soonest = std::min(soonest, r.deadline);
        }
        int wait = -1;
        if (soonest != Clock::time_point::max()) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now());
            wait = static_cast<int>(std::max<long long>(0, ms.count() + 1));
        }
        int ready = ::poll(polls.data(), polls.size(), wait);
        if (ready < 0 && errno != EINTR) break;

        std::vector<Running> still;
        auto now = Clock::now();
        for (size_t k = 0; k < running.size(); ++k) {
            Running& r = running[k];
            bool ended = false;
            if (ready > 0 && (polls[k].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[65536];
                ssize_t n = ::read(r.fd, buf, sizeof buf);
                if (n > 0)
                    r.text.append(buf, static_cast<size_t>(n));
                else if (n == 0 || errno != EINTR)
                    ended = true;
            }
            WorkerOutcome& o = out[r.index];
            if (ended) {
                ::close(r.fd);
                int status = waitFor(r.pid);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                    o.ok = true;
                    o.text = std::move(r.text);
                } else {
                    o.why = endedWhy(status, limits);
                }
            } else if (now >= r.deadline) {
                ::kill(r.pid, SIGKILL);
                ::close(r.fd);
                waitFor(r.pid);
                o.why = "exceeded the time limit of " + std::to_string(limits.wallMs) + " ms";
            } else {
                still.push_back(std::move(r));
            }
        }
        running = std::move(still);
    }
    return out;
}

} // namespace kora::grade
