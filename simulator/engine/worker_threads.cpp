/*
 * Runs the engine's periodic work on threads of its own. Each loop reads its interval, sleeps on a
 * wake event while it has nothing to do or the interval is unusable, pauses through the seams and
 * then runs one cycle. The gridded form also returns to its earlier rhythm after a sleep, while
 * the paced form just reads its interval again. A stop reported by a wait or a pause ends a loop,
 * so the seams must be told to stop before WorkerThreads::Join can succeed.
 */
#include "simulator/engine/worker_threads.h"

#include <pthread.h>

#include "platform/base/clock.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"

namespace {

// While an interval is unusable, loops whose seams cannot block re-read it at this pace.
constexpr DWORD kInvalidIntervalPause = 10;

}  // namespace

// With a range of 0 to 500, a value of 0 is valid and pauses 1 ms, while 501 is invalid and pauses
// 10 ms.
DWORD IntervalPause(int32_t value, int32_t min, int32_t max, bool& valid) {
    valid = value >= min && value <= max;
    if (!valid) {
        return kInvalidIntervalPause;
    }
    return value > 0 ? static_cast<DWORD>(value) : 1;
}

IdleEnd SleepWhileIdle(CCommandProcess& engine, Worker worker, IdleTest idle) {
    bool slept = false;
    for (;;) {
        HANDLE wake = nullptr;
        {
            // Testing and marking the worker asleep under one hold of the lock keeps a state
            // change from slipping in between, which would leave the worker asleep with work
            // waiting. The wait itself runs without the lock, so that others can make that change.
            std::lock_guard<std::mutex> hold(engine.Lock());
            if (!idle(engine)) {
                return slept ? IdleEnd::kWoken : IdleEnd::kNotIdle;
            }
            wake = engine.Wakes().Sleep(worker, idle);
        }
        const WorkWait end = engine.Seams().WaitForWork(wake);
        {
            // The mark is cleared before the result is examined, so no way out after the wait
            // leaves the worker marked asleep. A wake-up by itself proves nothing: the next round
            // tests for idleness again.
            std::lock_guard<std::mutex> hold(engine.Lock());
            engine.Wakes().Woken(worker);
        }
        if (end == WorkWait::kStopping) {
            return IdleEnd::kStopping;
        }
        if (end == WorkWait::kUnsupported) {
            return slept ? IdleEnd::kWoken : IdleEnd::kNotIdle;
        }
        slept = true;
    }
}

// With an interval of 100, an anchor of 1000 and a clock at 1250, 50 ms remain until 1300. Exactly
// on the grid the outer remainder turns a full interval into 0. The anchor must not lie ahead of
// the clock, because the subtraction is unsigned.
DWORD PauseToGrid(EngineSeams& seams, uint64_t anchor, DWORD interval) {
    if (interval == 0) {
        return 0;
    }
    const uint64_t since = seams.MonotonicMs() - anchor;
    return static_cast<DWORD>((interval - since % interval) % interval);
}

namespace {

// These bounds must match the ranges the loops pass to IntervalPause. If a test accepted a value
// the loop rejects, the loop would poll every 10 ms instead of sleeping.
bool Unusable(int32_t interval) { return interval < 1 || interval > 60000; }
bool EventIntervalUnusable(CCommandProcess& e) { return Unusable(e.Data().Events.DefaultTime); }
bool DataIntervalUnusable(CCommandProcess& e) { return Unusable(e.Data().Events.DataTime); }
bool LyraIntervalUnusable(CCommandProcess& e) { return Unusable(e.Data().Events.LyraDataTime); }
bool MotionIntervalUnusable(CCommandProcess& e) {
    return e.Data().Moving.IntervalTime < 0 || e.Data().Moving.IntervalTime > 500;
}
bool MotionIdle(CCommandProcess& e) { return e.MotionIdle(); }
bool EventsIdle(CCommandProcess& e) { return e.EventsIdle(); }

// One cycle of the event generator after its pause; false when the engine stops.
bool EventCycle(CCommandProcess& engine) {
    // The result is the number of signals to give: 2 means a second one 10 ms after the first,
    // unless the engine stops in between.
    const int signals = engine.GenerateEvent();
    if (signals == 0) {
        return true;
    }
    engine.SignalMicroscopeEvent();
    if (signals == 2) {
        if (!engine.Seams().Pause(10)) {
            return false;
        }
        engine.SignalMicroscopeEvent();
    }
    return true;
}

// While its interval is unusable a loop sleeps until someone changes the data (kWoken: read
// it again).
IdleEnd SleepWhileUnusable(CCommandProcess& engine, bool valid, Worker worker, IdleTest unusable) {
    return valid ? IdleEnd::kNotIdle : SleepWhileIdle(engine, worker, unusable);
}

}  // namespace

