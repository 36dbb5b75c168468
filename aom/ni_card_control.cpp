// The object, its boards and their synchronisation properties, the device list and release.
#include "aom/ni_card_control.h"

#include <cstdlib>
#include <cstring>

#include "aom/board_kind.h"
#include "aom/driver_version.h"
#include "aom/messages.h"
#include "aom/waveform_pattern.h"

namespace fotelyn {

namespace {

// Lengths passed to the driver; each buffer has one byte more, which is set to zero afterwards so
// that the text ends even when the driver fills it.
constexpr size_t kDeviceNamesSize = 79;
constexpr size_t kProductTypeSize = 63;

}  // namespace

// The buffer comes from calloc, so it has to go back through free and not delete.
void CNiCardControl::FreeSamples::operator()(int16_t* p) const { std::free(p); }

// A constructor cannot return an HRESULT, so a failed allocation is left as a null pointer for
// FinalConstruct to report.
CNiCardControl::CNiCardControl()
    // Zero pages from the allocator: the 64 MiB cost nothing until a pattern is built.
    : sampleBuffer_(static_cast<int16_t*>(std::calloc(size_t(kSampleBufferSize), sizeof(int16_t)))),
      calibration_(size_t(kMaxDevices) * kMaxChannels)
{
}

CNiCardControl::~CNiCardControl() = default;

HRESULT CNiCardControl::FinalConstruct()
{
    Guard guard(mutex_);
    if (!sampleBuffer_) return E_OUTOFMEMORY;
    HRESULT hr = SetUpBoards();
    if (FAILED(hr)) return hr;
    // The controlling unknown: the object itself, or its outer object when aggregated.
    IUnknown* outer = nullptr;
    hr = QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outer));
    if (FAILED(hr)) return hr;
    // The marshaler must not hold a counted reference to its own outer object, which would keep
    // both alive for ever, so the reference from QueryInterface is given back at once.
    outer->Release();
    return CoCreateFreeThreadedMarshaler(outer, &marshaler_);
}

// Releases the driver tasks first, then resets the state that described them. Failures of the
// output task's calls are recorded by CheckDaqStatus but do not interrupt the release.
void CNiCardControl::FinalRelease()
{
    Guard guard(mutex_);
    signalRoutes_.clear();
    ClearChannelTasks();
    if (outputTask_) {
        // A running output would go on playing with nobody left to stop it.
        if (!demoMode_) CheckDaqStatus(daq_->StopTask(outputTask_));
        CheckDaqStatus(daq_->ClearTask(outputTask_));
        outputTask_ = nullptr;
    }
    outputRunning_ = lineOutputRunning_ = false;
    // Names and product types share their index, so they are emptied together; an empty name list
    // also lets DiscoverDevices search again.
    deviceNames_.clear();
    productTypes_.clear();
    channelTasks_.clear();
    lastOutputs_.clear();
    waveforms_.clear();
    waveformKeys_.clear();
    waveformSamples_ = lineSamples_ = 0;
    if (marshaler_) {
        marshaler_->Release();
        marshaler_ = nullptr;
    }
}

HRESULT CNiCardControl::InterfaceSupportsErrorInfo(REFIID riid)
{
    return riid == IID_INiCardControl ? S_OK : S_FALSE;
}

// The boards are not looked for until the driver version has passed. Each device found then starts
// from its BoardKind row, and its channels start with the board's full code range as 0 to 100 %:
// for a PCI-6713 codes -2048 to 2047, at 0.0048828125 V each, about -10 V to 9.995 V.
HRESULT CNiCardControl::SetUpBoards()
{
    DWORD message = CheckDriverVersion(driverVersionText_);
    if (message) return ReportDriverError(message, "Initialize", Insert::Of(driverVersionText_));
    daq_ = &kp::daq::Library::Get();
    DiscoverDevices();
    for (int32_t d = 0; d < deviceCount_; ++d) {
        const BoardKind* kind = FindBoardKind(productTypes_[size_t(d)]);
        if (kind) {
            BoardSettings b;
            b.horizontalShift = kind->horizontalShift;
            b.externalVoltage = b.outputRange = kind->externalVoltage;
            b.channelCount = kind->channelCount;
            b.minCode = kind->minCode;
            b.maxCode = kind->maxCode;
            b.defaultVoltsPerCode = kind->defaultVoltsPerCode;
            b.minRiseTime = kind->minRiseTime;
            boards_[d] = b;
            for (int32_t c = 0; c < b.channelCount; ++c) {
                ChannelSettings ch;
                ch.externalReference = b.externalVoltage;
                ch.lowCode = b.minCode;
                ch.highCode = b.maxCode;
                ch.voltsPerCode = b.defaultVoltsPerCode;
                ch.riseTime = b.minRiseTime;
                channels_[Key(d, c)] = ch;
            }
        }
        channelTasks_[d].fill(nullptr);
    }
    return S_OK;
}

