// Channels, their device data files and reference voltage, and single values written to an
// idle channel through its own static task.
#include <algorithm>
#include <cstdio>

#include "aom/channel_names.h"
#include "aom/driver_version.h"
#include "aom/edd_file.h"
#include "aom/messages.h"
#include "aom/ni_card_control.h"
#include "aom/saturate.h"
#include "platform/base/text.h"

namespace fotelyn {

namespace {

using namespace kp::daq;

// Both ends belong to the range. NaN fails both comparisons, so it is rejected like a value
// outside.
bool InRange(double v, double lo, double hi)
{
    return v >= lo && v <= hi;
}

}  // namespace

// at() throws for a channel without settings, so the channel must have been set up before any
// conversion.
CodeRange CNiCardControl::RangeOf(LONG d, int32_t c) const
{
    const ChannelSettings& ch = channels_.at(Key(d, c));
    return {ch.lowCode, ch.highCode, ch.voltsPerCode};
}

// The code stays a double here; callers narrow it with the saturating conversions, so an extreme
// value cannot wrap to the opposite sign.
double CNiCardControl::ToCode(LONG d, int32_t c, double percentage) const
{
    return PercentToCode(TableOf(d, c), RangeOf(d, c), percentage);
}

// Stops at the first nonzero status and returns it. The task stays with the caller, who has to
// clear it after a failure.
int32 CNiCardControl::CreateOutputChannel(TaskHandle task, LONG d, int32_t c, bool external)
{
    std::string physical = PhysicalChannel(DeviceName(d), c);
    std::string name = ChannelName(c);
    int32 status = CheckDaqStatus(
        daq_->CreateAOVoltageChan(task, physical.c_str(), name.c_str(), -10.0, 10.0, DAQmx_Val_Volts, ""));
    if (status) return status;
    // The reference attributes are addressed by the channel's name in the task, so the channel
    // must exist before they are set.
    status = CheckDaqStatus(daq_->SetChanAttribute(task, name.c_str(), DAQmx_AO_DAC_Ref_Src,
                                                   external ? DAQmx_Val_External : DAQmx_Val_Internal));
    if (status) return status;
    return CheckDaqStatus(daq_->SetChanAttribute(task, name.c_str(), DAQmx_AO_DAC_Ref_Val, 10.0));
}

// Every handle becomes null even when clearing it fails, so a second call does not touch the same
// tasks again.
void CNiCardControl::ClearChannelTasks()
{
    for (auto& [d, tasks] : channelTasks_) {
        for (TaskHandle& task : tasks) {
            if (task && daq_) CheckDaqStatus(daq_->ClearTask(task));
            task = nullptr;
        }
    }
}

// Gives each channel a fresh static task and resets its reference and rise time. The new handles
// are collected in created and stored only once all channels have succeeded. No voltage is written
// here.
HRESULT CNiCardControl::Initialize(LONG d, double v)
{
    Guard guard(mutex_);
    DWORD message = CheckDriverVersion(driverVersionText_);
    if (message) return ReportDriverError(message, "Initialize", Insert::Of(driverVersionText_));
    HRESULT hr = CheckDevice("Initialize", d);
    if (FAILED(hr)) return hr;
    BoardSettings& board = boards_[d];
    board.externalVoltage = v;
    // The buffer's patterns are built again at the next start.
    MarkBuffersStale();

    // A reference, so clearing an old handle below is visible at once to the other methods, even
    // if this call fails later.
    auto& stored = channelTasks_[d];
    std::array<TaskHandle, kMaxChannels> created{};
    for (int32_t c = 0; c < board.channelCount && c < kMaxChannels; ++c) {
        ChannelSettings& ch = channels_[Key(d, c)];
        // A voltage near 2.5 V selects the external reference and raises the board's minimum rise
        // time to 1.0. This has to come before the rise time is copied into the channel below.
        if (v >= 2.49999 && v <= 2.51) {
            board.minRiseTime = 1.0;
            ch.useExternalReference = 1;
        }
        ch.externalReference = v;
        ch.riseTime = board.minRiseTime;

        if (stored[size_t(c)]) {
            CheckDaqStatus(daq_->ClearTask(stored[size_t(c)]));
            stored[size_t(c)] = nullptr;
        }
        TaskHandle task = nullptr;
        int32 status = CheckDaqStatus(daq_->CreateTask("", &task));
        if (status == 0) {
            // Recorded before the channel is created in it, so that the clean-up below also finds
            // a task whose channel set-up failed.
            created[size_t(c)] = task;
            if (!demoMode_) status = CreateOutputChannel(task, d, c, ch.useExternalReference != 0);
        }
        if (status) {
            // Leave no half-prepared device behind: the tasks of this call go, and the channels
            // whose old task was cleared hold none.
            for (TaskHandle& t : created) {
                if (t) CheckDaqStatus(daq_->ClearTask(t));
                t = nullptr;
            }
            return ReportDriverError(MSG_VOLTAGE, "Initialize");
        }
        // Sets only the remembered output. A later reconfiguration therefore writes 0 percent
        // instead of the level from before this call.
        lastOutputs_[Key(d, c)] = {0, 0};
    }
    for (int32_t c = 0; c < board.channelCount && c < kMaxChannels; ++c) stored[size_t(c)] = created[size_t(c)];
    return S_OK;
}

// Accepts 0.5 to 10 V and switches all channels of the board to the external reference. A failing
// channel does not stop the others; the first failure is returned.
HRESULT CNiCardControl::put_ExternalVoltage(LONG d, double v)
{
    Guard guard(mutex_);
    HRESULT hr = CheckDevice("put_ExternalVoltage", d);
    if (FAILED(hr)) return hr;
    if (!InRange(v, 0.5, 10.0)) return ReportDriverError(MSG_RANGE, "put_ExternalVoltage");
    BoardSettings& board = boards_[d];
    // An unchanged voltage leaves the tasks alone and does not switch the channels to the external
    // reference.
    if (v == board.externalVoltage) return S_OK;
    // Must be stored before the loop, because ReconfigureChannel derives its code step from it.
    board.externalVoltage = v;
    HRESULT result = S_OK;
    for (int32_t c = 0; c < board.channelCount; ++c) {
        channels_[Key(d, c)].useExternalReference = 1;
        hr = ReconfigureChannel(d, c);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

// Takes the channel's limits, rise time and shutter flag from the device data file. A reference of
// 0 in the file means that the board's present voltage stays.
HRESULT CNiCardControl::SetEddFileName(LONG d, LONG chan, BSTR szEddFname)
{
    Guard guard(mutex_);
    HRESULT hr = CheckChannel("SetEddFileName", d, chan);
    if (FAILED(hr)) return hr;
    // Callers count channels from 1, the tables and keys from 0.
    const int32_t c = chan - 1;
    BoardSettings& board = boards_[d];
    EddData edd = ReadEddFile(kp::text::ToUtf8(szEddFname));

    bool setReference = false;
    if (edd.extRef != 0 && edd.extRef != board.externalVoltage) {
        board.externalVoltage = edd.extRef;
        setReference = true;
    }
    // The narrow bands stand in for equality with 2.5 and 5, allowing for rounding in the stored
    // doubles.
    if (InRange(board.externalVoltage, 2.4999999999, 2.50000000001) &&
        InRange(board.outputRange, 4.999999999999999, 5.000000000000001)) {
        board.defaultVoltsPerCode = 0.001220703125;
    }
    // Volts per code. A new reference of 10 V on a board with minCode -32768 gives 10 / 32768 =
    // 0.00030517578125; without a new reference the board's default applies.
    double step = setReference ? board.externalVoltage / -double(board.minCode) : board.defaultVoltsPerCode;

    ChannelSettings& ch = channels_[Key(d, c)];
    if (setReference) ch.useExternalReference = 1;
    if (edd.extRef != 0) ch.externalReference = edd.extRef;
    // Limits in volts become codes. With a step of 0.001220703125, 1 V is 819.2; adding 0.5 and
    // truncating gives 819. ReconfigureChannel clamps the result to the board's range.
    ch.lowCode = TruncToInt32(edd.lowerLimit / step + 0.5);
    ch.highCode = TruncToInt32(edd.higherLimit / step + 0.5);
    ch.voltsPerCode = step;
    ch.riseTime = edd.riseTime;
    ch.actAsShutter = edd.actAsShutter;
    return ReconfigureChannel(d, c);
}

// Rebuilds everything that depends on reference and limits: the clamped codes, the interpolation
// table and the static task. It then puts the last percentage out again. The settings are kept
// even when the task could not be set up.
HRESULT CNiCardControl::ReconfigureChannel(LONG d, int32_t c)
{
    const BoardSettings& board = boards_[d];
    ChannelSettings ch = channels_[Key(d, c)];
    // std::clamp requires minCode to be no greater than maxCode.
    ch.lowCode = std::clamp(ch.lowCode, board.minCode, board.maxCode);
    ch.highCode = std::clamp(ch.highCode, board.minCode, board.maxCode);
    double step = ch.useExternalReference ? board.externalVoltage / -double(board.minCode) : board.defaultVoltsPerCode;
    CalibrationTable& table = TableOf(d, c);
    if (table.interpolate) BuildInterpolationTable(table, step);

    HRESULT result = S_OK;
    TaskHandle& task = channelTasks_[d][size_t(c)];
    if (task) CheckDaqStatus(daq_->ClearTask(task));
    task = nullptr;
    int32 status = CheckDaqStatus(daq_->CreateTask("", &task));
    // After a failed creation the slot must be null, since WriteChannelOutput takes any other
    // value for a usable task.
    if (status) task = nullptr;
    if (status == 0 && !demoMode_) status = CreateOutputChannel(task, d, c, ch.useExternalReference != 0);
    if (status) result = ReportDriverError(MSG_VOLTAGE, "Configure");

    // Stored before the refresh, because ToCode reads the limits from channels_ and would
    // otherwise use the unclamped ones.
    channels_[Key(d, c)] = ch;
    HRESULT refreshed = RefreshChannelOutput(d, c);
    return FAILED(result) ? result : refreshed;
}

// Brings a channel in line with new settings: a channel of the running waveform gets a new pattern
// in the buffer, any other its last percentage through the static task.
HRESULT CNiCardControl::RefreshChannelOutput(LONG d, int32_t c)
{
    const int32_t key = Key(d, c);
    bool playing = false;
    for (int32_t k : waveformKeys_) playing = playing || k == key;
    if (outputRunning_ && playing) {
        // The running task keeps its pattern; the next start plays the new one.
        if (waveformBufferStale_ && BuildWaveformBuffer(d)) lineBufferStale_ = -1;
        waveformBufferStale_ = 0;
        return S_OK;
    }
    // A channel that was never written gets a new entry here and so goes to 0 percent.
    double percentage = lastOutputs_[key].percentage;
    return WriteChannelOutput(d, c, percentage, ToCode(d, c, percentage));
}

// Writes through the channel's static task and remembers the value only after success, so
// lastOutputs_ keeps the previous level when a write fails.
HRESULT CNiCardControl::WriteChannelOutput(LONG d, int32_t c, double percentage, double code)
{
    auto tasks = channelTasks_.find(d);
    TaskHandle task = tasks == channelTasks_.end() ? nullptr : tasks->second[size_t(c)];
    if (!task || WriteStaticCode(task, code) != 0) return ReportDriverError(MSG_VOLTAGE, "WriteVoltage");
    lastOutputs_[Key(d, c)] = {percentage, TruncToInt32(code)};
    return S_OK;
}

// Starts the task, writes one sample and stops it again, which leaves the task ready for the next
// single value.
int32 CNiCardControl::WriteStaticCode(TaskHandle task, double code)
{
    if (demoMode_) return 0;
    int16 sample = TruncToInt16(code);
    int32 status = CheckDaqStatus(daq_->StartTask(task));
    if (status) return status;
    // One sample for the channel, with a timeout of 10 seconds.
    status = CheckDaqStatus(daq_->WriteBinaryI16(task, 1, 1, 10.0, DAQmx_Val_GroupByChannel, &sample, nullptr));
    // The stop also runs after a failed write, so the task is not left started. The write's error
    // takes precedence over the stop's.
    int32 stopped = CheckDaqStatus(daq_->StopTask(task));
    return status ? status : stopped;
}

HRESULT CNiCardControl::SetRiseTime(LONG d, LONG chan, double newVal)
{
    Guard guard(mutex_);
    HRESULT hr = CheckChannel("SetRiseTime", d, chan);
    if (FAILED(hr)) return hr;
    if (!InRange(newVal, 0, 100)) return ReportDriverError(MSG_RANGE, "SetRiseTime");
    channels_[Key(d, chan - 1)].riseTime = newVal;
    return S_OK;
}

HRESULT CNiCardControl::GetRiseTime(LONG d, LONG chan, double* pVal)
{
    Guard guard(mutex_);
    if (!pVal) return E_POINTER;
    HRESULT hr = CheckChannel("GetRiseTime", d, chan);
    if (FAILED(hr)) return hr;
    *pVal = channels_[Key(d, chan - 1)].riseTime;
    return S_OK;
}

// Only stores the level, replacing an earlier one for the same channel; Start puts it out.
HRESULT CNiCardControl::AddChannel(LONG d, LONG chan, double value)
{
    Guard guard(mutex_);
    HRESULT hr = CheckChannel("AddChannel", d, chan);
    if (FAILED(hr)) return hr;
    if (!InRange(value, 0, 100)) return ReportDriverError(MSG_RANGE, "AddChannel");
    channelLevels_[Key(d, chan - 1)] = {d, chan - 1, value};
    MarkBuffersStale();
    return S_OK;
}

// What happens depends on the output state: a running line or waveform pattern only has its stored
// level changed, which takes effect at a later start, while an idle channel is written at once for
// normal power.
HRESULT CNiCardControl::WriteVoltage(LONG d, LONG chan, POWERTYPE powerType, double value)
{
    Guard guard(mutex_);
    HRESULT hr = CheckChannel("WriteVoltage", d, chan);
    if (FAILED(hr)) return hr;
    if (!InRange(value, 0, 100)) return ReportDriverError(MSG_RANGE, "WriteVoltage");
    const int32_t c = chan - 1;
    const int32_t key = Key(d, c);
    auto level = channelLevels_.find(key);
    auto wave = waveforms_.find(key);

    if (outputRunning_ && lineOutputRunning_) {
        // A line pattern has one level per channel and no separate background level, so this
        // request succeeds without effect.
        if (powerType == TYPE_BGPOWER) return S_OK;
        if (level == channelLevels_.end())
            return ReportDriverError(MSG_NO_CONTROL_DATA, "WriteVoltage", Insert::Of(chan));
        // Setting the same value again keeps the pattern valid and saves a rebuild at the next
        // start.
        if (level->second.value != value) {
            level->second.value = value;
            MarkBuffersStale();
        }
        return S_OK;
    }
    if (outputRunning_) {
        if (wave == waveforms_.end()) return ReportDriverError(MSG_NO_CONTROL_DATA, "WriteVoltage", Insert::Of(chan));
        // Each power type other than TYPE_NORMALPOWER addresses the off level.
        double& target = powerType == TYPE_NORMALPOWER ? wave->second.onValue : wave->second.offValue;
        if (target != value) {
            target = value;
            MarkBuffersStale();
        }
        return S_OK;
    }
    HRESULT result = S_OK;
    if (powerType == TYPE_NORMALPOWER) {
        // The stored levels below are updated even if this write fails, so the next pattern still
        // uses the requested value.
        result = WriteChannelOutput(d, c, value, ToCode(d, c, value));
        if (wave != waveforms_.end() && wave->second.onValue != value) {
            wave->second.onValue = value;
            MarkBuffersStale();
        }
        if (level != channelLevels_.end() && level->second.value != value) {
            level->second.value = value;
            MarkBuffersStale();
        }
    } else if (wave != waveforms_.end() && wave->second.offValue != value) {
        // On an idle channel the off level is only stored; nothing is written to the board for it.
        wave->second.offValue = value;
        MarkBuffersStale();
    }
    return result;
}

}  // namespace fotelyn