DWORD GriddedWorkerLoop(CCommandProcess& engine, const GriddedWorker& worker) {
    uint64_t anchor = engine.Seams().MonotonicMs();
    for (;;) {
        bool valid = false;
        DWORD pause = IntervalPause(engine.ReadIntervals().*worker.interval, worker.min, worker.max, valid);
        // An unusable interval takes precedence over idleness: the worker then waits for the
        // setting to change, not for work.
        const IdleEnd end = SleepWhileIdle(engine, worker.worker, valid ? worker.idle : worker.unusable);
        if (end == IdleEnd::kStopping) {
            return 0;
        }
        if (end == IdleEnd::kWoken) {
            if (!valid) {
                // The pause computed above is only the stand-by value for a bad interval, so the
                // setting must be read again.
                continue;
            }
            // If the last cycle ended at 1000 and the worker wakes at 1230 with an interval of
            // 100, it pauses 70 ms and runs at 1300.
            pause = PauseToGrid(engine.Seams(), anchor, pause);
        }
        if (!engine.Seams().Pause(pause)) {
            return 0;
        }
        // An invalid interval gets here when the seams cannot block or the setting was corrected
        // after it was read; the pass then only paces the next read.
        if (valid && !worker.cycle(engine)) {
            return 0;
        }
        // Taken after the cycle, so a cycle's own running time adds to the period.
        anchor = engine.Seams().MonotonicMs();
    }
}

namespace {

// A loop that keeps a fixed pace while its interval is usable and sleeps until the data
// changes while it is not.
DWORD PacedWorkerLoop(CCommandProcess& engine, int32_t CCommandProcess::Intervals::*interval, Worker worker,
                      IdleTest unusable, void (*cycle)(CCommandProcess&)) {
    for (;;) {
        bool valid = false;
        const DWORD pause = IntervalPause(engine.ReadIntervals().*interval, 1, 60000, valid);
        const IdleEnd end = SleepWhileUnusable(engine, valid, worker, unusable);
        if (end == IdleEnd::kStopping) {
            return 0;
        }
        if (end == IdleEnd::kWoken) {
            continue;
        }
        if (!engine.Seams().Pause(pause)) {
            return 0;
        }
        if (valid) {
            cycle(engine);
        }
    }
}

// Adapts a call without a result to the cycle signature; the motion loop learns of a stop only
// from its sleep or pause.
bool MotionCycle(CCommandProcess& engine) {
    engine.MotionCycle();
    return true;
}

}  // namespace

// While the live page is unchanged (or the interval unusable) the generator sleeps; the page
// builder and the Lyra bytes wake it. With Flg 1 it queues a page every interval and never sleeps.
DWORD EventGeneratorLoop(CCommandProcess& engine) {
    return GriddedWorkerLoop(engine, {&CCommandProcess::Intervals::event, 1, 60000, Worker::kEvents, EventsIdle,
                                      EventIntervalUnusable, EventCycle});
}

DWORD StatusPageLoop(CCommandProcess& engine) {
    return PacedWorkerLoop(engine, &CCommandProcess::Intervals::data, Worker::kPages, DataIntervalUnusable,
                           [](CCommandProcess& e) { e.BuildStatusPage(); });
}

DWORD LyraStatusLoop(CCommandProcess& engine) {
    return PacedWorkerLoop(engine, &CCommandProcess::Intervals::lyra, Worker::kLyra, LyraIntervalUnusable,
                           [](CCommandProcess& e) { e.UpdateLyraBytes(); });
}

// IntervalTime 0 runs the timer at its fastest pace, which still pauses. With nothing moving
// the timer sleeps.
DWORD MotionTimerLoop(CCommandProcess& engine) {
    return GriddedWorkerLoop(engine, {&CCommandProcess::Intervals::motion, 0, 500, Worker::kMotion, MotionIdle,
                                      MotionIntervalUnusable, MotionCycle});
}

namespace {

// The microscope's own loops, started first.
constexpr WorkerLoop kOwnLoops[] = {
    {EventGeneratorLoop, "qx-events"},
    {StatusPageLoop, "qx-page"},
    {LyraStatusLoop, "qx-lyra"},
    {MotionTimerLoop, "qx-motion"},
};

}  // namespace

DWORD WorkerThreads::Run(void* parameter) {
    // The parameter points into threads_, so the vector must neither move nor shrink while this
    // thread runs.
    const Thread& thread = *static_cast<const Thread*>(parameter);
    // Linux limits a thread name to 15 characters; a longer one is refused, and the result is not
    // checked here.
    pthread_setname_np(pthread_self(), thread.loop.name);
    return thread.loop.run(*thread.engine);
}

// Call this only when no thread of an earlier Start still runs, since clearing the list drops the
// records those threads use.
void WorkerThreads::Start(CCommandProcess& engine, std::initializer_list<std::span<const WorkerLoop>> parts) {
    threads_.clear();
    for (const WorkerLoop& loop : kOwnLoops) {
        threads_.push_back({loop, &engine, nullptr});
    }
    for (std::span<const WorkerLoop> part : parts) {
        for (const WorkerLoop& loop : part) {
            threads_.push_back({loop, &engine, nullptr});
        }
    }
    // Threads start only once the list is complete, because push_back may move the records whose
    // addresses they receive. A failed start leaves a null handle, which Join skips.
    for (Thread& thread : threads_) {
        thread.handle = CreateThread(nullptr, 0, Run, &thread, 0, nullptr);
    }
}

// All threads share one deadline: with 500 ms and a first thread that takes 300, 200 remain for
// the others. Once it has passed, the rest are still checked with a zero wait, so those already
// finished get their handles closed.
bool WorkerThreads::Join(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    bool ended = true;
    for (Thread& thread : threads_) {
        if (thread.handle == nullptr) {
            continue;
        }
        const ULONGLONG now = GetTickCount64();
        if (WaitForSingleObject(thread.handle, now < end ? static_cast<DWORD>(end - now) : 0) != WAIT_OBJECT_0) {
            ended = false;
            continue;
        }
        CloseHandle(thread.handle);
        thread.handle = nullptr;
    }
    return ended;
}
