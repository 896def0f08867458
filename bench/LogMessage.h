// The line every logging benchmark writes: 80 characters of message from two arguments,
// in the printf form of our macro and the {} form of the peer.
#pragma once
#include <cstdint>

namespace bench {

constexpr char kUserName[] = "zhangwei";
#define BENCH_PRINTF_FORMAT "account %s switched to network desktop %d, session ready for the next logon"
#define BENCH_BRACE_FORMAT "account {} switched to network desktop {}, session ready for the next logon"
// The fixed tail of the message: one per written line.
constexpr char kLineMarker[] = "session ready for the next logon";

inline int DesktopOf(uint64_t line)
{
    return 1 + static_cast<int>(line % 3);
}

constexpr uint64_t kTimedLines = 1000000;
constexpr uint64_t kRefusedLines = 10000000;
constexpr uint64_t kCalmBursts = 100;
constexpr uint64_t kCalmBurstLines = 100;
constexpr unsigned long kCalmPauseMs = 60;

}  // namespace bench
