// Whole-program timings of the verification run on generated program families,
// with the prover's memo tables on and off side by side.
//
// Every measurement runs in a child process of its own, so that its peak
// resident memory is its own and a run that never ends can be cut off. A
// memo-off run is stopped after 10 s by the same key poll that End uses in the
// interactive run (the formula reached is then its remainder); a run that does
// not even reach a poll is killed a little later.
//
//   kora_bench [--quick] [--sizes N,N,...] [--limit SECONDS] [--release-mb MB] [FAMILY...]

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frontend/parser.h"
#include "prover/display.h"
#include "prover/prove.h"
#include "run/prove.h"
#include "terms/sink.h"
#include "terms/term.h"

namespace {

using Clock = std::chrono::steady_clock;
using kora::Term;

std::string var(const char* stem, int i) {
    std::string s = stem;
    s += std::to_string(i);
    return s;
}

// Joins n parts made by `part` with `sep`.
std::string joined(int n, const char* sep, const std::function<std::string(int)>& part) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        if (i > 1) s += sep;
        s += part(i);
    }
    return s;
}

std::string num(int i) {
    return std::to_string(i);
}

// n assignments in sequence; the postcondition reads every variable.
std::string assignments(int n) {
    std::string s = "{true}\nbegin\n";
    s += joined(n, ";\n", [](int i) { return var("x", i) + " := " + num(i); });
    s += "\nend\n{";
    s += joined(n, " and ", [](int i) { return var("x", i) + " = " + num(i); });
    s += "}\n";
    return s;
}

// A WHILE loop whose invariant has n conjuncts.
std::string invariant(int n) {
    std::string inv = joined(n, " and ", [](int i) { return var("x", i) + " >= " + num(i); });
    std::string s = "{";
    s += inv;
    s += "}\nwhile i < 10 do {";
    s += inv;
    s += "}\n  i := i + 1\n{";
    s += inv;
    s += "}\n";
    return s;
}

// n nested IF statements without ELSE around one assignment, under the
// precondition `pre`.
std::string nestedIfUnder(const char* pre, int n) {
    std::string s = std::string("{") + pre + "}\n";
    for (int i = 1; i <= n; ++i) {
        s += "if ";
        s += var("x", i);
        s += " < 10 then\n";
    }
    s += "  y := 1\n{y = 1}\n";
    return s;
}

std::string nestedIf(int n) {
    return nestedIfUnder("y = 1", n);
}

// The same IFs under {true}: every condition remains, and its remainder is
// kept to the end of the run.
std::string nestedIfUnproved(int n) {
    return nestedIfUnder("true", n);
}

// One assignment of a sum of n ones: the sum is folded from its innermost
// pair, one step each, n steps down a spine of n nodes.
std::string longSum(int n) {
    std::string s = "{true}\nx := 1";
    for (int i = 2; i <= n; ++i)
        s += " + 1";
    s += "\n{x = ";
    s += num(n);
    s += "}\n";
    return s;
}

// n array element assignments, each read back in the postcondition.
std::string arrays(int n) {
    std::string s = "{true}\nbegin\n";
    s += joined(n, ";\n", [](int i) { return "a[" + num(i) + "] := " + num(i); });
    s += "\nend\n{";
    s += joined(n, " and ", [](int i) { return "a[" + num(i) + "] = " + num(i); });
    s += "}\n";
    return s;
}

// A postcondition that is a conjunction of n implications under one hypothesis.
std::string implications(int n) {
    std::string s = "{x > 0}\ny := x\n{";
    s +=
        joined(n, " and ", [](int i) { return "(y > " + num(i) + " ==> " + var("P", i) + "(y))"; });
    s += "}\n";
    return s;
}

// A precondition of n disjunctions, one conjunction of them. The rules that
// distribute a conjunction over a disjunction try a step on new conjunctions
// of each disjunct with the rest, which are in normal form: without the memo
// tables each try explores the rest again.
std::string disjunctions(int n) {
    std::string s = "{";
    s += joined(n, " and ", [](int i) {
        std::string d = "(";
        d += var("x", i);
        d += " < ";
        d += num(i);
        d += " or ";
        d += var("y", i);
        d += " < ";
        d += num(i);
        d += ")";
        return d;
    });
    s += "}\nz := 0\n{z = 0}\n";
    return s;
}

