// The part of the DAQ driver's C interface that the intensity library uses: its types, the
// sixteen functions and the constants passed to them. The functions are never linked: they
// are reached through kp::daq::Library, which loads the driver on first use.
#pragma once

#include <cstdint>

namespace kp::daq {

using int16 = int16_t;
using int32 = int32_t;
using uInt32 = uint32_t;
using uInt64 = uint64_t;
using bool32 = uint32_t;
using float64 = double;
using TaskHandle = void*;

// Units, reference sources, edges, levels and modes.
inline constexpr int32 DAQmx_Val_Volts = 10348;
inline constexpr int32 DAQmx_Val_Internal = 10200;
inline constexpr int32 DAQmx_Val_External = 10167;
inline constexpr int32 DAQmx_Val_Rising = 10280;
inline constexpr int32 DAQmx_Val_Falling = 10171;
inline constexpr int32 DAQmx_Val_Low = 10214;
inline constexpr int32 DAQmx_Val_High = 10192;
inline constexpr int32 DAQmx_Val_FiniteSamps = 10178;
inline constexpr int32 DAQmx_Val_DigLvl = 10152;
inline constexpr bool32 DAQmx_Val_GroupByChannel = 0;
inline constexpr bool32 DAQmx_Val_GroupByScanNumber = 1;

// Channel attributes (analog output).
inline constexpr int32 DAQmx_AO_Max = 0x1186;
inline constexpr int32 DAQmx_AO_Min = 0x1187;
inline constexpr int32 DAQmx_AO_DAC_Ref_Src = 0x0132;   // int32: Internal or External
inline constexpr int32 DAQmx_AO_DAC_Ref_Val = 0x1832;   // float64, volts
// Trigger attributes (pause trigger).
inline constexpr int32 DAQmx_PauseTrig_Type = 0x1366;        // int32
inline constexpr int32 DAQmx_DigLvl_PauseTrig_Src = 0x1379;  // const char*
inline constexpr int32 DAQmx_DigLvl_PauseTrig_When = 0x1380; // int32

// Status of a call to a function the loaded library does not export.
inline constexpr int32 kFunctionMissing = -200999;

// The functions, as the driver exports them (C linkage). The attribute setters take the value
// as their variable argument: int32 or float64 by value, or const char*; the channel
// attribute getter takes a pointer to a value of the attribute's type.
extern "C" {
using DAQmxGetSysDevNamesFn = int32(char* data, uInt32 bufferSize);
using DAQmxGetDevIsSimulatedFn = int32(const char* device, bool32* data);
using DAQmxGetDevProductTypeFn = int32(const char* device, char* data, uInt32 bufferSize);
using DAQmxCreateTaskFn = int32(const char* taskName, TaskHandle* taskHandle);
using DAQmxClearTaskFn = int32(TaskHandle taskHandle);
using DAQmxStartTaskFn = int32(TaskHandle taskHandle);
using DAQmxStopTaskFn = int32(TaskHandle taskHandle);
using DAQmxCreateAOVoltageChanFn = int32(TaskHandle taskHandle, const char* physicalChannel,
                                         const char* nameToAssignToChannel, float64 minVal, float64 maxVal,
                                         int32 units, const char* customScaleName);
using DAQmxSetChanAttributeFn = int32(TaskHandle taskHandle, const char* channel, int32 attribute, ...);
using DAQmxGetChanAttributeFn = int32(TaskHandle taskHandle, const char* channel, int32 attribute, void* value, ...);
using DAQmxSetTrigAttributeFn = int32(TaskHandle taskHandle, int32 attribute, ...);
using DAQmxWriteBinaryI16Fn = int32(TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout,
                                    bool32 dataLayout, const int16* writeArray, int32* sampsPerChanWritten,
                                    bool32* reserved);
using DAQmxGetSampClkMaxRateFn = int32(TaskHandle taskHandle, float64* data);
using DAQmxCfgDigEdgeStartTrigFn = int32(TaskHandle taskHandle, const char* triggerSource, int32 triggerEdge);
using DAQmxCfgSampClkTimingFn = int32(TaskHandle taskHandle, const char* source, float64 rate, int32 activeEdge,
                                      int32 sampleMode, uInt64 sampsPerChan);
using DAQmxGetExtendedErrorInfoFn = int32(char* errorString, uInt32 bufferSize);
}

}  // namespace kp::daq
