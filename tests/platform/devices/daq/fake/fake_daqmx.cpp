// The recording fake of the DAQ driver library; see fake_daqmx_control.h.
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/daq/daqmx.h"
#include "platform/module/version_marker.h"
#include "tests/platform/devices/daq/fake/fake_daqmx_control.h"

#ifdef FAKE_DAQ_VERSION
// Puts the version text into the library; a build without FAKE_DAQ_VERSION carries none.
KP_DECLARE_VERSION_TEXT(FAKE_DAQ_VERSION);
#endif

// C linkage keeps the names unmangled, so they can be looked up by plain name, and default
// visibility exports them even from a build that hides its symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace kp::daq;

namespace {

// The fake's error statuses. All are negative, which is what makes Finish write an error text for
// them.
constexpr int32 kInvalidTask = -200088;
constexpr int32 kChannelAlreadyInTask = -200489;
constexpr int32 kBufferTooSmall = -200228;
constexpr int32 kUnknownDevice = -200220;
constexpr int32 kUnknownChannel = -200486;
constexpr int32 kNoChannels = -200478;

struct Device {
    std::string name;
    std::string productType;
    bool simulated = false;
};

// One analog output as created or later changed through DAQmxSetChanAttribute. It starts with the
// internal reference at 10.0.
struct Channel {
    std::string physical;
    std::string name;
    double min = 0;
    double max = 0;
    int32 refSource = DAQmx_Val_Internal;
    double refValue = 10.0;
};

// A cleared task keeps its place in the vector, so the numbers of later tasks still fit and an old
// handle is not given out again before a reset.
struct Task {
    bool cleared = false;
    std::vector<Channel> channels;
};

// `nth` counts the calls of one function from 1, starting at the last reset.
struct Failure {
    int nth;
    int32 status;
    std::string text;
};

// All that the fake remembers. Every exported function takes the mutex before it touches this, and
// the helpers that receive a State& count on it being held.
struct State {
    std::mutex mutex;
    std::vector<Device> devices;
    std::vector<Task> tasks;  // task n is tasks[n - 1]
    std::vector<FakeDaqCall> calls;
    std::map<std::string, int> callCounts;
    // A multimap, so that one function can have failures set for several of its calls.
    std::multimap<std::string, Failure> failures;
    std::string lastErrorText;
};

// The static is initialised once even when threads race here, and since it is never destroyed,
// calls made during process exit still find it.
State& S()
{
    static auto* state = new State;  // immortal, as the real driver's state
    return *state;
}

// A handle is the task's number cast to a pointer, so a null handle gives 0, which is no task.
int TaskNumber(TaskHandle task) { return int(reinterpret_cast<intptr_t>(task)); }

// After two creates, handle 2 gives tasks[1]; 0, 3 and the handle of a cleared task give null. The
// pointer lasts only until another task is added, so it is used under the lock and not kept.
Task* FindTask(State& s, TaskHandle handle)
{
    int n = TaskNumber(handle);
    if (n < 1 || size_t(n) > s.tasks.size() || s.tasks[size_t(n - 1)].cleared) return nullptr;
    return &s.tasks[size_t(n - 1)];
}

// A channel answers to its physical name or to the name assigned to it, and the first match wins.
// A null name finds nothing.
Channel* FindChannel(Task& task, const char* name)
{
    for (Channel& c : task.channels) {
        if (name && (c.physical == name || c.name == name)) return &c;
    }
    return nullptr;
}

// Records the call and answers an injected failure for it (0 when none is due).
int32 Begin(State& s, FakeDaqCall call)
{
    // Counted before the search, so the first call is number 1. With a failure set for nth 2, the
    // first call passes and the second one fails.
    int count = ++s.callCounts[call.function];
    int32 status = 0;
    // Entries are not used up, but each can match only once because the count only grows until a
    // reset. If two have the same nth, the one added later wins.
    auto range = s.failures.equal_range(call.function);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.nth == count) {
            status = it->second.status;
            s.lastErrorText = it->second.text;
        }
    }
    // The call is recorded whether it fails or not. Callers return at once on any status other
    // than 0, so an injected failure leaves tasks and channels untouched.
    call.status = status;
    s.calls.push_back(std::move(call));
    return status;
}

// Replaces the 0 that Begin recorded with the error found afterwards. It must follow Begin under
// the same lock, or calls.back() could be another thread's call. Successful paths skip it, as
// their record already says 0.
int32 Finish(State& s, int32 status)
{
    s.calls.back().status = status;
    // An unknown task gives "Fake driver error -200088 in DAQmxStartTask", for example, which
    // DAQmxGetExtendedErrorInfo hands out later.
    if (status < 0) s.lastErrorText = "Fake driver error " + std::to_string(status) + " in " + s.calls.back().function;
    return status;
}