// n array element assignments, each reading the element the one before wrote
// (indices modulo 50): the condition shares the chain of updates, its text
// doubles with each line. With the postcondition a[0] = a[0] it is proved at
// once; with a[0] = 0 the element is read back through the whole chain.
std::string arrayChain(int n, const char* post) {
    std::string s = "{true}\nbegin\n";
    s += joined(n, ";\n",
                [](int i) { return "a[" + num((i - 1) % 50) + "] := a[" + num(i % 50) + "] + 1"; });
    return s + "\nend\n{" + post + "}\n";
}

std::string arrayChainSame(int n) {
    return arrayChain(n, "a[0] = a[0]");
}

std::string arrayChainRead(int n) {
    return arrayChain(n, "a[0] = 0");
}

struct Family {
    const char* name;
    std::string (*program)(int);
    bool exponential;       // without memo tables
    std::vector<int> sizes; // when not the usual ones
};

// Nested IFs stop at 3,000: the syntax check's stack takes about 3,330.
const Family kFamilies[] = {
    {"assignments", assignments, false, {10, 100, 1000, 10000}},
    {"invariant", invariant, false, {10, 100, 1000, 10000}},
    {"nested-if", nestedIf, false, {10, 100, 1000, 3000}},
    {"nested-if-unproved", nestedIfUnproved, false, {10, 100, 1000, 3000}},
    {"arrays", arrays, false, {10, 100, 1000}},
    {"implications", implications, true, {10, 16, 100, 1000, 10000}},
    {"disjunctions", disjunctions, true, {10, 16, 100, 1000, 10000}},
    {"long-sum", longSum, false, {100, 1000, 5000, 10000, 20000}},
    {"array-chain", arrayChainSame, false, {10, 20, 40, 80}},
    {"chain-read", arrayChainRead, false, {10, 20, 40, 80}},
};
// Memo off is measured up to this size only: beyond it the runs cut off
// say nothing new and take minutes.
constexpr int kMemoOffUpTo = 1000;

// No screen, no logs; "O" once the deadline has passed.
class TimedHost : public kora::RunHost {
  public:
    // The limit counts from the first reduction on, so that a slow condition
    // generation does not eat into it.
    explicit TimedHost(double limit) : limit_(limit) {}
    kora::Sink& screen() override { return drop_; }
    kora::Sink* sessionLog() override { return nullptr; }
    kora::Sink* axiomsLog() override { return nullptr; }
    bool trace() override { return false; }
    // The screen-only newline after a condition is shown starts its reduction;
    // the key wait after its report ends it.
    void writeScreenOnly(std::string_view text) override {
        if (text == "\n" && !reducing_) {
            reducing_ = true;
            started_ = Clock::now();
            if (!timing_) {
                timing_ = true;
                deadline_ = started_ + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limit_));
                alarm(static_cast<unsigned>(limit_) + 20); // a step that never polls
            }
        }
    }
    bool awaitOutputKey() override {
        if (reducing_)
            reduceSeconds += std::chrono::duration<double>(Clock::now() - started_).count();
        reducing_ = false;
        return true;
    }
    void clearWindow() override {}
    int pollKey() override {
        if (cut_) return 79;
        if (!timing_ || ++polls_ % 64 != 0) return -1;
        if (Clock::now() < deadline_) return -1;
        cut_ = true;
        return 79;
    }
    int readChar() override { return ' '; }
    bool cut() const { return cut_; }
    double reduceSeconds = 0;

  private:
    double limit_;
    Clock::time_point deadline_, started_;
    bool reducing_ = false, timing_ = false;
    kora::NullSink drop_;
    long polls_ = 0;
    bool cut_ = false;
};

size_t gReleaseBytes = kora::RunOptions{}.releaseBytes;

