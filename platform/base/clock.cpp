/*
 * Reads three clocks for three purposes: time since boot for ticks, the monotonic clock for sleep
 * deadlines and the real-time clock for dates. Local and UTC calendar times differ only in the
 * conversion before the shared fill step.
 */
#include "platform/base/clock.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

void FillSystemTime(SYSTEMTIME* out, const struct tm& t, int64_t nanos)
{
    out->wYear = WORD(t.tm_year + 1900);
    out->wMonth = WORD(t.tm_mon + 1);
    out->wDayOfWeek = WORD(t.tm_wday);
    out->wDay = WORD(t.tm_mday);
    out->wHour = WORD(t.tm_hour);
    out->wMinute = WORD(t.tm_min);
    // A leap second reads as the last second of the minute.
    out->wSecond = WORD(t.tm_sec > 59 ? 59 : t.tm_sec);
    out->wMilliseconds = WORD(nanos / 1000000);
}

}  // namespace

extern "C" {

ULONGLONG GetTickCount64()
{
    timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ULONGLONG(ts.tv_sec) * 1000 + ULONGLONG(ts.tv_nsec) / 1000000;
}

DWORD GetTickCount() { return DWORD(GetTickCount64()); }

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // Must come before the arithmetic, which would turn INFINITE into a finite sleep. pause()
    // returns after each handled signal, hence the loop.
    if (milliseconds == INFINITE) {
        for (;;) pause();
    }
    // An absolute deadline, so interruptions by signals neither shorten nor stretch the sleep.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += int(milliseconds % 1000) * 1000000;
    // Both parts are below one second, so one carry is enough: .7 s plus 500 ms gives 1.2 s,
    // stored as one more second and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    // clock_nanosleep returns the error number itself and does not set errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void GetLocalTime(SYSTEMTIME* time)
{
    if (!time) return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t;
    localtime_r(&ts.tv_sec, &t);
    FillSystemTime(time, t, ts.tv_nsec);
}

void GetSystemTime(SYSTEMTIME* time)
{
    if (!time) return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t;
    gmtime_r(&ts.tv_sec, &t);
    FillSystemTime(time, t, ts.tv_nsec);
}

}  // extern "C"

namespace kp {

int64_t UnixTimeMillis()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace kp
