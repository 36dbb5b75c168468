// The wake-up events of the engine's worker threads. A worker with nothing to do marks itself
// asleep under the engine's lock, with the test that tells it has nothing to do, and blocks on
// its event; whoever changes the engine's state under the lock asks the sleepers' tests again
// and wakes those that now have work. Nothing polls meanwhile.
#pragma once

#include "platform/base/types.h"

class CCommandProcess;

// True while the worker has nothing to do; called with the engine's lock held.
using IdleTest = bool (*)(CCommandProcess&);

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
    // Marks the worker asleep while `idle` holds and returns the event it then waits on.
    HANDLE Sleep(Worker worker, IdleTest idle);
    void Woken(Worker worker) { idle_[Index(worker)] = nullptr; }
    // Sets the event of every sleeping worker whose test no longer holds.
    void WakeSleepers(CCommandProcess& engine);

    // Sets the worker's event whether or not it sleeps (the event keeps the signal).
    void Wake(Worker worker);
    HANDLE Event(Worker worker) const { return events_[Index(worker)]; }

private:
    static constexpr int kWorkers = static_cast<int>(Worker::kCount);
    static int Index(Worker worker) { return static_cast<int>(worker); }

    HANDLE events_[kWorkers] = {};  // auto reset, unnamed
    IdleTest idle_[kWorkers] = {};  // null: awake
};