// A std::string must not be built from a null pointer, so null arguments are recorded as empty
// texts.
const char* Text(const char* p) { return p ? p : ""; }

}  // namespace

// Also starts the task numbers again at 1 and invalidates the pointers that FakeDaqCallAt gave
// out.
FAKE_EXPORT void FakeDaqReset()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.devices.clear();
    s.tasks.clear();
    s.calls.clear();
    s.callCounts.clear();
    s.failures.clear();
    s.lastErrorText.clear();
}

FAKE_EXPORT void FakeDaqAddDevice(const char* name, const char* productType, int simulated)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.devices.push_back({Text(name), Text(productType), simulated != 0});
}

// `nth` is counted from the reset and not from this call: once the function has run twice, a
// failure for nth 1 can no longer come due.
FAKE_EXPORT void FakeDaqFailCall(const char* function, int nth, int32_t status, const char* text)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failures.emplace(Text(function), Failure{nth, status, Text(text)});
}

FAKE_EXPORT size_t FakeDaqCallCount()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls.size();
}

// The lock ends with the return, so the pointer holds only until the next recorded call or reset.
// An index past the end gives null.
FAKE_EXPORT const FakeDaqCall* FakeDaqCallAt(size_t index)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return index < s.calls.size() ? &s.calls[index] : nullptr;
}

// Tasks created since the reset and not cleared; a test that expects 0 finds tasks left open.
FAKE_EXPORT int FakeDaqOpenTaskCount()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    int open = 0;
    for (const Task& t : s.tasks) open += t.cleared ? 0 : 1;
    return open;
}

FAKE_EXPORT int32 DAQmxGetSysDevNames(char* data, uInt32 bufferSize)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A record lists function, task number, texts, numbers, samples and status, in that order.
    // Calls that concern no task use number 0.
    if (int32 st = Begin(s, {"DAQmxGetSysDevNames", 0, {}, {double(bufferSize)}, {}, 0})) return st;
    std::string names;
    for (const Device& d : s.devices) names += (names.empty() ? "" : ", ") + d.name;
    // Names are joined with ", ", so Dev1 and Dev2 make 10 characters and need 11 bytes. A smaller
    // or null buffer is refused with nothing written.
    if (!data || names.size() + 1 > bufferSize) return Finish(s, kBufferTooSmall);
    std::memcpy(data, names.c_str(), names.size() + 1);
    return 0;
}

// The name must match an added device exactly; among devices of the same name the first one
// answers.
FAKE_EXPORT int32 DAQmxGetDevIsSimulated(const char* device, bool32* data)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (int32 st = Begin(s, {"DAQmxGetDevIsSimulated", 0, {Text(device)}, {}, {}, 0})) return st;
    for (const Device& d : s.devices) {
        if (d.name == Text(device)) {
            *data = d.simulated ? 1 : 0;
            return 0;
        }
    }
    return Finish(s, kUnknownDevice);
}

FAKE_EXPORT int32 DAQmxGetDevProductType(const char* device, char* data, uInt32 bufferSize)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (int32 st = Begin(s, {"DAQmxGetDevProductType", 0, {Text(device)}, {double(bufferSize)}, {}, 0})) return st;
    for (const Device& d : s.devices) {
        if (d.name == Text(device)) {
            // The extra byte is for the closing zero. The check comes before the copy, so a text
            // is never cut short.
            if (!data || d.productType.size() + 1 > bufferSize) return Finish(s, kBufferTooSmall);
            std::memcpy(data, d.productType.c_str(), d.productType.size() + 1);
            return 0;
        }
    }
    return Finish(s, kUnknownDevice);
}

FAKE_EXPORT int32 DAQmxCreateTask(const char* taskName, TaskHandle* taskHandle)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Worked out before Begin so that the record shows the handle about to be given. After an
    // injected failure no task is added, and the next create gets the same number.
    int number = int(s.tasks.size()) + 1;
    if (int32 st = Begin(s, {"DAQmxCreateTask", number, {Text(taskName)}, {}, {}, 0})) return st;
    s.tasks.emplace_back();
    *taskHandle = reinterpret_cast<TaskHandle>(intptr_t(number));
    return 0;
}

FAKE_EXPORT int32 DAQmxClearTask(TaskHandle taskHandle)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (int32 st = Begin(s, {"DAQmxClearTask", TaskNumber(taskHandle), {}, {}, {}, 0})) return st;
    Task* task = FindTask(s, taskHandle);
    if (!task) return Finish(s, kInvalidTask);
    // Only marks the task. Clearing it a second time, or using it in another call, then answers
    // kInvalidTask.
    task->cleared = true;
    return 0;
}

