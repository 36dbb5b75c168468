// The engine's worker threads. Each pauses through the engine's seams, so a test can run a
// loop on its own thread with a fake pause that advances a fake clock. A worker without work
// sleeps on its wake event (seams that cannot block keep pausing instead).
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

#include "platform/base/types.h"
#include "simulator/engine/command_process.h"

// Each returns when the seams report that the engine stops.
DWORD EventGeneratorLoop(CCommandProcess& engine);
DWORD StatusPageLoop(CCommandProcess& engine);
DWORD LyraStatusLoop(CCommandProcess& engine);
DWORD MotionTimerLoop(CCommandProcess& engine);

// An interval setting as a pause: `valid` false (and a short pause) outside [min, max]; never 0.
DWORD IntervalPause(int32_t value, int32_t min, int32_t max, bool& valid);

// How a worker's sleep for want of work ended.
enum class IdleEnd {
    kNotIdle,   // it had work at once, or the seams cannot block: pace as always
    kWoken,     // it slept and now has work
    kStopping,  // the engine stops
};

// Blocks the worker on its wake event while `idle` holds (tested with the engine's lock held).
IdleEnd SleepWhileIdle(CCommandProcess& engine, Worker worker, IdleTest idle);
// After a sleep: the pause that puts the next cycle where the worker's old pacing, one cycle
// every `interval` ms since `anchor`, would have put it.
DWORD PauseToGrid(EngineSeams& seams, uint64_t anchor, DWORD interval);

// A worker that sleeps while `idle` holds and otherwise runs `cycle` once every interval (an
// interval outside [min, max] makes it sleep until the data changes). After a sleep its next
// cycle falls where its old pacing would have put it. `cycle` returns false when the engine stops.
struct GriddedWorker {
    int32_t CCommandProcess::Intervals::*interval;
    int32_t min, max;
    Worker worker;
    IdleTest idle;
    IdleTest unusable;
    bool (*cycle)(CCommandProcess&);
};
DWORD GriddedWorkerLoop(CCommandProcess& engine, const GriddedWorker& worker);

// A worker loop of a part that stands on the engine (the lasers, the recipes). Each part lists
// its loops; whoever builds the engine hands them to Start, as it hands in the accessories' rows.
struct WorkerLoop {
    DWORD (*run)(CCommandProcess& engine);
    // The thread's name, so its wake-ups and CPU can be told apart (top -H, /proc/<pid>/task).
    const char* name;
};

class WorkerThreads {
public:
    // Starts the microscope loops, then the parts' loops in the order given; a thread that
    // cannot start is left out.
    void Start(CCommandProcess& engine, std::initializer_list<std::span<const WorkerLoop>> parts);
    // After the seams were told to stop: waits for every thread to end, at most `ms` in all.
    // False when one still runs then; it is left running (the engine outlives it) and a later
    // Join waits for it again.
    bool Join(DWORD ms);

private:
    struct Thread {
        WorkerLoop loop;
        CCommandProcess* engine;
        HANDLE handle;
    };
    static DWORD Run(void* thread);

    // Filled before the first thread starts and never resized while they run.
    std::vector<Thread> threads_;
};
