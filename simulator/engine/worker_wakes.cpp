/*
 * Pairs one auto-reset event per worker with the idle test of each sleeper, so that a state change
 * signals only the workers that now have work.
 */
#include "simulator/engine/worker_wakes.h"

#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"

WorkerWakes::WorkerWakes() {
    for (HANDLE& event : events_) {
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
}

WorkerWakes::~WorkerWakes() {
    for (HANDLE event : events_) {
        if (event != nullptr) {
            CloseHandle(event);
        }
    }
}

HANDLE WorkerWakes::Sleep(Worker worker, IdleTest idle) {
    idle_[Index(worker)] = idle;
    return events_[Index(worker)];
}

void WorkerWakes::WakeSleepers(CCommandProcess& engine) {
    for (int i = 0; i < kWorkers; ++i) {
        if (idle_[i] != nullptr && !idle_[i](engine)) {
            // With the mark cleared, further state changes do not signal this worker again until
            // it next sleeps.
            idle_[i] = nullptr;
            Wake(static_cast<Worker>(i));
        }
    }
}

void WorkerWakes::Wake(Worker worker) {
    if (events_[Index(worker)] != nullptr) {
        SetEvent(events_[Index(worker)]);
    }
}