namespace {
// For calls that change nothing in the fake: the call is recorded and the handle checked.
int32 PlainTaskCall(const char* function, TaskHandle taskHandle)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (int32 st = Begin(s, {function, TaskNumber(taskHandle), {}, {}, {}, 0})) return st;
    return FindTask(s, taskHandle) ? 0 : Finish(s, kInvalidTask);
}
}  // namespace

FAKE_EXPORT int32 DAQmxStartTask(TaskHandle taskHandle)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (int32 st = Begin(s, {"DAQmxStartTask", TaskNumber(taskHandle), {}, {}, {}, 0})) return st;
    Task* task = FindTask(s, taskHandle);
    if (!task) return Finish(s, kInvalidTask);
    // A task without channels cannot start. No running state is kept, so starting twice succeeds
    // both times.
    return task->channels.empty() ? Finish(s, kNoChannels) : 0;
}

FAKE_EXPORT int32 DAQmxStopTask(TaskHandle taskHandle) { return PlainTaskCall("DAQmxStopTask", taskHandle); }

FAKE_EXPORT int32 DAQmxCreateAOVoltageChan(TaskHandle taskHandle, const char* physicalChannel,
                                           const char* nameToAssignToChannel, float64 minVal, float64 maxVal,
                                           int32 units, const char* customScaleName)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (int32 st = Begin(s, {"DAQmxCreateAOVoltageChan", TaskNumber(taskHandle),
                             {Text(physicalChannel), Text(nameToAssignToChannel), Text(customScaleName)},
                             {minVal, maxVal, double(units)}, {}, 0})) {
        return st;
    }
    Task* task = FindTask(s, taskHandle);
    if (!task) return Finish(s, kInvalidTask);
    // The physical name is also compared with the assigned names of the task's channels, since
    // FindChannel looks at both.
    if (FindChannel(*task, physicalChannel)) return Finish(s, kChannelAlreadyInTask);
    task->channels.push_back({Text(physicalChannel), Text(nameToAssignToChannel), minVal, maxVal,
                              DAQmx_Val_Internal, 10.0});
    return 0;
}

FAKE_EXPORT int32 DAQmxSetChanAttribute(TaskHandle taskHandle, const char* channel, int32 attribute, ...)
{
    va_list args;
    va_start(args, attribute);
    double value = 0;
    // The variable argument must be read as the type the caller passed: int32 for the reference
    // source, double for all else. It is read before Begin so that the record holds the value.
    if (attribute == DAQmx_AO_DAC_Ref_Src) value = va_arg(args, int32);
    else value = va_arg(args, double);
    va_end(args);
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (int32 st = Begin(s, {"DAQmxSetChanAttribute", TaskNumber(taskHandle), {Text(channel)},
                             {double(attribute), value}, {}, 0})) {
        return st;
    }
    Task* task = FindTask(s, taskHandle);
    if (!task) return Finish(s, kInvalidTask);
    Channel* c = FindChannel(*task, channel);
    if (!c) return Finish(s, kUnknownChannel);
    // The source went through a double, which holds any int32 exactly. An attribute not listed
    // here is recorded and answered with 0 but changes nothing.
    if (attribute == DAQmx_AO_DAC_Ref_Src) c->refSource = int32(value);
    else if (attribute == DAQmx_AO_DAC_Ref_Val) c->refValue = value;
    else if (attribute == DAQmx_AO_Max) c->max = value;
    else if (attribute == DAQmx_AO_Min) c->min = value;
    return 0;
}

FAKE_EXPORT int32 DAQmxGetChanAttribute(TaskHandle taskHandle, const char* channel, int32 attribute, void* value, ...)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (int32 st = Begin(s, {"DAQmxGetChanAttribute", TaskNumber(taskHandle), {Text(channel)},
                             {double(attribute)}, {}, 0})) {
        return st;
    }
    Task* task = FindTask(s, taskHandle);
    if (!task) return Finish(s, kInvalidTask);
    Channel* c = FindChannel(*task, channel);
    if (!c) return Finish(s, kUnknownChannel);
    // The caller's pointer must fit the attribute: int32 for the source, double for the other
    // three. For any other attribute the result is 0 and the caller's value stays as it was.
    if (attribute == DAQmx_AO_DAC_Ref_Src) *static_cast<int32*>(value) = c->refSource;
    else if (attribute == DAQmx_AO_DAC_Ref_Val) *static_cast<double*>(value) = c->refValue;
    else if (attribute == DAQmx_AO_Max) *static_cast<double*>(value) = c->max;
    else if (attribute == DAQmx_AO_Min) *static_cast<double*>(value) = c->min;
    return 0;
}

