/*
 * Supplies accessory time and sleep through one atomic pointer, where null stands for the system
 * clock.
 */
#include "client/accessory_framework/accessory_clock.h"

#include <atomic>

#include "platform/base/clock.h"

namespace kavroqx {

namespace {

class SystemClock final : public AccessoryClock {
public:
    DWORD Ticks() override { return GetTickCount(); }
    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

SystemClock g_systemClock;
std::atomic<AccessoryClock*> g_clock{nullptr};

}  // namespace

AccessoryClock& CurrentAccessoryClock()
{
    AccessoryClock* clock = g_clock.load();
    return clock ? *clock : g_systemClock;
}

// Ownership stays with the caller: an installed clock must outlive its use, and the returned
// pointer may be null.
AccessoryClock* InstallAccessoryClock(AccessoryClock* clock) { return g_clock.exchange(clock); }

}  // namespace kavroqx