// Instructions retired in user space by this process and the threads it
// starts, where the machine lets them be counted (not in every virtual
// machine): -1 where not.
class InstructionCounter {
  public:
    InstructionCounter() {
        perf_event_attr a{};
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof a;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.disabled = 1;
        a.inherit = 1; // the run's thread with the large stack
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (fd_ >= 0) close(fd_);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;
    void start() {
        if (fd_ < 0) return;
        ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    long long stop() {
        if (fd_ < 0) return -1;
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        long long v = 0;
        return read(fd_, &v, sizeof v) == static_cast<ssize_t>(sizeof v) ? v : -1;
    }

  private:
    int fd_ = -1;
};

// What a run did. The counts (steps, rule calls, nodes made, instructions) do
// not depend on the machine's load; the times do.
struct Figures {
    long conditions = 0, proved = 0, proofSteps = 0, steps = 0, calls = 0;
    long nodes = 0;              // term nodes made
    long long instructions = -1; // user-space instructions, -1: not counted
    double seconds = 0, reduceSeconds = 0, termMb = 0;
    unsigned long long remainders = 0; // a digest of every condition's result
    long peakKb = 0;
    bool cut = false, killed = false, failed = false;
};

unsigned long long digest(unsigned long long h, const std::string& text) {
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

// One run of the whole pipeline on the text.
Figures runOnce(const std::string& text, bool memo, double limit) {
    Figures f;
    InstructionCounter counter;
    const size_t nodesBefore = kora::termsMade();
    counter.start();
    auto start = Clock::now();
    TimedHost host(limit);
    kora::RunOptions runOpts;
    runOpts.memo = memo;
    runOpts.releaseBytes = gReleaseBytes;
    kora::RunResult r = kora::proveText(text, host, runOpts);
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.instructions = counter.stop();
    f.nodes = static_cast<long>(kora::termsMade() - nodesBefore);
    f.failed = r.status != kora::RunStatus::Finished;
    f.cut = host.cut();
    f.reduceSeconds = host.reduceSeconds;
    f.calls = r.stepCalls;
    f.termMb = kora::termBytes() / 1048576.0;
    f.remainders = 14695981039346656037ULL;
    for (const kora::ConditionResult& c : r.reports) {
        ++f.conditions;
        f.proved += c.proved();
        f.proofSteps += c.reduced.proofSteps;
        f.steps += c.reduced.steps;
        f.remainders = digest(f.remainders, kora::formulaText(1, c.reduced.formula));
    }
    return f;
}

// Rounds of memo on and off, one after the other, for the cases below a second.
constexpr int kRounds = 3;

bool quickEnough(const Figures& f) {
    return !f.killed && !f.cut && !f.failed && f.reduceSeconds < 1.0;
}

// The faster of two measurements of the same case, with the larger peak.
Figures faster(const Figures& a, const Figures& b) {
    Figures f = b.reduceSeconds < a.reduceSeconds && quickEnough(b) ? b : a;
    f.peakKb = std::max(a.peakKb, b.peakKb);
    return f;
}

// Runs the measurement in this (child) process and writes its figures to fd.
// Short runs are repeated for a second (at most kMaxReps times) and the fastest
// taken: on a shared machine a run is only ever slowed down, and a reduction
// of a millisecond is slowed by as much as half.
constexpr int kMaxReps = 500;
constexpr double kRepSeconds = 1.0;

void measure(const std::string& text, bool memo, double limit, int fd) {
    Figures best;
    double total = 0;
    for (int rep = 0; rep < kMaxReps && total < kRepSeconds; ++rep) {
        kora::TermMark mark = kora::markTerms();
        Figures f = runOnce(text, memo, limit);
        kora::releaseTerms(mark);
        total += f.seconds;
        if (rep == 0 || f.reduceSeconds < best.reduceSeconds) best = f;
        if (f.cut) break;
    }
    char line[360];
    int len =
        std::snprintf(line, sizeof line, "%ld %ld %ld %ld %ld %ld %lld %.6f %.6f %.3f %llu %d %d\n",
                      best.conditions, best.proved, best.proofSteps, best.steps, best.calls,
                      best.nodes, best.instructions, best.seconds, best.reduceSeconds, best.termMb,
                      best.remainders, best.cut, best.failed);
    if (write(fd, line, len) != len) _exit(2);
}

Figures runChild(const std::string& text, bool memo, double limit) {
    Figures f;
    int fds[2];
    if (pipe(fds) != 0) {
        f.failed = true;
        return f;
    }
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(900); // a condition generation that never ends
        measure(text, memo, limit, fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    f.peakKb = ru.ru_maxrss;
    int cut = 0, failed = 0;
    if (!WIFEXITED(status) || out.empty() ||
        std::sscanf(out.c_str(), "%ld %ld %ld %ld %ld %ld %lld %lf %lf %lf %llu %d %d",
                    &f.conditions, &f.proved, &f.proofSteps, &f.steps, &f.calls, &f.nodes,
                    &f.instructions, &f.seconds, &f.reduceSeconds, &f.termMb, &f.remainders, &cut,
                    &failed) != 13) {
        f.killed = true;
        f.seconds = limit + 20;
        if (WIFSIGNALED(status) && WTERMSIG(status) != SIGALRM) f.seconds = -WTERMSIG(status);
        return f;
    }
    f.cut = cut;
    f.failed = failed;
    return f;
}

std::string cell(const Figures& f) {
    if (f.killed)
        return "cut off: no key poll within " + std::to_string(static_cast<int>(f.seconds)) + " s";
    char ins[32] = "-";
    if (f.instructions >= 0) std::snprintf(ins, sizeof ins, "%.3g", double(f.instructions));
    char s[260];
    double t = f.reduceSeconds;
    std::snprintf(s, sizeof s,
                  "%10ld calls %10ld nodes %9s ins | %8.3f s %10.3f ms %7.2f us/st %6.1f MB "
                  "(terms %5.1f)%s",
                  f.calls, f.nodes, ins, f.seconds, t * 1e3, f.steps ? t * 1e6 / f.steps : 0,
                  f.peakKb / 1024.0, f.termMb, f.cut ? " CUT" : "");
    return s;
}

struct Row {
    const char* family;
    int n;
    Figures on, off;
};

bool measured(const Figures& f) {
    return !f.killed && !f.cut && !f.failed && f.steps > 0;
}

const Row* find(const std::vector<Row>& rows, const char* family, int n) {
    for (const Row& r : rows)
        if (!std::strcmp(r.family, family) && r.n == n) return &r;
    return nullptr;
}

// How much repeated runs of the same reduction differ, at most (measured on the
// development machine, a shared one).
constexpr double kNoise = 0.05;

// The growth of a run's counts from `small` to `large`: the largest of rule
// calls, nodes made and (where counted) instructions.
double countGrowth(const Figures& small, const Figures& large) {
    double g = std::max(double(large.calls) / std::max(1L, small.calls),
                        double(large.nodes) / std::max(1L, small.nodes));
    if (small.instructions > 0 && large.instructions > 0)
        g = std::max(g, double(large.instructions) / double(small.instructions));
    return g;
}

// A time target on the whole run (parse, generation, every reduction).
void timeTarget(const std::vector<Row>& rows, const char* family, int n, double seconds) {
    const Row* r = find(rows, family, n);
    if (!r || !measured(r->on)) return;
    std::printf("  %-18s whole run at n = %d: %.3f s (under %.0f s: %s)\n", family, n,
                r->on.seconds, seconds, r->on.seconds < seconds ? "met" : "NOT MET");
}

// The targets, from the figures of this run: what grows, what is faster. Growth
// is judged on the counts, which do not depend on the machine's load; the
// time's growth is shown beside them.
void printTargets(const std::vector<Row>& rows) {
    std::printf("\ntargets (memo on unless said otherwise):\n");
    timeTarget(rows, "assignments", 10000, 1);
    timeTarget(rows, "arrays", 1000, 1);
    timeTarget(rows, "nested-if", 1000, 2);
    timeTarget(rows, "nested-if-unproved", 1000, 2);
    timeTarget(rows, "long-sum", 20000, 5);
    for (const Family& fam : kFamilies) {
        const Row* small = find(rows, fam.name, 1000);
        const Row* large = find(rows, fam.name, 10000);
        if (small && large && measured(small->on) && measured(large->on)) {
            double steps = double(large->on.proofSteps) / small->on.proofSteps;
            double grows = countGrowth(small->on, large->on);
            double time = large->on.reduceSeconds / std::max(1e-9, small->on.reduceSeconds);
            if (steps <= 11)
                std::printf("  %-18s proof steps %.1fx from n = 1000 to 10000: counts %.1fx (at "
                            "most 15x: %s), reduction time %.1fx\n",
                            fam.name, steps, grows, grows <= 15 ? "met" : "NOT MET", time);
            else
                std::printf("  %-18s proof steps %.1fx from n = 1000 to 10000: counts %.1fx, "
                            "reduction time %.1fx\n",
                            fam.name, steps, grows, time);
        }
        if (const Row* r = fam.exponential ? find(rows, fam.name, 16) : nullptr) {
            if (measured(r->on) && !r->off.killed && !r->off.failed) {
                double faster = r->off.reduceSeconds / r->on.reduceSeconds;
                std::printf("  %-18s memo on at n = 16: %.0fx faster than off%s (at least 100x: "
                            "%s)\n",
                            fam.name, faster, r->off.cut ? " or more" : "",
                            faster >= 100 ? "met" : "NOT MET");
            }
        }
        // Memo on's time over memo off's, where both finished and took long
        // enough to time: repeated runs of the same reduction differ by a few
        // per cent, so that is the margin.
        double worst = 0;
        long peakKb = 0;
        int largest = 0;
        for (const Row& r : rows) {
            if (std::strcmp(r.family, fam.name)) continue;
            if (measured(r.on) && measured(r.off) && r.off.reduceSeconds >= 1e-3)
                worst = std::max(worst, r.on.reduceSeconds / r.off.reduceSeconds);
            if (r.n >= largest) {
                largest = r.n;
                peakKb = r.on.peakKb;
            }
        }
        if (worst > 0)
            std::printf("  %-18s memo on over memo off, the worst n: %.2f (never slower, within "
                        "%.0f%%: %s)\n",
                        fam.name, worst, kNoise * 100, worst <= 1 + kNoise ? "met" : "NOT MET");
        if (peakKb)
            std::printf("  %-18s peak memory at n = %d: %.1f MB (under 200 MB: %s)\n", fam.name,
                        largest, peakKb / 1024.0, peakKb < 200 * 1024 ? "met" : "NOT MET");
    }
}

} // namespace

int main(int argc, char** argv) {
    bool quick = false;
    double limit = 10;
    std::vector<int> sizesGiven;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick")) {
            quick = true;
        } else if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) {
            for (char* p = argv[++i]; *p;) {
                sizesGiven.push_back(static_cast<int>(std::strtol(p, &p, 10)));
                if (*p == ',') ++p;
            }
        } else if (!std::strcmp(argv[i], "--release-mb") && i + 1 < argc) {
            gReleaseBytes = static_cast<size_t>(std::atof(argv[++i]) * 1048576);
        } else if (!std::strcmp(argv[i], "--limit") && i + 1 < argc) {
            limit = std::atof(argv[++i]);
        } else {
            only.push_back(argv[i]);
        }
    }
    std::vector<Row> rows;
    std::printf(
        "family                 n conds proved proof-steps     steps | memo on: rule-table calls, "
        "nodes made, instructions | run time, reduction time, time per step, peak RSS (arena) | "
        "memo off: the same\n");
    for (const Family& fam : kFamilies) {
        if (!only.empty() && std::find(only.begin(), only.end(), fam.name) == only.end()) continue;
        std::vector<int> sizes = fam.sizes;
        if (quick) sizes = {10, 100};
        if (!sizesGiven.empty()) sizes = sizesGiven;
        for (int n : sizes) {
            std::string text = fam.program(n);
            Figures on = runChild(text, true, 300);
            Figures off;
            off.failed = true; // not measured
            if (n <= kMemoOffUpTo) off = runChild(text, false, limit);
            // The load of a shared machine changes over seconds: short cases
            // are measured again after the other, and the faster of each kept.
            for (int round = 1; round < kRounds && quickEnough(on) && quickEnough(off); ++round) {
                on = faster(on, runChild(text, true, 300));
                off = faster(off, runChild(text, false, limit));
            }
            // The memo tables must not change any result.
            bool differ = !on.killed && !off.killed && !on.cut && !off.cut && !off.failed &&
                          on.remainders != off.remainders;
            std::printf("%-18s %5d %5ld %6ld %11ld %9ld | %s | %s%s\n", fam.name, n, on.conditions,
                        on.proved, on.proofSteps, on.steps, cell(on).c_str(),
                        off.failed ? "-" : cell(off).c_str(), differ ? "  RESULTS DIFFER" : "");
            std::fflush(stdout);
            rows.push_back(Row{fam.name, n, on, off});
        }
    }
    printTargets(rows);
    return 0;
}
