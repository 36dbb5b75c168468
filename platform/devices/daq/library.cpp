/*
 * Loads the DAQ driver at run time and forwards calls to it through function pointers looked up by
 * name. Library::Get reads the configured name, then finds or creates the Library for it under one
 * mutex; the constructor loads the module and fills the pointers, which stay fixed afterwards.
 * Each forwarding method goes through Call, which turns a null pointer into kFunctionMissing and
 * records the name in a thread-local. GetExtendedErrorInfo reads that record, so it must run on
 * the thread of the failed call, before that thread makes another one.
 */
#include "platform/devices/daq/library.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/module/library_loader.h"
#include "platform/module/version_marker.h"
#include "platform/registry/registry.h"

namespace kp::daq {

namespace {

constexpr const char* kDefaultLibrary = "libnidaqmx.so";
constexpr const char* kSettingsKey = "SOFTWARE\\Kavro\\Fotelyn";
constexpr const char* kLibraryValue = "DriverLibrary";

// "21.3.0" from ".../libnidaqmx.so.21.3.0"; "" when the name ends in no such number.
std::string NumericSuffix(const std::string& path)
{
    // Without a '/', rfind gives npos, and npos + 1 wraps to 0, so a plain file name is taken
    // whole.
    std::string name = path.substr(path.rfind('/') + 1);
    size_t so = name.rfind(".so.");
    if (so == std::string::npos) return "";
    // Skips the four characters of ".so.": "libnidaqmx.so.21.3.0" leaves "21.3.0", while
    // "libnidaqmx.so" has no such part and was answered with "" above.
    std::string suffix = name.substr(so + 4);
    if (suffix.empty() || suffix.front() == '.' || suffix.back() == '.') return "";
    for (char c : suffix) {
        if (!(c >= '0' && c <= '9') && c != '.') return "";
    }
    return suffix;
}

// The function the calling thread last found missing, for the error text that follows.
thread_local const char* t_missing = nullptr;

// Keeps the pointer, not a copy of the text, so `function` must outlive the thread's use of it;
// the callers here pass string literals.
int32 Missing(const char* function)
{
    t_missing = function;
    return kFunctionMissing;
}

// Arguments travel by value with the types the caller gave them. That matters for the variadic
// attribute setters, where the driver reads the last argument by the type it expects and nothing
// converts it on the way.
template <class Fn, class... Args>
int32 Call(Fn* fn, const char* name, Args... args)
{
    if (!fn) return Missing(name);
    // Cleared before the driver runs, so that an error it returns is explained by the driver's own
    // text and not by an earlier missing function.
    t_missing = nullptr;
    return fn(args...);
}

}  // namespace

std::string ConfiguredLibraryName()
{
    HKEY key = nullptr;
    std::string name = kDefaultLibrary;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_QUERY_VALUE, &key) == 0) {
        char buffer[1024] = {};
        DWORD type = 0;
        // One byte less than the zeroed buffer, so the text stays terminated even if the stored
        // value lacks its final zero. A failed query, another value type or an empty string leaves
        // the default name in place.
        DWORD size = sizeof buffer - 1;
        if (RegQueryValueExA(key, kLibraryValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == 0 &&
            (type == REG_SZ || type == REG_EXPAND_SZ) && buffer[0]) {
            name = buffer;
        }
        RegCloseKey(key);
    }
    // A relative path would be looked up from the current directory.
    if (name.find('/') != std::string::npos && name.front() != '/') return "";
    // Callers see "" only for a refused relative path: the default is not empty, and an empty
    // setting never replaces it.
    return name;
}

Library& Library::Get()
{
    // Immortal: the process's threads may still call the driver while it exits. A library that
    // could not be loaded is not kept, so a driver installed later is found at the next use.
    static auto* mutex = new std::mutex;
    // Keyed by configured name. Entries are never removed, so references handed out earlier stay
    // valid after the setting changes to another library.
    static auto* libraries = new std::map<std::string, std::unique_ptr<Library>>;
    static auto* none = new Library("");
    // Read on each call, so a changed setting takes effect at the next Get without a restart. Code
    // that keeps the returned reference stays with the library it got.
    std::string name = ConfiguredLibraryName();
    // Held during loading too, so two threads asking for the same new name cannot both load it and
    // replace each other's entry.
    std::lock_guard<std::mutex> lock(*mutex);
    auto found = libraries->find(name);
    if (found != libraries->end()) return *found->second;
    auto library = std::make_unique<Library>(name);
    if (!library->Loaded()) return *none;
    // Taken before the move empties `library`. The object itself stays at its heap address, so the
    // reference remains good once the map owns it.
    Library& loaded = *library;
    (*libraries)[name] = std::move(library);
    return loaded;
}

