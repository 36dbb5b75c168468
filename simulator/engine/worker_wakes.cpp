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

HANDLE WorkerWakes::Sleep(Worker worker) {
    asleep_[Index(worker)] = true;
    return events_[Index(worker)];
}

void WorkerWakes::WakeSleepers() {
    for (int i = 0; i < kWorkers; ++i) {
        WakeSleeper(static_cast<Worker>(i));
    }
}

void WorkerWakes::WakeSleeper(Worker worker) {
    bool& asleep = asleep_[Index(worker)];
    if (asleep) {
        asleep = false;
        Wake(worker);
    }
}

void WorkerWakes::Wake(Worker worker) {
    if (events_[Index(worker)] != nullptr) {
        SetEvent(events_[Index(worker)]);
    }
}
