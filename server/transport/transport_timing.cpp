/*
 * Pauses for the given time, or hands that time to a replacement function if one is set.
 */
#include "server/transport/transport_timing.h"

#include <mutex>

#include "platform/base/clock.h"

namespace qxs {

namespace {
struct SleepHook {
    std::mutex lock;
    std::function<void(DWORD)> hook;
};
SleepHook& Hook()
{
    static SleepHook& hook = *new SleepHook;
    return hook;
}
}  // namespace

void TransportSleep(DWORD milliseconds)
{
    std::function<void(DWORD)> hook;
    {
        // The hook is copied under the lock and run after it is released, so it may call
        // SetTransportSleepHook itself.
        std::lock_guard<std::mutex> guard(Hook().lock);
        hook = Hook().hook;
    }
    if (hook)
        hook(milliseconds);
    else
        Sleep(milliseconds);
}

void SetTransportSleepHook(std::function<void(DWORD)> hook)
{
    std::lock_guard<std::mutex> guard(Hook().lock);
    Hook().hook = std::move(hook);
}

}  // namespace qxs
