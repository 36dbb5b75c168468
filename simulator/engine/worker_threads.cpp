#include "simulator/engine/worker_threads.h"

#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "simulator/lasers/laser_units.h"
#include "simulator/recipes/recipe_runner.h"

namespace {

// While an interval is unusable the loops re-read it at this pace instead of spinning.
constexpr DWORD kInvalidIntervalPause = 10;

}  // namespace

DWORD IntervalPause(int32_t value, int32_t min, int32_t max, bool& valid) {
    valid = value >= min && value <= max;
    if (!valid) {
        return kInvalidIntervalPause;
    }
    return value > 0 ? static_cast<DWORD>(value) : 1;
}

DWORD EventGeneratorLoop(CCommandProcess& engine) {
    for (;;) {
        bool valid = false;
        if (!engine.Seams().Pause(IntervalPause(engine.ReadIntervals().event, 1, 60000, valid))) {
            return 0;
        }
        if (!valid) {
            continue;
        }
        const int signals = engine.GenerateEvent();
        if (signals == 0) {
            continue;
        }
        engine.SignalMicroscopeEvent();
        if (signals == 2) {
            if (!engine.Seams().Pause(10)) {
                return 0;
            }
            engine.SignalMicroscopeEvent();
        }
    }
}

DWORD StatusPageLoop(CCommandProcess& engine) {
    for (;;) {
        bool valid = false;
        if (!engine.Seams().Pause(IntervalPause(engine.ReadIntervals().data, 1, 60000, valid))) {
            return 0;
        }
        if (valid) {
            engine.BuildStatusPage();
        }
    }
}

DWORD LyraStatusLoop(CCommandProcess& engine) {
    for (;;) {
        bool valid = false;
        if (!engine.Seams().Pause(IntervalPause(engine.ReadIntervals().lyra, 1, 60000, valid))) {
            return 0;
        }
        if (valid) {
            engine.UpdateLyraBytes();
        }
    }
}

// IntervalTime 0 runs the timer at its fastest pace, which still pauses.
DWORD MotionTimerLoop(CCommandProcess& engine) {
    for (;;) {
        bool valid = false;
        if (!engine.Seams().Pause(IntervalPause(engine.ReadIntervals().motion, 0, 500, valid))) {
            return 0;
        }
        if (valid) {
            engine.MotionCycle();
        }
    }
}

namespace {

template <DWORD (*Loop)(CCommandProcess&)>
DWORD ThreadStart(void* parameter) {
    return Loop(*static_cast<CCommandProcess*>(parameter));
}

}  // namespace

void WorkerThreads::Start(CCommandProcess& engine) {
    const LPTHREAD_START_ROUTINE starts[kThreads] = {ThreadStart<EventGeneratorLoop>, ThreadStart<StatusPageLoop>,
                                                     ThreadStart<LyraStatusLoop>, ThreadStart<MotionTimerLoop>,
                                                     ThreadStart<LaserStatusPageLoop>,
                                                     ThreadStart<LaserEventGeneratorLoop>,
                                                     ThreadStart<RecipeRunnerLoop>, ThreadStart<DscTransferLoop>};
    for (int i = 0; i < kThreads; ++i) {
        threads_[i] = CreateThread(nullptr, 0, starts[i], &engine, 0, nullptr);
    }
}

void WorkerThreads::Join() {
    for (HANDLE& thread : threads_) {
        if (thread != nullptr) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
            thread = nullptr;
        }
    }
}