// Builds the list whose positions are the device numbers callers use. Entry 0 is the demo board;
// real boards follow from 1 in the driver's order, counting only those accepted, so if Dev1 is
// unlisted and Dev2 is a PCI-6711, Dev2 is number 1. A second call keeps the list.
void CNiCardControl::DiscoverDevices()
{
    if (!deviceNames_.empty()) return;
    deviceNames_.push_back(kDemoDeviceName);
    productTypes_.push_back(kDemoProductType);

    char names[kDeviceNamesSize + 1] = {};
    daq_->GetSysDevNames(names, kDeviceNamesSize);
    names[kDeviceNamesSize] = '\0';
    std::string list = names;
    size_t pos = 0;
    while (pos < list.size() && deviceNames_.size() < size_t(kMaxDevices)) {
        // Either a comma or a blank ends a name: "Dev1, Dev2" yields Dev1, an empty name that is
        // skipped, and Dev2.
        size_t end = list.find_first_of(", ", pos);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty()) continue;
        kp::daq::bool32 simulated = 1;
        if (daq_->GetDevIsSimulated(name.c_str(), &simulated) != 0 || simulated) continue;
        char type[kProductTypeSize + 1] = {};
        daq_->GetDevProductType(name.c_str(), type, kProductTypeSize);
        type[kProductTypeSize] = '\0';
        if (!FindBoardKind(type)) continue;
        deviceNames_.push_back(name);
        productTypes_.push_back(type);
    }
    deviceCount_ = int32_t(deviceNames_.size());
    demoMode_ = deviceCount_ == 1;
}

// Number 0 is valid in demo mode alone. The boards_ lookup also guarantees that boards_[d] in the
// property methods finds an entry and does not insert an empty one.
bool CNiCardControl::IsValidDevice(LONG d) const
{
    return d >= (demoMode_ ? 0 : 1) && d < deviceCount_ && boards_.count(d);
}

bool CNiCardControl::IsValidChannel(LONG d, LONG chan) const
{
    auto it = boards_.find(d);
    return it != boards_.end() && chan >= 1 && chan <= it->second.channelCount;
}

HRESULT CNiCardControl::CheckDevice(const char* method, LONG d)
{
    return IsValidDevice(d) ? S_OK : ReportDriverError(MSG_NO_DEVICE, method, Insert::Of(d));
}

// The device is checked first, so a bad device number is reported as such whatever the channel.
// Channels count from 1 here.
HRESULT CNiCardControl::CheckChannel(const char* method, LONG d, LONG chan)
{
    HRESULT hr = CheckDevice(method, d);
    if (FAILED(hr)) return hr;
    return IsValidChannel(d, chan) ? S_OK : ReportDriverError(MSG_NO_CHANNEL, method, Insert::Of(chan));
}

// The member pointer selects the BoardSettings field, so one body serves all five integer
// properties. A null out pointer gives E_POINTER without a report.
HRESULT CNiCardControl::GetSync(const char* method, LONG d, int32_t BoardSettings::*field, LONG* out)
{
    Guard guard(mutex_);
    if (!out) return E_POINTER;
    HRESULT hr = CheckDevice(method, d);
    if (FAILED(hr)) return hr;
    *out = boards_[d].*field;
    return S_OK;
}

// With onlyEnds the two limits are the only values allowed: a sync of -1 or 1 passes and 0 is
// refused, while a shift takes every value from -20 to 20. A refused value leaves the field
// unchanged.
HRESULT CNiCardControl::PutSync(const char* method, LONG d, int32_t BoardSettings::*field, LONG value, LONG lo,
                                LONG hi, bool onlyEnds)
{
    Guard guard(mutex_);
    HRESULT hr = CheckDevice(method, d);
    if (FAILED(hr)) return hr;
    bool accepted = onlyEnds ? (value == lo || value == hi) : (value >= lo && value <= hi);
    if (!accepted) return ReportDriverError(MSG_RANGE, method);
    boards_[d].*field = value;
    return S_OK;
}

