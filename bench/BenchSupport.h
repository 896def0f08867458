// What every benchmark program shares: a cheap cycle clock, sample statistics, the
// process's working set, and the output form (plain lines, plus one "SUMMARY name value"
// line per figure, which scripts/bench.sh collects for comparison across commits).
#pragma once
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// Time stamp counter, calibrated once against QueryPerformanceCounter. Cheap enough to
// bracket a single call of a few hundred nanoseconds.
class CycleClock {
public:
    static uint64_t now();
    // Nanoseconds per tick; the first call calibrates (about 200 ms).
    static double nanosPerTick();
    // Median cost of one empty now()..now() pair, in ticks; subtracted from every sample.
    static uint64_t overheadTicks();
};

// Seconds since an arbitrary start, from QueryPerformanceCounter.
double WallSeconds();

struct Distribution {
    size_t count = 0;
    double median = 0;
    double p99 = 0;
    double max = 0;
    double mean = 0;
};

// Samples in ticks, net of the clock's own cost, turned into nanoseconds. Reorders samples.
Distribution TickDistribution(std::vector<uint64_t>& samples);
// Plain values (no conversion). Reorders values.
Distribution ValueDistribution(std::vector<double>& values);

struct WorkingSet {
    size_t current = 0;
    size_t peak = 0;
};
WorkingSet ProcessWorkingSet();

// Where Say and Summary write: standard output unless a program moves it.
void ReportTo(FILE* stream);
// One figure, as the single line that scripts compare: SUMMARY <name> <value>.
void Summary(const std::string& name, double value);
// A plain line (printf format), flushed at once so that progress shows under Wine.
void Say(const char* format, ...);

// <temp>\quorlin_bench_<pid>_<tag>\, created empty; removed with its files by the owner.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& tag);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // With a trailing backslash.
    const std::string& path() const { return folder; }

private:
    std::string folder;
};

// Lines holding `marker` in every file below a folder, read in large blocks.
uint64_t CountLinesWith(const std::string& folder, const std::string& marker);

// Runs body(threadIndex) on `threads` threads released together; answers the wall time
// from the release to the end of the last one, in seconds, and the release's WallSeconds().
template <typename Body>
double RunTogether(int threads, Body body, double* releasedAt = nullptr)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            body(t);
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    const double start = WallSeconds();
    if (releasedAt)
        *releasedAt = start;
    go.store(true, std::memory_order_release);
    for (std::thread& thread : pool)
        thread.join();
    return WallSeconds() - start;
}

}  // namespace bench
