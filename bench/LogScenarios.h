// The logging scenarios, run the same way against our service and against the peer:
// refused lines, the producer's cost per accepted line with 1 and 4 threads, and the
// writer's throughput to the last byte flushed. A Peer provides
//   const char* name; bool begin(folder); void moveTo(folder); void line(i); void refused(i);
//   void drain(); bool finish();
// Besides the bursts of 10^6 lines, which overrun any writer, a calm run times lines written
// in short bursts that the writer keeps up with, as a logon writes them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "LogMessage.h"

namespace bench {

namespace detail {

template <typename Peer>
void TimedProducers(Peer& peer, int threads, std::vector<uint64_t>& samples)
{
    const uint64_t perThread = kTimedLines / threads;
    const double wall = RunTogether(threads, [&](int t) {
        uint64_t* out = samples.data() + t * perThread;
        const uint64_t first = t * perThread;
        for (uint64_t i = 0; i < perThread; ++i) {
            const uint64_t t0 = CycleClock::now();
            peer.line(first + i);
            out[i] = CycleClock::now() - t0;
        }
    });
    std::vector<uint64_t> taken(samples.begin(), samples.begin() + perThread * threads);
    const Distribution d = TickDistribution(taken);
    Say("%s producer, %d thread(s): %llu lines in %.3f s; per line median %.1f ns, p99 %.1f ns, "
        "mean %.1f ns, max %.0f ns",
        peer.name, threads, static_cast<unsigned long long>(d.count), wall, d.median, d.p99, d.mean,
        d.max);
    const std::string prefix = std::string("log.") + peer.name + ".producer.t" + std::to_string(threads);
    Summary(prefix + ".median_ns", d.median);
    Summary(prefix + ".p99_ns", d.p99);
    Summary(prefix + ".mean_ns", d.mean);
}

template <typename Peer>
void CalmProducer(Peer& peer, std::vector<uint64_t>& samples)
{
    uint64_t n = 0;
    for (uint64_t burst = 0; burst < kCalmBursts; ++burst) {
        Sleep(kCalmPauseMs);
        for (uint64_t i = 0; i < kCalmBurstLines; ++i, ++n) {
            const uint64_t t0 = CycleClock::now();
            peer.line(n);
            samples[n] = CycleClock::now() - t0;
        }
    }
    std::vector<uint64_t> taken(samples.begin(), samples.begin() + n);
    const Distribution d = TickDistribution(taken);
    Say("%s producer, calm: %llu bursts of %llu lines %lu ms apart; per line median %.1f ns, "
        "p99 %.1f ns, mean %.1f ns",
        peer.name, static_cast<unsigned long long>(kCalmBursts),
        static_cast<unsigned long long>(kCalmBurstLines), static_cast<unsigned long>(kCalmPauseMs),
        d.median, d.p99, d.mean);
    const std::string prefix = std::string("log.") + peer.name + ".producer.calm";
    Summary(prefix + ".median_ns", d.median);
    Summary(prefix + ".p99_ns", d.p99);
}

}  // namespace detail

template <typename Peer>
int RunLogScenarios(Peer& peer)
{
    const std::string prefix = std::string("log.") + peer.name;
    std::vector<uint64_t> samples(kTimedLines, 1);  // touched now, so it is in the baseline
    CycleClock::nanosPerTick();
    Say("clock: %.4f ns per tick, %llu ticks per empty measurement (subtracted)",
        CycleClock::nanosPerTick(), static_cast<unsigned long long>(CycleClock::overheadTicks()));

    ScratchFolder single(std::string(peer.name) + "_t1");
    ScratchFolder four(std::string(peer.name) + "_t4");
    ScratchFolder writer(std::string(peer.name) + "_writer");
    const WorkingSet baseline = ProcessWorkingSet();
    if (!peer.begin(single.path())) {
        Say("%s: could not start logging into %s", peer.name, single.path().c_str());
        return 2;
    }

    // Refused lines: too cheap for a clock around each, so timed as one batch.
    for (uint64_t i = 0; i < 1000; ++i)
        peer.refused(i);
    const double r0 = WallSeconds();
    for (uint64_t i = 0; i < kRefusedLines; ++i)
        peer.refused(i);
    const double refusedNs = (WallSeconds() - r0) * 1e9 / static_cast<double>(kRefusedLines);
    Say("%s refused line (level filtered): %.2f ns over %llu calls", peer.name, refusedNs,
        static_cast<unsigned long long>(kRefusedLines));
    Summary(prefix + ".refused_ns", refusedNs);

    detail::CalmProducer(peer, samples);
    peer.drain();
    detail::TimedProducers(peer, 1, samples);
    peer.drain();
    peer.moveTo(four.path());
    detail::TimedProducers(peer, 4, samples);
    peer.drain();
    peer.moveTo(writer.path());

    // Writer throughput: from the release of 4 producers to the last byte flushed and closed.
    const uint64_t perThread = kTimedLines / 4;
    double released = 0;
    const double submitted = RunTogether(4, [&](int t) {
        const uint64_t first = t * perThread;
        for (uint64_t i = 0; i < perThread; ++i)
            peer.line(first + i);
    }, &released);
    const bool finished = peer.finish();
    const double wall = WallSeconds() - released;
    const WorkingSet end = ProcessWorkingSet();

    const uint64_t inSingle = CountLinesWith(single.path(), kLineMarker);
    const uint64_t inFour = CountLinesWith(four.path(), kLineMarker);
    const uint64_t inWriter = CountLinesWith(writer.path(), kLineMarker);
    Say("%s writer, 4 threads: %llu lines submitted in %.3f s, last byte flushed after %.3f s: "
        "%.0f lines/s",
        peer.name, static_cast<unsigned long long>(kTimedLines), submitted, wall,
        static_cast<double>(kTimedLines) / wall);
    Say("%s lines in the files: %llu of %llu (writer run); producer runs %llu of %llu (calm and "
        "1 thread) and %llu of %llu (4 threads)",
        peer.name, static_cast<unsigned long long>(inWriter),
        static_cast<unsigned long long>(kTimedLines), static_cast<unsigned long long>(inSingle),
        static_cast<unsigned long long>(kTimedLines + kCalmBursts * kCalmBurstLines),
        static_cast<unsigned long long>(inFour), static_cast<unsigned long long>(kTimedLines));
    Summary(prefix + ".writer.t4.seconds", wall);
    Summary(prefix + ".writer.t4.lines_per_s", static_cast<double>(kTimedLines) / wall);
    Summary(prefix + ".writer.t4.lines_in_files", static_cast<double>(inWriter));

    const double mib = 1024.0 * 1024.0;
    Say("%s working set: %.1f MiB before logging, %.1f MiB at the end, peak %.1f MiB", peer.name,
        baseline.current / mib, end.current / mib, end.peak / mib);
    Summary(prefix + ".peak_working_set_mib", end.peak / mib);

    const uint64_t calmLines = kCalmBursts * kCalmBurstLines;
    const bool complete =
        inWriter == kTimedLines && inSingle == kTimedLines + calmLines && inFour == kTimedLines;
    if (!finished || !complete) {
        Say("%s: FAILED: %s", peer.name, finished ? "lines are missing from the files" : "did not stop");
        return 1;
    }
    return 0;
}

}  // namespace bench
