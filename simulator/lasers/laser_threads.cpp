#include "platform/kernel/event.h"
#include "simulator/engine/command_process.h"
#include "simulator/engine/worker_threads.h"
#include "simulator/lasers/laser_units.h"

namespace {

void BuildLaserPage(CCommandProcess& engine) {
    std::lock_guard<std::mutex> hold(engine.Lock());
    engine.Lasers().page.Build(engine.Data().QM5RLaser);
}

void SignalLaserEvent(CCommandProcess& engine) {
    if (engine.Lasers().event != nullptr) {
        SetEvent(engine.Lasers().event);
    }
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

DWORD LaserEventGeneratorLoop(CCommandProcess& engine) {
    for (;;) {
        bool valid = false;
        if (!engine.Seams().Pause(IntervalPause(engine.ReadIntervals().event, 1, 60000, valid))) {
            return 0;
        }
        if (!valid) {
            continue;
        }
        bool changed = false;
        {
            std::lock_guard<std::mutex> hold(engine.Lock());
            changed = engine.Lasers().page.Generate();
        }
        if (!changed) {
            continue;
        }
        SignalLaserEvent(engine);
        if (!engine.Seams().Pause(10)) {
            return 0;
        }
        SignalLaserEvent(engine);
    }
}
