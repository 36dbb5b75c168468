#include "platform/kernel/event.h"
#include "simulator/engine/command_process.h"
#include "simulator/engine/worker_threads.h"
#include "simulator/lasers/laser_units.h"

namespace {

void BuildLaserPage(CCommandProcess& engine) {
    std::lock_guard<std::mutex> hold(engine.Lock());
    LaserUnitsOf(engine).page.Build(engine.Data().QM5RLaser);
    engine.Wakes().WakeSleepers(engine);  // a changed page is work for the laser event generator
}

void SignalLaserEvent(CCommandProcess& engine) {
    if (LaserUnitsOf(engine).event != nullptr) {
        SetEvent(LaserUnitsOf(engine).event);
    }
}

bool LaserEventIntervalUnusable(CCommandProcess& engine) {
    const int32_t interval = engine.Data().Events.DefaultTime;
    return interval < 1 || interval > 60000;
}

bool LaserPageUnchanged(CCommandProcess& engine) { return !LaserUnitsOf(engine).page.Pending(); }

// One cycle after the pause; false when the engine stops.
bool LaserEventCycle(CCommandProcess& engine) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(engine.Lock());
        changed = LaserUnitsOf(engine).page.Generate();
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
// builder wakes it.
DWORD LaserEventGeneratorLoop(CCommandProcess& engine) {
    return GriddedWorkerLoop(engine, {&CCommandProcess::Intervals::event, 1, 60000, Worker::kLaserEvents,
                                      LaserPageUnchanged, LaserEventIntervalUnusable, LaserEventCycle});
}

std::span<const WorkerLoop> LaserWorkerLoops() {
    static constexpr WorkerLoop kLoops[] = {{LaserStatusPageLoop, "qx-laser-page"},
                                            {LaserEventGeneratorLoop, "qx-laser-events"}};
    return kLoops;
}
