// The engine's worker threads. Each pauses through the engine's seams, so a test can run a
// loop on its own thread with a fake pause that advances a fake clock.
#pragma once

#include "platform/base/types.h"
#include "simulator/engine/command_process.h"

// Each returns when the seams' pause reports that the engine stops.
DWORD EventGeneratorLoop(CCommandProcess& engine);
DWORD StatusPageLoop(CCommandProcess& engine);
DWORD LyraStatusLoop(CCommandProcess& engine);
DWORD MotionTimerLoop(CCommandProcess& engine);

// An interval setting as a pause: `valid` false (and a short pause) outside [min, max]; never 0.
DWORD IntervalPause(int32_t value, int32_t min, int32_t max, bool& valid);

class WorkerThreads {
public:
    // Starts the microscope loops and the laser loops; a thread that cannot start is left out.
    void Start(CCommandProcess& engine);
    // After the seams were told to stop: waits for every thread to end.
    void Join();

private:
    static constexpr int kThreads = 8;
    HANDLE threads_[kThreads] = {};
};
