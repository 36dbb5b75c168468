// The wake-up events of the engine's worker threads. A worker with nothing to do marks itself
// asleep under the engine's lock and blocks on its event; whoever changes the engine's state
// under the lock wakes the sleepers, which look again for work. Nothing polls meanwhile.
#pragma once

#include "platform/base/types.h"

enum class Worker {
    kMotion,       // motion timer: while no motion record, turret flag or pending Z move waits
    kRecipe,       // recipe runner: while no run, DSC hand-back or owed notification waits
    kDscTransfer,  // DSC transfer: until a trigger sequence sets the "DSCTransfer" event
    kEvents,       // event generators: while their page is unchanged (or their interval unusable)
    kLaserEvents,
    kPages,        // page builder and Lyra bytes: while their interval is unusable
    kLyra,
    kCount,
};

class WorkerWakes {
public:
    WorkerWakes();
    ~WorkerWakes();
    WorkerWakes(const WorkerWakes&) = delete;
    WorkerWakes& operator=(const WorkerWakes&) = delete;

    // The engine's lock is held for these three.
    // Marks the worker asleep and returns the event it then waits on.
    HANDLE Sleep(Worker worker);
    void Woken(Worker worker) { asleep_[Index(worker)] = false; }
    // Sets the event of every worker that sleeps, or of the one named.
    void WakeSleepers();
    void WakeSleeper(Worker worker);

    // Sets the worker's event whether or not it sleeps (the event keeps the signal).
    void Wake(Worker worker);
    HANDLE Event(Worker worker) const { return events_[Index(worker)]; }

private:
    static constexpr int kWorkers = static_cast<int>(Worker::kCount);
    static int Index(Worker worker) { return static_cast<int>(worker); }

    HANDLE events_[kWorkers] = {};  // auto reset, unnamed
    bool asleep_[kWorkers] = {};
};
