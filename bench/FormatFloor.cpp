// The floor under any logger's calling-thread cost: formatting the same message into a
// buffer, with snprintf and with the runtime's _snprintf_l that our macro formats through.
#include <windows.h>

#include <locale.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "LogMessage.h"
#include "LogPeers.h"

namespace bench {

namespace {

// Receives each thread's sum of formatted lengths; the volatile store gives the results a use, so
// the compiler cannot drop them as unneeded.
volatile int g_sink;

template <typename Format>
void TimedFormat(const char* label, int threads, std::vector<uint64_t>& samples, Format format)
{
    // Thread t owns the slots from t * perThread on, so no two threads write the same sample and
    // no lock is needed: with 4 threads each takes 250000 lines, and thread 2 starts at 500000.
    const uint64_t perThread = kTimedLines / threads;
    RunTogether(threads, [&](int t) {
        char buffer[256];
        uint64_t* out = samples.data() + t * perThread;
        const uint64_t first = t * perThread;
        int total = 0;
        for (uint64_t i = 0; i < perThread; ++i) {
            const uint64_t t0 = CycleClock::now();
            total += format(buffer, sizeof buffer, first + i);
            out[i] = CycleClock::now() - t0;
        }
        g_sink = total;
    });
    // Copies just the slots this run filled, leaving the shared buffer at full size for the next
    // run.
    std::vector<uint64_t> taken(samples.begin(), samples.begin() + perThread * threads);
    const Distribution d = TickDistribution(taken);
    Say("floor %s, %d thread(s): median %.1f ns, p99 %.1f ns, mean %.1f ns", label, threads, d.median,
        d.p99, d.mean);
    const std::string prefix = std::string("log.floor.") + label + ".t" + std::to_string(threads);
    Summary(prefix + ".median_ns", d.median);
    Summary(prefix + ".p99_ns", d.p99);
}

}  // namespace

int RunFormatFloor()
{
    std::vector<uint64_t> samples(kTimedLines, 1);
    char check[256];
    const int length = snprintf(check, sizeof check, BENCH_PRINTF_FORMAT, kUserName, DesktopOf(0));
    Say("message: %d characters: %s", length, check);

    const auto plain = [](char* buffer, size_t size, uint64_t i) {
        return snprintf(buffer, size, BENCH_PRINTF_FORMAT, kUserName, DesktopOf(i));
    };
    // Created once, outside the timed calls; the lambda below captures the handle, so it must stay
    // alive until the last TimedFormat has returned.
    _locale_t locale = _create_locale(LC_ALL, "");
    const auto runtime = [locale](char* buffer, size_t size, uint64_t i) {
        // _snprintf_l writes no terminator when the text fills the count it is given, unlike
        // snprintf. The 80 characters of the message fit well within 255, so the terminator is
        // written here.
        return _snprintf_l(buffer, size - 1, BENCH_PRINTF_FORMAT, locale, kUserName, DesktopOf(i));
    };
    for (int threads : {1, 4}) {
        TimedFormat("snprintf", threads, samples, plain);
        TimedFormat("snprintf_l", threads, samples, runtime);
    }
    _free_locale(locale);
    return 0;
}

}  // namespace bench