template <class Fn>
Fn* Library::Find(const char* name) const
{
    // Gives null both for a missing export and for a library that did not load, which lets Call
    // treat the two alike.
    return module_ ? reinterpret_cast<Fn*>(GetProcAddress(module_, name)) : nullptr;
}

Library::Library(const std::string& name)
{
    // An empty name makes the object whose calls all answer kFunctionMissing; Get uses it for
    // failed loads.
    if (name.empty()) return;
    module_ = LoadLibraryA(name.c_str());
    if (!module_) return;
    char path[PATH_MAX] = {};
    if (GetModuleFileNameA(module_, path, sizeof path) > 0) {
        char resolved[PATH_MAX] = {};
        // Follows symbolic links, since the version number is often only in the final name:
        // "libnidaqmx.so" may link to "libnidaqmx.so.21.3.0". If resolving fails, the module's
        // path is kept as reported.
        path_ = realpath(path, resolved) ? resolved : path;
    }
    // A missing export does not fail the load: its pointer stays null and only calls to that
    // function answer kFunctionMissing.
    getSysDevNames_ = Find<DAQmxGetSysDevNamesFn>("DAQmxGetSysDevNames");
    getDevIsSimulated_ = Find<DAQmxGetDevIsSimulatedFn>("DAQmxGetDevIsSimulated");
    getDevProductType_ = Find<DAQmxGetDevProductTypeFn>("DAQmxGetDevProductType");
    createTask_ = Find<DAQmxCreateTaskFn>("DAQmxCreateTask");
    clearTask_ = Find<DAQmxClearTaskFn>("DAQmxClearTask");
    startTask_ = Find<DAQmxStartTaskFn>("DAQmxStartTask");
    stopTask_ = Find<DAQmxStopTaskFn>("DAQmxStopTask");
    createAOVoltageChan_ = Find<DAQmxCreateAOVoltageChanFn>("DAQmxCreateAOVoltageChan");
    setChanAttribute_ = Find<DAQmxSetChanAttributeFn>("DAQmxSetChanAttribute");
    getChanAttribute_ = Find<DAQmxGetChanAttributeFn>("DAQmxGetChanAttribute");
    setTrigAttribute_ = Find<DAQmxSetTrigAttributeFn>("DAQmxSetTrigAttribute");
    writeBinaryI16_ = Find<DAQmxWriteBinaryI16Fn>("DAQmxWriteBinaryI16");
    getSampClkMaxRate_ = Find<DAQmxGetSampClkMaxRateFn>("DAQmxGetSampClkMaxRate");
    cfgDigEdgeStartTrig_ = Find<DAQmxCfgDigEdgeStartTrigFn>("DAQmxCfgDigEdgeStartTrig");
    cfgSampClkTiming_ = Find<DAQmxCfgSampClkTimingFn>("DAQmxCfgSampClkTiming");
    getExtendedErrorInfo_ = Find<DAQmxGetExtendedErrorInfoFn>("DAQmxGetExtendedErrorInfo");
}

bool Library::VersionText(std::string& text) const
{
    // Cleared first, so no earlier text of the caller survives a false return.
    text.clear();
    if (!module_ || path_.empty()) return false;
    if (kp::ver::Read(path_, text) && !text.empty()) return true;
    text = NumericSuffix(path_);
    return !text.empty();
}

int32 Library::GetSysDevNames(char* data, uInt32 bufferSize) const
{
    return Call(getSysDevNames_, "DAQmxGetSysDevNames", data, bufferSize);
}

// When the function is missing, `data` is not written, as with the out parameters of the other
// forwarding methods; check the status before reading it.
int32 Library::GetDevIsSimulated(const char* device, bool32* data) const
{
    return Call(getDevIsSimulated_, "DAQmxGetDevIsSimulated", device, data);
}

int32 Library::GetDevProductType(const char* device, char* data, uInt32 bufferSize) const
{
    return Call(getDevProductType_, "DAQmxGetDevProductType", device, data, bufferSize);
}

int32 Library::CreateTask(const char* taskName, TaskHandle* taskHandle) const
{
    return Call(createTask_, "DAQmxCreateTask", taskName, taskHandle);
}

int32 Library::ClearTask(TaskHandle taskHandle) const
{
    return Call(clearTask_, "DAQmxClearTask", taskHandle);
}

