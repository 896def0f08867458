// Blob coder throughput: encodeBinary and decodeBinary on 1 MiB of random bytes, beside the
// scalar floor of a byte coder (one table look-up per byte from one buffer into another of the
// same size) and memcpy of the same buffer. MB/s counts raw bytes, 10^6 per MB. The four run in
// turn within each round, so that a change in the machine's load touches all of them alike.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "BinaryCoder.h"

namespace {

constexpr int kBytes = 1 << 20;
constexpr int kRounds = 61;

volatile unsigned char g_sink;

// The floor: what any coder that looks at every byte on its own pays at least. Its loop is short
// enough to sit in one 64-byte line, where it runs at its best; placed across two, it has run
// at half that speed.
__attribute__((noinline, aligned(64))) void TableLookUp(const unsigned char* in, int n, unsigned char* out,
                                           const unsigned char (&table)[256])
{
    for (int i = 0; i < n; i++)
        out[i] = table[in[i]];
}

template <typename Body>
double Seconds(Body body)
{
    const double t0 = bench::WallSeconds();
    body();
    return bench::WallSeconds() - t0;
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
    unsigned char table[256];
    for (unsigned char& entry : table)
        entry = static_cast<unsigned char>(random());
    std::vector<unsigned char> coded(static_cast<size_t>(encodedCapacity(kBytes)));
    std::vector<unsigned char> back(kBytes);
    std::vector<unsigned char> looked(kBytes);
    // memcpy's own destination: a large copy may bypass the cache, which would leave the next
    // round's writer of that buffer waiting on memory.
    std::vector<unsigned char> copy(kBytes);

    int codedLength = 0;
    int decodedLength = 0;
    std::vector<double> floors, encodes, decodes, copies;
    for (int round = -1; round < kRounds; round++) {  // round -1 warms caches and pages
        const double f = Seconds([&] {
            TableLookUp(raw.data(), kBytes, looked.data(), table);
            g_sink = looked[kBytes / 2];
        });
        const double e = Seconds([&] { codedLength = encodeBinary(raw.data(), kBytes, coded.data()); });
        const double d = Seconds([&] { decodedLength = decodeBinary(coded.data(), back.data()); });
        const double m = Seconds([&] {
            memcpy(copy.data(), raw.data(), kBytes);
            g_sink = copy[kBytes / 2];
        });
        if (round < 0)
            continue;
        floors.push_back(f);
        encodes.push_back(e);
        decodes.push_back(d);
        copies.push_back(m);
    }

    if (decodedLength != kBytes || memcmp(back.data(), raw.data(), kBytes) != 0) {
        bench::Say("FAILED: decoding did not give the bytes back (%d bytes)", decodedLength);
        return 1;
    }
    const double floor = bench::ValueDistribution(floors).median;
    const double encode = bench::ValueDistribution(encodes).median;
    const double decode = bench::ValueDistribution(decodes).median;
    const double copying = bench::ValueDistribution(copies).median;
    bench::Say("1 MiB of random bytes codes into %d bytes (%d escape pairs); median of %d rounds", codedLength,
               codedLength - kBytes - 1, kRounds);
    bench::Say("encodeBinary %.0f MB/s (%.3f ms), decodeBinary %.0f MB/s (%.3f ms)", MBps(encode), encode * 1e3,
               MBps(decode), decode * 1e3);
    bench::Say("floor, one table look-up per byte into another buffer: %.0f MB/s (%.3f ms); encodeBinary %.2f and "
               "decodeBinary %.2f times its speed",
               MBps(floor), floor * 1e3, floor / encode, floor / decode);
    bench::Say("memcpy %.0f MB/s (%.3f ms)", MBps(copying), copying * 1e3);
    bench::Summary("coder.encode_mb_per_s", MBps(encode));
    bench::Summary("coder.decode_mb_per_s", MBps(decode));
    bench::Summary("coder.floor_mb_per_s", MBps(floor));
    bench::Summary("coder.memcpy_mb_per_s", MBps(copying));
    return 0;
}