HRESULT CNiCardControl::get_FrameSync(LONG d, LONG* pVal)
{
    return GetSync("get_FrameSync", d, &BoardSettings::frameSync, pVal);
}
HRESULT CNiCardControl::put_FrameSync(LONG d, LONG v)
{
    return PutSync("put_FrameSync", d, &BoardSettings::frameSync, v, -1, 1, true);
}
HRESULT CNiCardControl::get_LineSync(LONG d, LONG* pVal)
{
    return GetSync("get_LineSync", d, &BoardSettings::lineSync, pVal);
}
HRESULT CNiCardControl::put_LineSync(LONG d, LONG v)
{
    return PutSync("put_LineSync", d, &BoardSettings::lineSync, v, -1, 1, true);
}
HRESULT CNiCardControl::get_PixelSync(LONG d, LONG* pVal)
{
    return GetSync("get_PixelSync", d, &BoardSettings::pixelSync, pVal);
}
HRESULT CNiCardControl::put_PixelSync(LONG d, LONG v)
{
    return PutSync("put_PixelSync", d, &BoardSettings::pixelSync, v, -1, 1, true);
}
HRESULT CNiCardControl::get_HorizontalShift(LONG d, LONG* pVal)
{
    return GetSync("get_HorizontalShift", d, &BoardSettings::horizontalShift, pVal);
}
HRESULT CNiCardControl::put_HorizontalShift(LONG d, LONG v)
{
    return PutSync("put_HorizontalShift", d, &BoardSettings::horizontalShift, v, -20, 20, false);
}
HRESULT CNiCardControl::get_VerticalShift(LONG d, LONG* pVal)
{
    return GetSync("get_VerticalShift", d, &BoardSettings::verticalShift, pVal);
}
HRESULT CNiCardControl::put_VerticalShift(LONG d, LONG v)
{
    return PutSync("put_VerticalShift", d, &BoardSettings::verticalShift, v, -20, 20, false);
}

HRESULT CNiCardControl::get_ExternalVoltage(LONG d, double* dpVal)
{
    Guard guard(mutex_);
    if (!dpVal) return E_POINTER;
    HRESULT hr = CheckDevice("get_ExternalVoltage", d);
    if (FAILED(hr)) return hr;
    *dpVal = boards_[d].externalVoltage;
    return S_OK;
}

// The demo entry is included, so one real board gives 2 and the highest device number is one less
// than the result.
HRESULT CNiCardControl::GetDevices(LONG* deviceNumbers)
{
    Guard guard(mutex_);
    if (!deviceNumbers) return E_POINTER;
    *deviceNumbers = deviceCount_;
    return S_OK;
}

// A bad number is no failure: like the demo entry 0, it yields "Unknown". Detach hands the string
// to the caller, who frees it with SysFreeString.
HRESULT CNiCardControl::GetDeviceType(LONG d, BSTR* pVal)
{
    Guard guard(mutex_);
    if (!pVal) return E_POINTER;
    const char* type = d >= 1 && d < deviceCount_ ? productTypes_[size_t(d)].c_str() : "Unknown";
    *pVal = CComBSTR(type).Detach();
    return S_OK;
}

// Hands out what CheckDaqStatus last recorded; reading does not clear it, and the caller owns the
// message string.
HRESULT CNiCardControl::GetDAQLastError(LONG* plErrorNumber, BSTR* pstrMessage)
{
    Guard guard(mutex_);
    if (!plErrorNumber || !pstrMessage) return E_POINTER;
    *plErrorNumber = lastDaqErrorCode_;
    *pstrMessage = CComBSTR(lastDaqErrorText_.c_str()).Detach();
    return S_OK;
}

HRESULT CNiCardControl::get_EventLog(BOOL* pbFlag)
{
    Guard guard(mutex_);
    if (!pbFlag) return E_POINTER;
    *pbFlag = eventLogEnabled_;
    return S_OK;
}

HRESULT CNiCardControl::put_EventLog(BOOL pbFlag)
{
    Guard guard(mutex_);
    eventLogEnabled_ = pbFlag;
    return S_OK;
}

}  // namespace fotelyn