int32 Library::StartTask(TaskHandle taskHandle) const
{
    return Call(startTask_, "DAQmxStartTask", taskHandle);
}

int32 Library::StopTask(TaskHandle taskHandle) const
{
    return Call(stopTask_, "DAQmxStopTask", taskHandle);
}

int32 Library::CreateAOVoltageChan(TaskHandle taskHandle, const char* physicalChannel, const char* channelName,
                                   float64 minVal, float64 maxVal, int32 units, const char* customScaleName) const
{
    return Call(createAOVoltageChan_, "DAQmxCreateAOVoltageChan", taskHandle, physicalChannel, channelName, minVal,
                maxVal, units, customScaleName);
}

int32 Library::SetChanAttribute(TaskHandle taskHandle, const char* channel, int32 attribute, int32 value) const
{
    return Call(setChanAttribute_, "DAQmxSetChanAttribute", taskHandle, channel, attribute, value);
}

// The argument's type picks the overload: 10.0 is passed on as a float64, 10 as an int32. It has
// to match the attribute's type, because the variadic call does not convert it.
int32 Library::SetChanAttribute(TaskHandle taskHandle, const char* channel, int32 attribute, float64 value) const
{
    return Call(setChanAttribute_, "DAQmxSetChanAttribute", taskHandle, channel, attribute, value);
}

int32 Library::GetChanAttribute(TaskHandle taskHandle, const char* channel, int32 attribute, void* value) const
{
    return Call(getChanAttribute_, "DAQmxGetChanAttribute", taskHandle, channel, attribute, value);
}

int32 Library::SetTrigAttribute(TaskHandle taskHandle, int32 attribute, int32 value) const
{
    return Call(setTrigAttribute_, "DAQmxSetTrigAttribute", taskHandle, attribute, value);
}

int32 Library::SetTrigAttribute(TaskHandle taskHandle, int32 attribute, const char* value) const
{
    return Call(setTrigAttribute_, "DAQmxSetTrigAttribute", taskHandle, attribute, value);
}

int32 Library::WriteBinaryI16(TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout,
                              bool32 dataLayout, const int16* writeArray, int32* sampsPerChanWritten) const
{
    // The closing nullptr fills the driver's `reserved` parameter, which callers of this method do
    // not see.
    return Call(writeBinaryI16_, "DAQmxWriteBinaryI16", taskHandle, numSampsPerChan, autoStart, timeout, dataLayout,
                writeArray, sampsPerChanWritten, nullptr);
}

int32 Library::GetSampClkMaxRate(TaskHandle taskHandle, float64* data) const
{
    return Call(getSampClkMaxRate_, "DAQmxGetSampClkMaxRate", taskHandle, data);
}

int32 Library::CfgDigEdgeStartTrig(TaskHandle taskHandle, const char* triggerSource, int32 triggerEdge) const
{
    return Call(cfgDigEdgeStartTrig_, "DAQmxCfgDigEdgeStartTrig", taskHandle, triggerSource, triggerEdge);
}

int32 Library::CfgSampClkTiming(TaskHandle taskHandle, const char* source, float64 rate, int32 activeEdge,
                                int32 sampleMode, uInt64 sampsPerChan) const
{
    return Call(cfgSampClkTiming_, "DAQmxCfgSampClkTiming", taskHandle, source, rate, activeEdge, sampleMode,
                sampsPerChan);
}

int32 Library::GetExtendedErrorInfo(char* errorString, uInt32 bufferSize) const
{
    // Calls the driver directly, because Call would clear or overwrite t_missing, the very record
    // needed here. With a missing function recorded, the driver is not asked, as it never saw that
    // call.
    if (getExtendedErrorInfo_ && !t_missing) return getExtendedErrorInfo_(errorString, bufferSize);
    if (errorString && bufferSize > 0) {
        // The module is tested first: with no library loaded, t_missing is usually set as well,
        // but the failed load is the real cause.
        std::string text = !module_    ? std::string("The driver library could not be loaded.")
                           : t_missing ? std::string("The driver library does not export ") + t_missing + "."
                                       : std::string("The driver library does not export DAQmxGetExtendedErrorInfo.");
        // Cuts the text to fit and always terminates it: a bufferSize of 10 gives "The drive" and
        // the zero.
        std::strncpy(errorString, text.c_str(), bufferSize - 1);
        errorString[bufferSize - 1] = '\0';
    }
    // Zero also when the text was made here or there was no buffer to fill.
    return 0;
}

}  // namespace kp::daq
