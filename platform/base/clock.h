// Ticks, sleeps and wall-clock time. Ticks come from one system-wide clock (milliseconds since
// boot, suspended time included), so ticks printed by one process compare with another's.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1..12
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

extern "C" {
// Low 32 bits of GetTickCount64: wraps after about 49.7 days.
KP_API DWORD GetTickCount();
KP_API ULONGLONG GetTickCount64();
// Sleep(0) gives up the rest of the time slice; INFINITE never returns.
KP_API void Sleep(DWORD milliseconds);
KP_API void GetLocalTime(SYSTEMTIME* time);
KP_API void GetSystemTime(SYSTEMTIME* time);  // UTC
}

namespace kp {
// Milliseconds since 1970-01-01 UTC.
KP_API int64_t UnixTimeMillis();
}  // namespace kp