FAKE_EXPORT int32 DAQmxWriteBinaryI16(TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart,
                                      float64 timeout, bool32 dataLayout, const int16* writeArray,
                                      int32* sampsPerChanWritten, bool32*)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Looked up before Begin, unlike in the other calls, because the channel count tells how many
    // samples to copy. Begin does not touch the tasks, so the pointer still holds afterwards.
    Task* task = FindTask(s, taskHandle);
    std::vector<int16_t> samples;
    if (task && writeArray && numSampsPerChan > 0) {
        // The array holds samples for every channel: 100 per channel on two channels makes 200.
        // With an unknown task the length is not known, so no samples are recorded.
        samples.assign(writeArray, writeArray + size_t(numSampsPerChan) * task->channels.size());
    }
    // The samples go into the record even when this call is set to fail, so a test can see what
    // was offered.
    if (int32 st = Begin(s, {"DAQmxWriteBinaryI16", TaskNumber(taskHandle), {},
                             {double(numSampsPerChan), double(autoStart), timeout, double(dataLayout)},
                             std::move(samples), 0})) {
        return st;
    }
    if (!task) return Finish(s, kInvalidTask);
    if (task->channels.empty()) return Finish(s, kNoChannels);
    // Reports every sample as written at once; timeout and autoStart are recorded but have no
    // effect.
    if (sampsPerChanWritten) *sampsPerChanWritten = numSampsPerChan;
    return 0;
}

FAKE_EXPORT int32 DAQmxGetSampClkMaxRate(TaskHandle taskHandle, float64* data)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (int32 st = Begin(s, {"DAQmxGetSampClkMaxRate", TaskNumber(taskHandle), {}, {}, {}, 0})) return st;
    // Any open task gets the same fixed rate, whatever its channels.
    if (!FindTask(s, taskHandle)) return Finish(s, kInvalidTask);
    *data = 1000000.0;
    return 0;
}

#ifndef FAKE_DAQ_PARTIAL
// Not built when FAKE_DAQ_PARTIAL is defined, so that a lookup by name finds no such function, as
// with DAQmxGetExtendedErrorInfo below.
FAKE_EXPORT int32 DAQmxCfgDigEdgeStartTrig(TaskHandle taskHandle, const char* triggerSource, int32 triggerEdge)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (int32 st = Begin(s, {"DAQmxCfgDigEdgeStartTrig", TaskNumber(taskHandle), {Text(triggerSource)},
                             {double(triggerEdge)}, {}, 0})) {
        return st;
    }
    return FindTask(s, taskHandle) ? 0 : Finish(s, kInvalidTask);
}
#endif

FAKE_EXPORT int32 DAQmxCfgSampClkTiming(TaskHandle taskHandle, const char* source, float64 rate, int32 activeEdge,
                                        int32 sampleMode, uInt64 sampsPerChan)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Counts are recorded as double, which is exact up to 2^53 samples per channel.
    if (int32 st = Begin(s, {"DAQmxCfgSampClkTiming", TaskNumber(taskHandle), {Text(source)},
                             {rate, double(activeEdge), double(sampleMode), double(sampsPerChan)}, {}, 0})) {
        return st;
    }
    return FindTask(s, taskHandle) ? 0 : Finish(s, kInvalidTask);
}

FAKE_EXPORT int32 DAQmxSetTrigAttribute(TaskHandle taskHandle, int32 attribute, ...)
{
    va_list args;
    va_start(args, attribute);
    FakeDaqCall call{"DAQmxSetTrigAttribute", TaskNumber(taskHandle), {}, {double(attribute)}, {}, 0};
    // The pause trigger's source is a text and goes to `texts`; any other attribute is read as
    // int32 and follows the attribute's number in `numbers`.
    if (attribute == DAQmx_DigLvl_PauseTrig_Src) call.texts.push_back(Text(va_arg(args, const char*)));
    else call.numbers.push_back(va_arg(args, int32));
    va_end(args);
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (int32 st = Begin(s, std::move(call))) return st;
    return FindTask(s, taskHandle) ? 0 : Finish(s, kInvalidTask);
}

#ifndef FAKE_DAQ_PARTIAL
FAKE_EXPORT int32 DAQmxGetExtendedErrorInfo(char* errorString, uInt32 bufferSize)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Asking for the error text is a recorded call as well, and can be made to fail like any
    // other.
    if (int32 st = Begin(s, {"DAQmxGetExtendedErrorInfo", 0, {}, {double(bufferSize)}, {}, 0})) return st;
    if (!errorString || bufferSize == 0) return 0;
    // Gives the text of the latest error, which later successful calls do not erase. A long text
    // is cut: a buffer of 8 gets 7 characters, and the next line adds the zero that strncpy leaves
    // out then.
    std::strncpy(errorString, s.lastErrorText.c_str(), bufferSize - 1);
    errorString[bufferSize - 1] = '\0';
    return 0;
}
#endif
