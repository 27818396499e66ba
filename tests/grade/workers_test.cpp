// The worker processes: a job's text comes back in job order, and a job that
// runs too long, takes too much memory or crashes costs its worker only.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "grade/workers.h"

namespace {

using kora::grade::runInWorkers;
using kora::grade::WorkerLimits;

TEST(GradeWorkers, EachJobsTextInJobOrderAndTheBadOnesSayWhy) {
    WorkerLimits limits;
    limits.wallMs = 2000;
    auto work = [](size_t i) -> std::string {
        if (i == 1) std::this_thread::sleep_for(std::chrono::seconds(30));
        if (i == 3) std::abort();
        return std::string(i * 40000, 'x') + std::to_string(i); // longer than a pipe holds
    };
    for (unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(jobs);
        auto out = runInWorkers(6, jobs, limits, work);
        ASSERT_EQ(out.size(), 6u);
        for (size_t i : {0u, 2u, 4u, 5u}) {
            EXPECT_TRUE(out[i].ok) << i << ": " << out[i].why;
            EXPECT_EQ(out[i].text, std::string(i * 40000, 'x') + std::to_string(i));
        }
        EXPECT_FALSE(out[1].ok);
        EXPECT_EQ(out[1].why, "exceeded the time limit of 2000 ms: the grader's time limit "
                              "(--timeout) ended it, not the program");
        EXPECT_FALSE(out[3].ok);
        EXPECT_EQ(out[3].why.rfind("crashed (signal 6, Aborted)", 0), 0u) << out[3].why;
    }
}

TEST(GradeWorkers, AJobPastTheMemoryLimitIsToldApart) {
    if (!kora::grade::memoryLimitAvailable()) GTEST_SKIP() << "no address-space limit here";
    WorkerLimits limits;
    limits.memoryMb = 512;
    auto out = runInWorkers(2, 1, limits, [](size_t i) {
        if (i == 0) {
            // Volatile, so that the compiler keeps the allocation.
            static volatile size_t size = size_t(2) << 30;
            static char* volatile kept = nullptr;
            kept = new char[size];
            kept[size - 1] = 1;
        }
        return std::string("fine");
    });
    EXPECT_EQ(out[0].why, "exceeded the memory limit of 512 MB: the grader's memory limit of 512 "
                          "MB (--memory) ended it, not the program");
    EXPECT_EQ(out[1].text, "fine");
}

TEST(GradeWorkers, TheDefaultsFitTheMachinesMemory) {
    struct Case {
        unsigned jobs;   // 0: not given
        size_t memoryMb; // 0: not given
        unsigned cores;
        size_t machineMb; // 0: unknown
        unsigned wantJobs;
        size_t wantMb;
    } cases[] = {
        {0, 0, 16, 0, 16, 4096},      // nothing known: a worker per core
        {0, 0, 16, 8192, 4, 2048},    // 16 x 4096 MB would ask for 64 GB
        {0, 0, 4, 65536, 4, 4096},    // room for all
        {0, 0, 2, 1024, 1, 2048},     // a small machine: one worker
        {0, 1024, 16, 8192, 8, 1024}, // --memory: as many as fit
        {4, 0, 16, 8192, 4, 2048},    // -j: what each may have
        {64, 0, 16, 8192, 64, 2048},  // -j past the memory: the least a worker needs
        {3, 3000, 16, 1024, 3, 3000}, // both given: as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.jobs) + " " + std::to_string(c.memoryMb) + " " +
                     std::to_string(c.machineMb));
        kora::grade::WorkerPlan plan =
            kora::grade::planWorkers(c.jobs, c.memoryMb, c.cores, c.machineMb);
        EXPECT_EQ(plan.jobs, c.wantJobs);
        EXPECT_EQ(plan.memoryMb, c.wantMb);
    }
    EXPECT_GT(kora::grade::machineMemoryMb(), 0u);
}

} // namespace
