// Wall-clock time of a command's whole run, start-up included: the command is
// spawned RUNS times, one after the other, with its standard streams on
// /dev/null, and the fastest and the median run are printed in milliseconds
// with the last run's exit status and the largest peak memory (resident set,
// in KB) of the runs.
//
//   kora_timer RUNS COMMAND [ARGUMENT...]   prints "BEST_MS MEDIAN_MS STATUS PEAK_KB"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

// One run of the command; its time in milliseconds, or a negative value when it
// could not be started.
double timeOneRun(char** argv, int& status, long& peakKb) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int raw = 0;
    rusage usage{};
    while (wait4(pid, &raw, 0, &usage) < 0) {
    }
    auto end = std::chrono::steady_clock::now();
    peakKb = std::max(peakKb, static_cast<long>(usage.ru_maxrss));
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace

int main(int argc, char** argv) {
    long runs = argc > 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (runs <= 0) {
        std::fputs("usage: kora_timer RUNS COMMAND [ARGUMENT...]\n", stderr);
        return 3;
    }
    std::vector<double> times;
    int status = 0;
    long peakKb = 0;
    for (long i = 0; i < runs; ++i) {
        double ms = timeOneRun(argv + 2, status, peakKb);
        if (ms < 0) {
            std::fprintf(stderr, "kora_timer: cannot run %s\n", argv[2]);
            return 3;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::printf("%.3f %.3f %d %ld\n", times.front(), median, status, peakKb);
    return 0;
}
