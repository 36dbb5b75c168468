// NiCardControl: sets laser-line intensities through the analog outputs of DAQ boards. The
// object keeps every setting itself: the boards found at creation, per channel its code range,
// calibration and static output task, and the waveform and line patterns played by the one
// output task. Every failure goes through ReportDriverError.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "aom/calibration_table.h"
#include "idl/Fotelyn.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"
#include "platform/devices/daq/library.h"

namespace fotelyn {

inline constexpr int kMaxDevices = 8;
// Stride of the flat calibration_ vector and length of each task array. Key leaves one decimal
// digit for the channel, so a value above 10 would make the keys of neighbouring devices collide.
inline constexpr int kMaxChannels = 8;

// One listed device: synchronisation, reference and the parameters of its board kind.
struct BoardSettings {
    int32_t frameSync = 1;
    // Only the sign counts for the gate: above 0 the output pauses while the line signal is low,
    // otherwise while it is high.
    int32_t lineSync = -1;
    // A negative value clocks the output on falling pixel edges, zero or above on rising ones.
    int32_t pixelSync = 1;
    int32_t horizontalShift = 0;
    int32_t verticalShift = -1;
    double externalVoltage = 0;
    double outputRange = 0;
    int32_t channelCount = 0;
    // Also the divisor for the code step: external voltage / -minCode, so it must be below zero.
    // With 2.5 V and -2048 the step is 0.001220703125 V.
    int32_t minCode = 0;
    int32_t maxCode = 0;
    double defaultVoltsPerCode = 0;
    // Lower bound for the rise time in the waveform build, which takes the larger of this and the
    // channel's own value.
    double minRiseTime = 0;
};

struct ChannelSettings {
    int32_t useExternalReference = 0;
    double externalReference = 0;
    // lowCode and highCode bound the codes that percentages are converted to. ReconfigureChannel
    // clamps both into the board's minCode to maxCode.
    int32_t lowCode = 0;
    int32_t highCode = 0;
    int32_t actAsShutter = 0;
    double voltsPerCode = 0;
    double riseTime = 0;
};

// The percentage is kept beside the code because a new calibration or reference changes the code
// for the same percentage; RefreshChannelOutput converts it again.
struct LastOutput {
    double percentage = 0;
    int32_t code = 0;
};

// Level of one channel in a line pattern, in percent from 0 to 100. The channel counts from 0
// here, while the COM methods take it from 1.
struct ChannelLevel {
    int32_t device = 0;
    int32_t channel = 0;
    double value = 0;
};

struct WaveformEntry {
    int32_t device = 0;
    int32_t channel = 0;
    double pixelTime = 0;
    double offValue = 0;
    double onValue = 0;
    // Divided by sizeY this gives the distance between bitmap rows. AddWFM keeps it at or below
    // sizeX * sizeY, so a row step is never longer than sizeX.
    int32_t bitCount = 0;
    int32_t sizeX = 0;
    int32_t sizeY = 0;
    // The object's own copy of sizeX * sizeY elements, so the caller's array is not needed after
    // AddWFM.
    std::vector<int16_t> bitmap;
};

struct SignalRoute {
    SIGNALCODE signal = ND_OUT_START_TRIGGER;
    SOURCECODE source = ND_NONE;
    SOURCESPECCODE sourceSpec = ND_DONT_CARE;
};

// The insert of a report: none, a number or a text.
struct Insert {
    enum Kind { None, Number, Text } kind = None;
    int32_t number = 0;
    std::string text;
    static Insert Of(int32_t n) { return {Number, n, {}}; }
    static Insert Of(std::string t) { return {Text, 0, std::move(t)}; }
};

class CNiCardControl : public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<CNiCardControl, &CLSID_NiCardControl>,
                       public ISupportErrorInfo,
                       public IDispatchImpl<INiCardControl, &IID_INiCardControl, &LIBID_FotelynSDKLib> {
public:
    CNiCardControl();
    ~CNiCardControl();

    static HRESULT UpdateRegistry(BOOL bRegister);
    static UINT GetRegistryResourceID();

    BEGIN_COM_MAP(CNiCardControl)
        COM_INTERFACE_ENTRY(INiCardControl)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, marshaler_)
    END_COM_MAP()

    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    // INiCardControl
    HRESULT get_FrameSync(LONG deviceNumber, LONG* pVal) override;
    HRESULT put_FrameSync(LONG deviceNumber, LONG newVal) override;
    HRESULT get_LineSync(LONG deviceNumber, LONG* pVal) override;
    HRESULT put_LineSync(LONG deviceNumber, LONG newVal) override;
    HRESULT get_PixelSync(LONG deviceNumber, LONG* pVal) override;
    HRESULT put_PixelSync(LONG deviceNumber, LONG newVal) override;
    HRESULT get_HorizontalShift(LONG deviceNumber, LONG* pVal) override;
    HRESULT put_HorizontalShift(LONG deviceNumber, LONG newVal) override;
    HRESULT get_VerticalShift(LONG deviceNumber, LONG* pVal) override;
    HRESULT put_VerticalShift(LONG deviceNumber, LONG newVal) override;
    HRESULT get_ExternalVoltage(LONG deviceNumber, double* dpVal) override;
    HRESULT put_ExternalVoltage(LONG deviceNumber, double dpVal) override;
    HRESULT SetRiseTime(LONG deviceNumber, LONG chan, double newVal) override;
    HRESULT GetRiseTime(LONG deviceNumber, LONG chan, double* pVal) override;
    HRESULT AddWFM(LONG deviceNumber, LONG chan, VARIANT bitmapDataVector, LONG bitmapDataBitCount, LONG size_X,
                   LONG size_Y, double PixelTime, double dOffValue, double dOnValue) override;
    HRESULT RemoveWFM(LONG deviceNumber, LONG chan) override;
    HRESULT StartWFM(LONG deviceNumber, BOOL bBiDirScan) override;
    HRESULT StopWFM(LONG deviceNumber) override;
    HRESULT AddSignal(LONG deviceNumber, SIGNALCODE signal, SOURCECODE sources, SOURCESPECCODE sourceSpec) override;
    HRESULT RemoveSignal(LONG deviceNumber, SIGNALCODE signal) override;
    HRESULT SetEddFileName(LONG deviceNumber, LONG chan, BSTR szEddFname) override;
    HRESULT SetCalFileName(LONG deviceNumber, LONG chan, LONG value, BOOL interpolate,
                           BSTR szCaluibrationFname) override;
    HRESULT GetDevices(LONG* deviceNumbers) override;
    HRESULT GetDeviceType(LONG deviceNumber, BSTR* pVal) override;
    HRESULT WriteVoltage(LONG deviceNumber, LONG chan, POWERTYPE powerType, double value) override;
    HRESULT AddChannel(LONG deviceNumber, LONG chan, double value) override;
    HRESULT Start(LONG deviceNumber, BOOL bBiDirScan, BOOL bBlankRetrace, LONG size_X, LONG size_Y) override;
    HRESULT Stop(LONG deviceNumber) override;
    HRESULT Initialize(LONG deviceNumber, double dExtVoltage) override;
    HRESULT GetDAQLastError(LONG* plErrorNumber, BSTR* pstrMessage) override;
    HRESULT get_EventLog(BOOL* pbFlag) override;
    HRESULT put_EventLog(BOOL pbFlag) override;

private:
    using Guard = std::lock_guard<std::recursive_mutex>;
    // Tells StartOutputTask which sample count belongs to the pattern now in the shared buffer.
    enum class PatternKind { Waveform, Line };

