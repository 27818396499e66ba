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
        EXPECT_EQ(out[1].why, "exceeded the time limit of 2000 ms");
        EXPECT_FALSE(out[3].ok);
        EXPECT_EQ(out[3].why, "crashed (signal 6, Aborted)");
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
    EXPECT_EQ(out[0].why, "exceeded the memory limit of 512 MB");
    EXPECT_EQ(out[1].text, "fine");
}

} // namespace
