/*
 * Runs the thread that posts a keep-Z tick after each full interval spent armed, and makes the
 * hold's state changes. The thread and the other callers meet in the atomic state and running
 * fields: state 4 lets the interval count, and clearing running ends the thread.
 */
#include "server/keepz/keep_z_timer.h"

#include <memory>

#include "platform/base/clock.h"
#include "platform/kernel/kernel.h"
#include "server/device/device_calls.h"
#include "server/keepz/keep_z_device.h"
#include "server/keepz/keep_z_state.h"
#include "server/keepz/keep_z_tick.h"

namespace qxs {

namespace {

// What the thread is handed; it owns and frees it.
struct TimerTarget {
    // Neither pointer is owned: device and state must outlive the thread, so the stop joins it.
    KeepZDevice* dev;
    KeepZState* z;
};

DWORD TimerThread(void* parameter)
{
    const std::unique_ptr<TimerTarget> target(static_cast<TimerTarget*>(parameter));
    KeepZDevice* dev = target->dev;
    KeepZState& z = *target->z;
    const HANDLE stop = dev->waits.StopEvent();
    // Every pause ends early on the stop event or when the running flag is cleared.
    auto pause = [&](DWORD ms) { return WaitForSingleObject(stop, ms) == WAIT_TIMEOUT && z.running == 1; };
    while (z.running == 1) {
        if (z.state != 4) {
            if (!pause(50)) break;
            continue;
        }
        // An interval of 600 gives 600 * 500 + 50 = 300050 ms, about five minutes.
        const ULONGLONG deadline = z.clock() + ULONGLONG(z.interval.load()) * 500 + 50;
        bool go = true;
        // Leaving state 4 abandons the interval; the next arming starts a full one.
        while (z.state == 4 && z.clock() < deadline)
            if (!(go = pause(50))) break;
        if (!go || z.running != 1) break;
        if (z.state == 4) PostKeepZTick(*dev, z);
    }
    return 0;
}

}  // namespace

void StartKeepZTimer(KeepZDevice& dev, KeepZState& z)
{
    if (z.thread) return;
    // Set before the thread exists, since a thread that found it 0 would end at once.
    z.running = 1;
    auto target = std::make_unique<TimerTarget>(TimerTarget{&dev, &z});
    z.thread = CreateThread(nullptr, 0, &TimerThread, target.get(), 0, &z.threadId);
    // The new thread frees the target; if none was created, the unique_ptr still does.
    if (z.thread) target.release();
    else z.running = 0;
}

void StopKeepZTimer(KeepZDevice& dev, KeepZState& z)
{
    if (!z.thread) return;
    z.state = 0;
    z.running = 0;
    JoinDeviceThread(z.thread, "ClosePort", dev.slot.Slot());
}

void ArmKeepZ(KeepZState& z)
{
    int expected = 0;
    // A hold paused at 1 or correcting at 3 keeps its state, because only 0 is exchanged for 4.
    z.state.compare_exchange_strong(expected, 4);
}

void ClearKeepZ(KeepZState& z) { z.state = 0; }

bool PauseKeepZ(KeepZDevice& dev, KeepZState& z)
{
    int expected = 4;
    z.state.compare_exchange_strong(expected, 0);
    // 50 ms matches the step in which the timer thread looks at the state.
    return PauseUntilClose(dev.port, dev.waits, 50);
}

void SetKeepZParams(KeepZState& z, int interval, int tolerance, int speed)
{
    if (interval != -1) z.interval = interval;
    if (tolerance != -1) z.tolerance = tolerance;
    if (speed != -1) z.speed = speed;
}

}  // namespace qxs
