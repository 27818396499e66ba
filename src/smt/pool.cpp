#include "smt/pool.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "terms/bigstack.h"
#include "terms/seqnames.h"

namespace kora::smt {

namespace {

void* runStarted(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
}

// How many askers fit under the process's limit on its address space, if it
// has one: each holds a large stack and a context of its own, and a context
// that cannot be made answers nothing.
size_t askersThatFit() {
    rlimit r{};
    if (getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    size_t used = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long pages = 0;
        if (std::fscanf(f, "%lu", &pages) == 1)
            used = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
        std::fclose(f);
    }
    constexpr size_t kPerAsker = kBigStack + (size_t(512) << 20);
    size_t limit = static_cast<size_t>(r.rlim_cur);
    return limit > used ? (limit - used) / kPerAsker : 0;
}

} // namespace

StackThread::StackThread(std::function<void()> fn)
    : fn_(std::make_unique<std::function<void()>>(std::move(fn))) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) throw std::system_error(ENOMEM, std::generic_category());
    int failed = pthread_attr_setstacksize(&attr, kBigStack);
    if (!failed) failed = pthread_create(&thread_, &attr, runStarted, fn_.get());
    pthread_attr_destroy(&attr);
    if (failed) throw std::system_error(failed, std::generic_category());
}

StackThread::StackThread(StackThread&& other) noexcept
    : fn_(std::move(other.fn_)), thread_(other.thread_) {}

StackThread::~StackThread() {
    join();
}

void StackThread::join() {
    if (!fn_) return;
    pthread_join(thread_, nullptr);
    fn_.reset();
}

Asked askCondition(Term condition, Oracle& oracle, Arith arith, const ProgramKinds* kinds) {
    Asked a;
    auto start = std::chrono::steady_clock::now();
    try {
        a.opinion = secondOpinion(condition, false, oracle, arith, kinds);
    } catch (...) {
        // The memory ran short beside the solver (its own shortage is an
        // unknown answer already): the condition is not decided, and the
        // others still are.
        a.opinion = Opinion{};
        a.opinion.reason = "not enough memory for the second opinion";
    }
    a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return a;
}

OpinionPool::OpinionPool(std::vector<Term> conditions, Oracle& oracle, unsigned maxThreads,
                         Arith arith, ProgramKinds kinds)
    : conditions_(std::move(conditions)), oracle_(oracle), arith_(arith), kinds_(std::move(kinds)),
      answers_(conditions_.size()), settled_(conditions_.size(), false) {
    if (conditions_.empty()) return;
    // The names the opinions look up are made here, before the askers start.
    sequenceNames();
    unsigned cores = std::min(kMaxAskers, std::max(1u, std::thread::hardware_concurrency()));
    size_t askers =
        std::min({conditions_.size(), size_t(maxThreads ? maxThreads : cores), askersThatFit()});
    try {
        for (size_t k = 0; k < askers; ++k)
            threads_.emplace_back([this] { ask(); });
    } catch (const std::system_error&) {
        // The askers that started do the work; without any, answer() asks.
    }
}

OpinionPool::~OpinionPool() {
    stop();
    for (auto& t : threads_)
        t.join();
}

void OpinionPool::stop() {
    std::lock_guard<std::mutex> lock(m_);
    stopped_ = true;
    changed_.notify_all();
}

void OpinionPool::ask() {
    for (size_t i = next_++; i < conditions_.size(); i = next_++) {
        bool stopped;
        {
            std::lock_guard<std::mutex> lock(m_);
            stopped = stopped_;
        }
        std::unique_ptr<Asked> a;
        if (!stopped)
            a = std::make_unique<Asked>(askCondition(conditions_[i], oracle_, arith_, &kinds_));
        std::lock_guard<std::mutex> lock(m_);
        answers_[i] = std::move(a);
        settled_[i] = true;
        ++settledCount_;
        changed_.notify_all();
    }
}

Asked OpinionPool::answer(size_t i, Term condition) {
    // Without an asker thread nothing is settled: asked here.
    if (i >= conditions_.size() || conditions_[i] != condition || threads_.empty())
        return askCondition(condition, oracle_, arith_, &kinds_);
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return bool(settled_[i]); });
    if (const Asked* a = answers_[i].get()) return *a;
    lock.unlock();
    return askCondition(condition, oracle_, arith_, &kinds_);
}

} // namespace kora::smt
