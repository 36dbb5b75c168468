// The recording fake of the DAQ driver library (test only): scripted devices, a record of
// every call with its data, and failures injected into the nth call of a function. Tests name
// the fake in their sandbox registry (HKLM "SOFTWARE\Kavro\Fotelyn" "DriverLibrary") and reach
// its controls through GetProcAddress on the loaded fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One call as the fake saw it. `task` is the task's number (1, 2, ... in creation order; 0 for
// calls without a task, or a new task's number for DAQmxCreateTask). Texts are the string
// arguments in order; numbers the numeric ones (attributes, limits, units, edges, rates,
// counts) in order; samples what a write handed over.
struct FakeDaqCall {
    std::string function;
    int task = 0;
    std::vector<std::string> texts;
    std::vector<double> numbers;
    std::vector<int16_t> samples;
    int32_t status = 0;
};

extern "C" {
// Forgets devices, tasks, records and injected failures.
using FakeDaqResetFn = void();
// Adds a device the system lists.
using FakeDaqAddDeviceFn = void(const char* name, const char* productType, int simulated);
// The nth call (1-based, counted from the last reset) of `function` fails with `status`; the
// driver's extended error text then reads `text`.
using FakeDaqFailCallFn = void(const char* function, int nth, int32_t status, const char* text);
using FakeDaqCallCountFn = size_t();
using FakeDaqCallAtFn = const FakeDaqCall*(size_t index);
// Tasks created and not cleared.
using FakeDaqOpenTaskCountFn = int();
}