    // Boards (ni_card_control.cpp).
    HRESULT SetUpBoards();
    void DiscoverDevices();
    bool IsValidDevice(LONG d) const;
    bool IsValidChannel(LONG d, LONG chan) const;
    // The member pointer selects the setting, so properties that differ only in their field can
    // share one body.
    HRESULT GetSync(const char* method, LONG d, int32_t BoardSettings::*field, LONG* out);
    HRESULT PutSync(const char* method, LONG d, int32_t BoardSettings::*field, LONG value, LONG lo, LONG hi,
                    bool onlyEnds);
    // Indexes without a check, so d must have passed CheckDevice or CheckChannel first.
    const std::string& DeviceName(LONG d) const { return deviceNames_[size_t(d)]; }

    // Errors (error_report.cpp).
    HRESULT ReportDriverError(DWORD messageId, const char* method, const Insert& insert = {});
    // Hands the status back so that calls can be wrapped in place; callers take any nonzero result
    // as failure.
    kp::daq::int32 CheckDaqStatus(kp::daq::int32 status);
    HRESULT CheckDevice(const char* method, LONG d);
    HRESULT CheckChannel(const char* method, LONG d, LONG chan);

    // Static output (static_output.cpp).
    kp::daq::int32 CreateOutputChannel(kp::daq::TaskHandle task, LONG d, int32_t c, bool external);
    HRESULT ReconfigureChannel(LONG d, int32_t c);
    HRESULT RefreshChannelOutput(LONG d, int32_t c);
    HRESULT WriteChannelOutput(LONG d, int32_t c, double percentage, double code);
    kp::daq::int32 WriteStaticCode(kp::daq::TaskHandle task, double code);
    void ClearChannelTasks();
    CodeRange RangeOf(LONG d, int32_t c) const;
    double ToCode(LONG d, int32_t c, double percentage) const;

