// The system clock as the logging service reads it.
#pragma once
#include <windows.h>

#include <cstdint>

namespace quillet {
namespace logbook {

// Milliseconds since 1970-01-01 UTC, from the Windows file time, in unsigned arithmetic.
inline uint64_t SystemMilliseconds()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (t / 10 - 11644473600000000ULL) / 1000;
}

inline int64_t SystemSeconds()
{
    return static_cast<int64_t>(SystemMilliseconds() / 1000);
}

}  // namespace logbook
}  // namespace quillet
