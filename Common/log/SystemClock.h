// The system clock as the logging service reads it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <ctime>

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

// The local calendar time of an instant; all fields zero when the runtime cannot convert it.
inline struct tm LocalTime(int64_t seconds)
{
    struct tm local = {};
    __time64_t at = seconds;
    if (_localtime64_s(&local, &at) != 0)
        local = tm{};
    return local;
}

// Moves a local calendar time to the start of its day and answers that instant. Daylight
// saving is left for the runtime to find, since the day's midnight may lie on either side.
inline int64_t MidnightOf(struct tm& date)
{
    date.tm_hour = 0;
    date.tm_min = 0;
    date.tm_sec = 0;
    date.tm_isdst = -1;
    return _mktime64(&date);
}

}  // namespace logbook
}  // namespace quillet
