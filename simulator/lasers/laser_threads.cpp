#include "platform/kernel/event.h"
#include "simulator/engine/command_process.h"
#include "simulator/engine/worker_threads.h"
#include "simulator/lasers/laser_units.h"

namespace {

void BuildLaserPage(CCommandProcess& engine) {
    std::lock_guard<std::mutex> hold(engine.Lock());
    engine.Lasers().page.Build(engine.Data().QM5RLaser);
    engine.Wakes().WakeSleepers(engine);  // a changed page is work for the laser event generator
}

void SignalLaserEvent(CCommandProcess& engine) {
    if (engine.Lasers().event != nullptr) {
        SetEvent(engine.Lasers().event);
    }
}

bool EventIntervalUnusable(CCommandProcess& engine) {
    const int32_t interval = engine.Data().Events.DefaultTime;
    return interval < 1 || interval > 60000;
}

bool LaserPageUnchanged(CCommandProcess& engine) { return !engine.Lasers().page.Pending(); }

// One cycle after the pause; false when the engine stops.
bool LaserEventCycle(CCommandProcess& engine) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(engine.Lock());
        changed = engine.Lasers().page.Generate();
    }
    if (!changed) {
        return true;
    }
    SignalLaserEvent(engine);
    if (!engine.Seams().Pause(10)) {
        return false;
    }
    SignalLaserEvent(engine);
    return true;
}

}  // namespace

DWORD LaserStatusPageLoop(CCommandProcess& engine) {
    BuildLaserPage(engine);
    for (;;) {
        // An interval outside its range is clamped: the page keeps being rebuilt, never in a spin.
        const int32_t interval = engine.ReadIntervals().data;
        const DWORD pause = interval < 1 ? 1 : interval > 60000 ? 60000 : static_cast<DWORD>(interval);
        if (!engine.Seams().Pause(pause)) {
            return 0;
        }
        BuildLaserPage(engine);
    }
}

// While the page is unchanged (or the interval unusable) the generator sleeps; the page
// builder wakes it, and its next cycle falls where its old pacing would have put it.
DWORD LaserEventGeneratorLoop(CCommandProcess& engine) {
    uint64_t anchor = engine.Seams().MonotonicMs();
    for (;;) {
        bool valid = false;
        DWORD pause = IntervalPause(engine.ReadIntervals().event, 1, 60000, valid);
        const IdleEnd end =
            SleepWhileIdle(engine, Worker::kLaserEvents, valid ? LaserPageUnchanged : EventIntervalUnusable);
        if (end == IdleEnd::kStopping) {
            return 0;
        }
        if (end == IdleEnd::kWoken) {
            if (!valid) {
                continue;
            }
            pause = PauseToGrid(engine.Seams(), anchor, pause);
        }
        if (!engine.Seams().Pause(pause)) {
            return 0;
        }
        if (valid && !LaserEventCycle(engine)) {
            return 0;
        }
        anchor = engine.Seams().MonotonicMs();
    }
}
