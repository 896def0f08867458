// Randomized cases that can be replayed: every case draws from a generator of its own, seeded
// from the run's seed and the case's number, so a failure names the one case that shows it.
// QUORLIN_FUZZ_SEED replaces the fixed seed, QUORLIN_FUZZ_COUNT the number of cases (for a
// longer run by hand); QUORLIN_FUZZ_CASE runs that one case alone.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "QuietStdout.h"

namespace fuzz {

// splitmix64: small, fast, and the same on every build.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}

    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1 (0 for n 0).
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }
    // lo to hi, both included.
    int64_t Between(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1)); }
    // True once in n draws.
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    unsigned char Byte() { return static_cast<unsigned char>(Next()); }
    // A byte of the given set.
    unsigned char ByteOf(const std::string& set) { return static_cast<unsigned char>(set[Below(static_cast<uint32_t>(set.size()))]); }

private:
    uint64_t m_state;
};

uint64_t RunSeed(uint64_t fixedSeed);

// Runs count cases of body(Rng&, int caseNumber). The seed is printed first, so that even a
// crash leaves it in the output; the first case with a failure stops the run and names the
// seed and the case. With quietOutput the cases run with standard output sent to NUL (for
// code that prints warnings by the thousand), and a failing case runs once more aloud, so
// that its failure messages show.
template <class Body>
void RunCases(uint64_t fixedSeed, int count, Body&& body, bool quietOutput = false)
{
    const uint64_t seed = RunSeed(fixedSeed);
    int first = 0;
    if (const char* many = std::getenv("QUORLIN_FUZZ_COUNT")) count = std::atoi(many);
    int last = count - 1;
    if (const char* only = std::getenv("QUORLIN_FUZZ_CASE")) first = last = std::atoi(only);
    std::printf("random cases: seed %llu, cases %d to %d\n", static_cast<unsigned long long>(seed), first, last);
    std::fflush(stdout);
    const auto runCase = [&](int i) {
        Rng rng(seed ^ (0xD1B54A32D192ED03ull * static_cast<uint64_t>(i + 1)));
        body(rng, i);
    };
    int failed = -1;
    {
        std::unique_ptr<QuietStdout> quiet(quietOutput ? new QuietStdout : nullptr);
        for (int i = first; i <= last && failed < 0; ++i) {
            runCase(i);
            if (testing::Test::HasFailure()) failed = i;
        }
    }
    if (failed < 0) return;
    if (quietOutput) runCase(failed);
    ADD_FAILURE() << "replay with QUORLIN_FUZZ_SEED=" << seed << " QUORLIN_FUZZ_CASE=" << failed;
}

}  // namespace fuzz
