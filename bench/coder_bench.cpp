// Blob coder throughput: encodeBinary and decodeBinary on 1 MiB of random bytes, beside
// memcpy of the same buffer. MB/s counts raw bytes, 10^6 per MB.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "BinaryCoder.h"

namespace {

constexpr int kBytes = 1 << 20;
constexpr int kRounds = 60;

volatile unsigned char g_sink;

// Median seconds of one round.
template <typename Round>
double MedianRound(Round round)
{
    round();  // warm caches and pages
    std::vector<double> seconds;
    for (int i = 0; i < kRounds; ++i) {
        const double t0 = bench::WallSeconds();
        round();
        seconds.push_back(bench::WallSeconds() - t0);
    }
    return bench::ValueDistribution(seconds).median;
}

double MBps(double seconds)
{
    return kBytes / seconds / 1e6;
}

}  // namespace

int main()
{
    std::vector<unsigned char> raw(kBytes);
    std::mt19937_64 random(20240305);
    for (int i = 0; i < kBytes; i += 8) {
        const uint64_t v = random();
        memcpy(&raw[i], &v, 8);
    }
    std::vector<unsigned char> coded(static_cast<size_t>(encodedCapacity(kBytes)));
    std::vector<unsigned char> back(kBytes);
    std::vector<unsigned char> copy(kBytes);

    int codedLength = 0;
    const double encode = MedianRound([&] { codedLength = encodeBinary(raw.data(), kBytes, coded.data()); });
    int decodedLength = 0;
    const double decode = MedianRound([&] { decodedLength = decodeBinary(coded.data(), back.data()); });
    const double copying = MedianRound([&] {
        memcpy(copy.data(), raw.data(), kBytes);
        g_sink = copy[kBytes / 2];
    });

    if (decodedLength != kBytes || memcmp(back.data(), raw.data(), kBytes) != 0) {
        bench::Say("FAILED: decoding did not give the bytes back (%d bytes)", decodedLength);
        return 1;
    }
    bench::Say("1 MiB of random bytes codes into %d bytes (%d escape pairs); median of %d rounds",
               codedLength, codedLength - kBytes - 1, kRounds);
    bench::Say("encodeBinary %.0f MB/s (%.3f ms), decodeBinary %.0f MB/s (%.3f ms), memcpy %.0f MB/s (%.3f ms)",
               MBps(encode), encode * 1e3, MBps(decode), decode * 1e3, MBps(copying), copying * 1e3);
    bench::Summary("coder.encode_mb_per_s", MBps(encode));
    bench::Summary("coder.decode_mb_per_s", MBps(decode));
    bench::Summary("coder.memcpy_mb_per_s", MBps(copying));
    return 0;
}