    // Calibration (calibration.cpp).
    CalibrationTable& TableOf(LONG d, int32_t c) { return calibration_[size_t(d) * kMaxChannels + size_t(c)]; }
    const CalibrationTable& TableOf(LONG d, int32_t c) const
    {
        return calibration_[size_t(d) * kMaxChannels + size_t(c)];
    }

    // Waveform and line output (waveform_output.cpp).
    void MarkBuffersStale();
    std::vector<int32_t> WaveformChannelsOf(LONG d) const;
    std::vector<int32_t> LevelChannelsOf(LONG d) const;
    bool BuildWaveformBuffer(LONG d);
    bool BuildLineBuffer(LONG d, const std::vector<int32_t>& channels, int32_t sizeX, int32_t sizeY);
    void ApplySyncSignals(LONG d);
    HRESULT StartOutputTask(LONG d, const std::vector<int32_t>& channels, PatternKind kind);
    HRESULT ClearOutputTask(const char* method);

    // Device 1, channel 3 gives 13; key / 10 and key % 10 take it apart again. The channel counts
    // from 0 and must stay below 10.
    static int32_t Key(LONG d, int32_t c) { return int32_t(d) * 10 + c; }

    // Recursive because public methods call each other with the lock held, as Stop does with
    // StopWFM.
    std::recursive_mutex mutex_;
    const kp::daq::Library* daq_ = nullptr;
    IUnknown* marshaler_ = nullptr;

    std::vector<std::string> deviceNames_;
    std::vector<std::string> productTypes_;
    int32_t deviceCount_ = 0;
    // Tasks are still created and cleared in this mode, but channel set-up, triggers, writes and
    // starts are skipped and count as successful.
    bool demoMode_ = false;
    BOOL eventLogEnabled_ = VARIANT_TRUE;
    // Shared by waveform and line output on whichever device was started; null when there is none.
    kp::daq::TaskHandle outputTask_ = nullptr;
    // Keyed by signal alone, not by device, and emptied when the output task is cleared.
    std::unordered_map<int32_t, SignalRoute> signalRoutes_;
    std::unordered_map<int32_t, BoardSettings> boards_;
    std::unordered_map<int32_t, ChannelSettings> channels_;
    // Owned task handles, indexed by channel from 0. A handle must go through ClearTask before its
    // slot is overwritten; null means that the channel cannot be written.
    std::unordered_map<int32_t, std::array<kp::daq::TaskHandle, kMaxChannels>> channelTasks_;
    std::unordered_map<int32_t, WaveformEntry> waveforms_;
    std::unordered_map<int32_t, LastOutput> lastOutputs_;
    // The keys of waveforms_, which AddWFM and RemoveWFM change together with the map. A key
    // without an entry would make the lookups with at() throw.
    std::vector<int32_t> waveformKeys_;
    std::unordered_map<int32_t, ChannelLevel> channelLevels_;
    // Taken from the latest successful AddWFM; the waveform build uses it to turn rise times into
    // pixels.
    double pixelTime_ = 0;
    // The rate announced to the driver. The samples themselves are clocked by the pixel signal
    // when one is routed.
    double sampleRate_ = 250000.0;
    VARIANT_BOOL waveformBidirectional_ = 0;
    VARIANT_BOOL lineBidirectional_ = 0;
    // Samples per channel, not the total over the channels.
    int32_t waveformSamples_ = 0;
    int32_t lineSamples_ = 0;
    struct FreeSamples {
        void operator()(int16_t* p) const;
    };
    // Holds one pattern at a time. Building a waveform pattern destroys the line pattern and the
    // other way round, so each build must mark the other kind stale.
    std::unique_ptr<int16_t[], FreeSamples> sampleBuffer_;
    // True for both kinds of output; lineOutputRunning_ is set as well when a line pattern plays.
    bool outputRunning_ = false;
    bool lineOutputRunning_ = false;
    int32_t lineSizeX_ = 0;
    int32_t lineSizeY_ = 0;
    // -1 means that the pattern must be built before it is played, 0 that the buffer holds it.
    VARIANT_BOOL waveformBufferStale_ = -1;
    VARIANT_BOOL lineBufferStale_ = -1;
    // The device each pattern in the buffer was built for (-1: none).
    LONG waveformBufferDevice_ = -1;
    // The board's shifts the waveform pattern was built with: a change applies at the next start.
    int32_t waveformBuiltHorizontalShift_ = 0;
    int32_t waveformBuiltVerticalShift_ = 0;
    LONG lineBufferDevice_ = -1;
    std::vector<CalibrationTable> calibration_;
    std::string lastDaqErrorText_;
    int32_t lastDaqErrorCode_ = 0;
    std::string driverVersionText_;
};

}  // namespace fotelyn
