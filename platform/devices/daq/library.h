// kp::daq::Library: the DAQ driver's C library, loaded at run time on first use.
//
// The library is "libnidaqmx.so", or the one named by the string value "DriverLibrary" of
// HKLM "SOFTWARE\Kavro\Fotelyn" (a plain name or an absolute path). A plain name goes through
// the module search (never the current directory). Each function the library does not export
// (or every function, when it could not be loaded) answers kFunctionMissing, so callers take
// their error path.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/devices/daq/daqmx.h"

namespace kp::daq {

class KP_API Library {
public:
    // The library for the name configured now; loaded at the first call for that name and kept
    // for the life of the process. Until it loads, an empty library whose calls all fail.
    static Library& Get();

    bool Loaded() const { return module_ != nullptr; }
    // The resolved file ("" when not loaded).
    const std::string& Path() const { return path_; }
    // The driver's version text, found without calling the driver: our version marker when the
    // file has one, else the numeric version at the end of the resolved file's name
    // ("libnidaqmx.so.21.3.0" gives "21.3.0"). False when there is neither ("no version resource").
    bool VersionText(std::string& text) const;

    int32 GetSysDevNames(char* data, uInt32 bufferSize) const;
    int32 GetDevIsSimulated(const char* device, bool32* data) const;
    int32 GetDevProductType(const char* device, char* data, uInt32 bufferSize) const;
    int32 CreateTask(const char* taskName, TaskHandle* taskHandle) const;
    int32 ClearTask(TaskHandle taskHandle) const;
    int32 StartTask(TaskHandle taskHandle) const;
    int32 StopTask(TaskHandle taskHandle) const;
    int32 CreateAOVoltageChan(TaskHandle taskHandle, const char* physicalChannel, const char* channelName,
                              float64 minVal, float64 maxVal, int32 units, const char* customScaleName) const;
    int32 SetChanAttribute(TaskHandle taskHandle, const char* channel, int32 attribute, int32 value) const;
    int32 SetChanAttribute(TaskHandle taskHandle, const char* channel, int32 attribute, float64 value) const;
    // `value` points to an int32 or a float64, as the attribute is.
    int32 GetChanAttribute(TaskHandle taskHandle, const char* channel, int32 attribute, void* value) const;
    int32 SetTrigAttribute(TaskHandle taskHandle, int32 attribute, int32 value) const;
    int32 SetTrigAttribute(TaskHandle taskHandle, int32 attribute, const char* value) const;
    int32 WriteBinaryI16(TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout,
                         bool32 dataLayout, const int16* writeArray, int32* sampsPerChanWritten) const;
    int32 GetSampClkMaxRate(TaskHandle taskHandle, float64* data) const;
    int32 CfgDigEdgeStartTrig(TaskHandle taskHandle, const char* triggerSource, int32 triggerEdge) const;
    int32 CfgSampClkTiming(TaskHandle taskHandle, const char* source, float64 rate, int32 activeEdge,
                           int32 sampleMode, uInt64 sampsPerChan) const;
    // The driver's text for its last error; without that function a text saying so.
    int32 GetExtendedErrorInfo(char* errorString, uInt32 bufferSize) const;

    explicit Library(const std::string& name);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

private:
    template <class Fn>
    Fn* Find(const char* name) const;

    HMODULE module_ = nullptr;
    std::string path_;
    DAQmxGetSysDevNamesFn* getSysDevNames_ = nullptr;
    DAQmxGetDevIsSimulatedFn* getDevIsSimulated_ = nullptr;
    DAQmxGetDevProductTypeFn* getDevProductType_ = nullptr;
    DAQmxCreateTaskFn* createTask_ = nullptr;
    DAQmxClearTaskFn* clearTask_ = nullptr;
    DAQmxStartTaskFn* startTask_ = nullptr;
    DAQmxStopTaskFn* stopTask_ = nullptr;
    DAQmxCreateAOVoltageChanFn* createAOVoltageChan_ = nullptr;
    DAQmxSetChanAttributeFn* setChanAttribute_ = nullptr;
    DAQmxGetChanAttributeFn* getChanAttribute_ = nullptr;
    DAQmxSetTrigAttributeFn* setTrigAttribute_ = nullptr;
    DAQmxWriteBinaryI16Fn* writeBinaryI16_ = nullptr;
    DAQmxGetSampClkMaxRateFn* getSampClkMaxRate_ = nullptr;
    DAQmxCfgDigEdgeStartTrigFn* cfgDigEdgeStartTrig_ = nullptr;
    DAQmxCfgSampClkTimingFn* cfgSampClkTiming_ = nullptr;
    DAQmxGetExtendedErrorInfoFn* getExtendedErrorInfo_ = nullptr;
};

// The configured library name: HKLM "SOFTWARE\Kavro\Fotelyn" "DriverLibrary", else
// "libnidaqmx.so". A relative path (with a '/', not starting with one) is refused as "".
KP_API std::string ConfiguredLibraryName();

}  // namespace kp::daq
