// Waveform and line patterns played by the one output task, in step with the frame, line and
// pixel signals of a scanning system, and the signal routing of that task.
#include <algorithm>
#include <cstdio>

#include "aom/channel_names.h"
#include "aom/messages.h"
#include "aom/ni_card_control.h"
#include "aom/saturate.h"
#include "aom/waveform_pattern.h"
#include "platform/com/automation/safearray.h"
#include "platform/com/automation/variant.h"

namespace fotelyn {

namespace {

using namespace kp::daq;

// Ends included; NaN compares false and is therefore outside every range.
bool InClosedRange(double v, double lo, double hi)
{
    return v >= lo && v <= hi;
}

// Translates both trigger edges and pause levels, since a route keeps either in the same field.
// Any other specification gives 0.
int32 EdgeOf(SOURCESPECCODE sourceSpec)
{
    switch (sourceSpec) {
    case ND_LOW_TO_HIGH: return DAQmx_Val_Rising;
    case ND_HIGH_TO_LOW: return DAQmx_Val_Falling;
    case ND_PAUSE_ON_LOW: return DAQmx_Val_Low;
    case ND_PAUSE_ON_HIGH: return DAQmx_Val_High;
    default: return 0;
    }
}

// The device's terminal of a PFI source; "" for sources without one.
std::string TerminalOf(SOURCECODE source, const std::string& device)
{
    // For device "Dev1" and ND_PFI_0 the result is "/Dev1/PFI0".
    const char* pin = source == ND_PFI_0 ? "PFI0" : source == ND_PFI_1 ? "PFI1" : source == ND_PFI_7 ? "PFI7" : nullptr;
    return pin ? "/" + device + "/" + pin : std::string();
}

// Tells whether all channels together fit the shared buffer. The product is taken in 64 bits:
// 65536 by 65536 is 4294967296 and would not fit an int32. Check this before computing a sample
// count in 32 bits.
bool Fits(int64_t sizeX, int64_t sizeY, size_t channels)
{
    return sizeX >= 1 && sizeY >= 1 && sizeX * sizeY * int64_t(channels) <= kSampleBufferSize;
}

}  // namespace

// Nothing is rebuilt here. Several changes in a row therefore cost one build, at the next start of
// the pattern.
void CNiCardControl::MarkBuffersStale()
{
    waveformBufferStale_ = -1;
    lineBufferStale_ = -1;
}

// With the keys 13, 10 and 21, device 1 yields channels 0 and 3. The ascending order matches the
// order in which BuildWaveformBuffer lays out the samples.
std::vector<int32_t> CNiCardControl::WaveformChannelsOf(LONG d) const
{
    std::vector<int32_t> channels;
    for (int32_t key : waveformKeys_) {
        if (key / 10 == d) channels.push_back(key % 10);
    }
    std::sort(channels.begin(), channels.end());
    return channels;
}

// The map has no defined order, so the channels are sorted. Start passes the same list to the
// buffer build and to the task, which keeps each sample column with its channel.
std::vector<int32_t> CNiCardControl::LevelChannelsOf(LONG d) const
{
    std::vector<int32_t> channels;
    for (const auto& [key, level] : channelLevels_) {
        if (level.device == d) channels.push_back(level.channel);
    }
    std::sort(channels.begin(), channels.end());
    return channels;
}

// Converts the percentages of the device's waveforms to codes and fills the shared buffer. It
// returns false and leaves the buffer alone when there is no waveform or the pattern is too large.
// The caller marks the line pattern stale.
bool CNiCardControl::BuildWaveformBuffer(LONG d)
{
    // Within one device, key order is channel order. The samples must be interleaved in the order
    // in which StartOutputTask adds the channels.
    std::sort(waveformKeys_.begin(), waveformKeys_.end());
    std::vector<const WaveformEntry*> entries;
    for (int32_t key : waveformKeys_) {
        if (key / 10 == d) entries.push_back(&waveforms_.at(key));
    }
    if (entries.empty() || !Fits(entries[0]->sizeX, entries[0]->sizeY, entries.size())) return false;
    const int32_t sizeX = entries[0]->sizeX;
    const int32_t sizeY = entries[0]->sizeY;
    const BoardSettings& board = boards_.at(d);
    std::vector<WaveformChannel> pattern;
    for (const WaveformEntry* e : entries) {
        const ChannelSettings& ch = channels_.at(Key(d, e->channel));
        WaveformChannel w;
        w.off = TruncToInt16(ToCode(d, e->channel, e->offValue));
        w.on = TruncToInt16(ToCode(d, e->channel, e->onValue));
        // The code for 0 percent, kept apart from the off level, which can be above 0.
        w.blank = TruncToInt16(ToCode(d, e->channel, 0));
        // A bitCount of 262144 over 512 rows gives a stride of 512. AddWFM ensures that sizeY is
        // at least 1, so the division is defined.
        w.rowStride = e->bitCount / e->sizeY;
        // Half the rise time in pixels, rounded. A rise time of 1.0 with a pixel time of 0.1 gives
        // 5 + 0.5, truncated to 5. AddWFM admits only pixel times above 0, so this does not divide
        // by zero.
        int32_t delay = TruncToInt32(std::max(board.minRiseTime, ch.riseTime) / (2 * pixelTime_) + 0.5);
        // The delay is taken off the board's shift: 3 - 5 gives -2. Subtracting as doubles avoids
        // an int32 overflow when the delay is saturated.
        w.shift = TruncToInt32(double(board.horizontalShift) - double(delay));
        // Points into waveforms_ without copying, which holds because the entries do not change
        // while the pattern is built.
        w.bitmap = &e->bitmap;
        pattern.push_back(w);
    }
    BuildWaveformPattern(sampleBuffer_.get(), sizeX, sizeY, board.verticalShift, waveformBidirectional_ != 0, pattern);
    waveformSamples_ = sizeX * sizeY;
    // Together with the two shifts below, this lets StartWFM notice that the pattern belongs to
    // another device or to older shifts.
    waveformBufferDevice_ = d;
    waveformBuiltHorizontalShift_ = board.horizontalShift;
    waveformBuiltVerticalShift_ = board.verticalShift;
    return true;
}

// Each channel contributes two codes, its level and 0 percent. A false result means that nothing
// was written to the buffer; the caller marks the waveform pattern stale after a build.
bool CNiCardControl::BuildLineBuffer(LONG d, const std::vector<int32_t>& channels, int32_t sizeX, int32_t sizeY)
{
    if (channels.empty() || !Fits(sizeX, sizeY, channels.size())) return false;
    std::vector<LineChannel> pattern;
    for (int32_t c : channels) {
        pattern.push_back(
            {TruncToInt16(ToCode(d, c, channelLevels_.at(Key(d, c)).value)), TruncToInt16(ToCode(d, c, 0))});
    }
    BuildLinePattern(sampleBuffer_.get(), sizeX, sizeY, pattern);
    lineSamples_ = sizeX * sizeY;
    lineBufferDevice_ = d;
    return true;
}

// Derives the routes of start trigger, sample clock and gate from the board's settings, replacing
// earlier routes of these three signals. It must run before each StartOutputTask, since clearing
// the output task empties the map.
void CNiCardControl::ApplySyncSignals(LONG d)
{
    const BoardSettings& board = boards_.at(d);
    signalRoutes_[ND_OUT_START_TRIGGER] = {ND_OUT_START_TRIGGER, ND_PFI_0, ND_LOW_TO_HIGH};
    signalRoutes_[ND_OUT_UPDATE] = {ND_OUT_UPDATE, ND_PFI_7, board.pixelSync < 0 ? ND_HIGH_TO_LOW : ND_LOW_TO_HIGH};
    // With a positive lineSync the output holds while PFI1 is low and advances while it is high;
    // otherwise the reverse.
    signalRoutes_[ND_OUT_EXTERNAL_GATE] = {ND_OUT_EXTERNAL_GATE, ND_PFI_1,
                                           board.lineSync > 0 ? ND_PAUSE_ON_LOW : ND_PAUSE_ON_HIGH};
}

// Creates the output task if needed, adds the channels, sets up triggers and clock, loads the
// samples and starts. The pattern must already be in sampleBuffer_. A failing step returns at once
// and leaves outputTask_ set, so that StopWFM can clear it.
HRESULT CNiCardControl::StartOutputTask(LONG d, const std::vector<int32_t>& channels, PatternKind kind)
{
    auto fail = [&](const char* method) {
        // The text is read when the lambda is called, so it belongs to the step that has just
        // failed.
        return ReportDriverError(MSG_DRIVER_ERROR, method, Insert::Of(lastDaqErrorText_));
    };
    if (!outputTask_) {
        TaskHandle task = nullptr;
        if (CheckDaqStatus(daq_->CreateTask("", &task))) return fail("StartWFM or Start(DAQmxCreateTask)");
        // Stored only after creation has succeeded, so outputTask_ never holds an unusable handle.
        outputTask_ = task;
    }
    const std::string& device = DeviceName(d);
    if (!demoMode_) {
        for (int32_t c : channels) {
            // The channel's static task serves as the template: limits and reference are read from
            // it and applied to the output task, so a code means the same voltage in both.
            TaskHandle source = channelTasks_[d][size_t(c)];
            const std::string physical = PhysicalChannel(device, c);
            const std::string name = ChannelName(c);
            double max = 0, min = 0, refValue = 0;
            int32 refSource = 0;
            int32 status = CheckDaqStatus(daq_->GetChanAttribute(source, physical.c_str(), DAQmx_AO_Max, &max));
            if (!status) status = CheckDaqStatus(daq_->GetChanAttribute(source, physical.c_str(), DAQmx_AO_Min, &min));
            if (!status)
                status =
                    CheckDaqStatus(daq_->GetChanAttribute(source, physical.c_str(), DAQmx_AO_DAC_Ref_Src, &refSource));
            if (!status)
                status =
                    CheckDaqStatus(daq_->GetChanAttribute(source, physical.c_str(), DAQmx_AO_DAC_Ref_Val, &refValue));
            if (!status) {
                status = CheckDaqStatus(daq_->CreateAOVoltageChan(outputTask_, physical.c_str(), name.c_str(), min, max,
                                                                  DAQmx_Val_Volts, ""));
            }
            // Source and value of the reference follow the channel's creation, because they are
            // set by the name it was given there.
            if (!status)
                status =
                    CheckDaqStatus(daq_->SetChanAttribute(outputTask_, name.c_str(), DAQmx_AO_DAC_Ref_Src, refSource));
            if (!status)
                status =
                    CheckDaqStatus(daq_->SetChanAttribute(outputTask_, name.c_str(), DAQmx_AO_DAC_Ref_Val, refValue));
            if (status) return fail("StartWFM or Start(_DAQStartWFMMinMax)");
        }
        double maxRate = 0;
        if (CheckDaqStatus(daq_->GetSampClkMaxRate(outputTask_, &maxRate))) {
            return fail("StartWFM or Start(DAQmxGetSampClkMaxRate)");
        }
    }
    // The count is per channel, as the clock set-up and the write below both expect.
    const int32_t samples = kind == PatternKind::Waveform ? waveformSamples_ : lineSamples_;
    if (!demoMode_) {
        for (SIGNALCODE signal : {ND_OUT_START_TRIGGER, ND_OUT_UPDATE, ND_OUT_EXTERNAL_GATE}) {
            auto it = signalRoutes_.find(signal);
            // A signal whose route is absent leaves that part of the task at the driver's default.
            if (it == signalRoutes_.end()) continue;
            int32 edge = EdgeOf(it->second.sourceSpec);
            std::string terminal = TerminalOf(it->second.source, device);
            if (signal == ND_OUT_START_TRIGGER) {
                // Without a terminal no start trigger is set, and the task then begins as soon as
                // it is started.
                if (!terminal.empty() &&
                    CheckDaqStatus(daq_->CfgDigEdgeStartTrig(outputTask_, terminal.c_str(), edge))) {
                    return fail("StartWFM or Start(DAQmxCfgDigEdgeStartTrig)");
                }
            } else if (signal == ND_OUT_UPDATE) {
                // Finite output: after this many clock edges per channel the task is done. The
                // rate only announces the expected maximum of an external clock. The max keeps a
                // negative count from turning into a huge unsigned one.
                if (CheckDaqStatus(daq_->CfgSampClkTiming(outputTask_, terminal.c_str(), sampleRate_, edge,
                                                          DAQmx_Val_FiniteSamps, uInt64(std::max(samples, 0))))) {
                    return fail("StartWFM or Start(DAQmxCfgSampClkTiming)");
                }
            } else if (!terminal.empty()) {
                // The pause trigger is set to react to a level; the source terminal and the level
                // that follow belong to this type.
                if (CheckDaqStatus(daq_->SetTrigAttribute(outputTask_, DAQmx_PauseTrig_Type, DAQmx_Val_DigLvl))) {
                    return fail("StartWFM or Start(DAQmxSetTrigAttribute(DAQmx_PauseTrig_Type))");
                }
                if (CheckDaqStatus(daq_->SetTrigAttribute(outputTask_, DAQmx_DigLvl_PauseTrig_Src, terminal.c_str()))) {
                    return fail("StartWFM or Start(DAQmxSetTrigAttribute(DAQmx_DigLvl_PauseTrig_Src))");
                }
                // For the gate, edge holds a level, DAQmx_Val_Low or DAQmx_Val_High, at which
                // output pauses.
                if (CheckDaqStatus(daq_->SetTrigAttribute(outputTask_, DAQmx_DigLvl_PauseTrig_When, edge))) {
                    return fail("StartWFM or Start(DAQmxSetTrigAttribute(DAQmx_DigLvl_PauseTrig_When))");
                }
            }
        }
        int32 written = 0;
        // Auto-start is off, so this only loads the samples and the explicit start follows. Scan
        // grouping means interleaved data: with channels 0 and 3 the buffer runs 0, 3, 0, 3, one
        // pair per sample.
        if (CheckDaqStatus(daq_->WriteBinaryI16(outputTask_, samples, 0, 10.0, DAQmx_Val_GroupByScanNumber,
                                                sampleBuffer_.get(), &written))) {
            return fail("StartWFM or Start(DAQmxWriteBinaryI16)");
        }
        // With a start trigger configured, the task is only armed here and begins at the rising
        // frame edge on PFI0.
        if (CheckDaqStatus(daq_->StartTask(outputTask_))) return fail("StartWFM or Start(DAQmxStartTask)");
    }
    return S_OK;
}

// Needs a non-null outputTask_. If clearing fails, the handle and the routes stay, so the call can
// be repeated.
HRESULT CNiCardControl::ClearOutputTask(const char* method)
{
    // In demo mode the task was never started. The stop's status is not passed on; the clear below
    // decides the result.
    if (!demoMode_) CheckDaqStatus(daq_->StopTask(outputTask_));
    if (CheckDaqStatus(daq_->ClearTask(outputTask_))) {
        return ReportDriverError(MSG_DRIVER_ERROR, method, Insert::Of(lastDaqErrorText_));
    }
    outputTask_ = nullptr;
    signalRoutes_.clear();
    return S_OK;
}

// Checks all arguments before storing, so a refused call leaves the waveforms as they were. The
// bitmap is copied, and the pattern is built later, by StartWFM.
HRESULT CNiCardControl::AddWFM(LONG d, LONG chan, VARIANT bitmapDataVector, LONG bitCount, LONG sizeX, LONG sizeY,
                               double pixelTime, double offValue, double onValue)
{
    Guard guard(mutex_);
    // The set of waveforms stays fixed while output runs; WriteVoltage can still change their
    // levels.
    if (outputRunning_) return ReportDriverError(MSG_WFM_SET, "AddWFM", Insert::Of(chan));
    HRESULT hr = CheckChannel("AddWFM", d, chan);
    if (FAILED(hr)) return hr;
    if (!InClosedRange(offValue, 0, 100) || !InClosedRange(onValue, 0, 100)) return ReportDriverError(MSG_RANGE, "AddWFM");
    // Sizes, time and bit count decide what the pattern build reads from the bitmap.
    const int64_t pixels = int64_t(sizeX) * int64_t(sizeY);
    // Written as !(pixelTime > 0) so that NaN is refused too.
    if (sizeX < 1 || sizeY < 1 || !(pixelTime > 0) || bitCount < 0 || bitCount > pixels) {
        return ReportDriverError(MSG_RANGE, "AddWFM");
    }
    const int32_t key = Key(d, chan - 1);
    // A second waveform for the same channel is refused; RemoveWFM has to come first.
    if (waveforms_.count(key)) return ReportDriverError(MSG_NO_CHANNEL, "AddWFM", Insert::Of(chan));
    // Only a plain array of 16-bit integers passes; other element types and by-reference variants
    // are refused.
    if (bitmapDataVector.vt != (VT_ARRAY | VT_I2) || !bitmapDataVector.parray) {
        return ReportDriverError(MSG_VARIANT_TYPE, "AddWFM");
    }
    SAFEARRAY* array = bitmapDataVector.parray;
    LONG lower = 0, upper = -1;
    // Bounds 0 to 262143 hold 262144 elements, enough for 512 by 512. Extra elements are allowed
    // and ignored. The subtraction is in 64 bits because the bounds may span the whole LONG range.
    if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)) || int64_t(upper) - int64_t(lower) + 1 < pixels) {
        return ReportDriverError(MSG_VARIANT_TYPE, "AddWFM");
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return ReportDriverError(MSG_VARIANT_TYPE, "AddWFM");
    const auto* elements = static_cast<const int16_t*>(data);
    // The copy must be complete before the array is released below, as the data pointer is valid
    // only between the two calls.
    WaveformEntry entry{d,        chan - 1, pixelTime,
                        offValue, onValue,  bitCount,
                        sizeX,    sizeY,    std::vector<int16_t>(elements, elements + pixels)};
    SafeArrayUnaccessData(array);
    waveforms_[key] = std::move(entry);
    waveformKeys_.push_back(key);
    pixelTime_ = pixelTime;
    MarkBuffersStale();
    return S_OK;
}

// Removing a waveform that is not there succeeds. Otherwise the entry and its key go together, to
// keep waveformKeys_ and waveforms_ in step.
HRESULT CNiCardControl::RemoveWFM(LONG d, LONG chan)
{
    Guard guard(mutex_);
    if (outputRunning_) return ReportDriverError(MSG_WFM_SET, "RemoveWFM", Insert::Of(chan));
    HRESULT hr = CheckChannel("RemoveWFM", d, chan);
    if (FAILED(hr)) return hr;
    const int32_t key = Key(d, chan - 1);
    if (!waveforms_.erase(key)) return S_OK;
    auto it = std::find(waveformKeys_.begin(), waveformKeys_.end(), key);
    if (it != waveformKeys_.end()) waveformKeys_.erase(it);
    MarkBuffersStale();
    return S_OK;
}

// Rebuilds the pattern only if it is stale, routes the sync signals and starts the task.
HRESULT CNiCardControl::StartWFM(LONG d, BOOL bBiDirScan)
{
    Guard guard(mutex_);
    HRESULT hr = CheckDevice("StartWFM", d);
    if (FAILED(hr)) return hr;
    std::vector<int32_t> channels = WaveformChannelsOf(d);
    if (channels.empty()) return ReportDriverError(MSG_WFM_CREATE, "StartWFM", Insert::Of(-1));
    // The lowest channel's entry, the same one from which BuildWaveformBuffer takes the size, so
    // this check and the one there agree.
    const WaveformEntry& first = waveforms_.at(Key(d, channels[0]));
    if (!Fits(first.sizeX, first.sizeY, channels.size())) {
        return ReportDriverError(MSG_WFM_CREATE, "StartWFM", Insert::Of(-1));
    }
    const auto bidirectional = VARIANT_BOOL(bBiDirScan);
    const BoardSettings& board = boards_.at(d);
    // Scan direction, device and shifts are built into the samples, but changing them does not
    // always mark the buffer stale; comparing them here catches that.
    if (bidirectional != waveformBidirectional_ || waveformBufferDevice_ != d ||
        board.horizontalShift != waveformBuiltHorizontalShift_ || board.verticalShift != waveformBuiltVerticalShift_) {
        waveformBufferStale_ = -1;
    }
    outputRunning_ = true;
    // Set before the build, which reads it from the member.
    waveformBidirectional_ = bidirectional;
    if (waveformBufferStale_) {
        BuildWaveformBuffer(d);
        // The line pattern that may have been in the shared buffer is gone now.
        lineBufferStale_ = -1;
    }
    waveformBufferStale_ = 0;
    ApplySyncSignals(d);
    return StartOutputTask(d, channels, PatternKind::Waveform);
}

// There is only one output task, so d is checked but does not choose what is stopped. Without a
// task the call just resets the running flag and succeeds.
HRESULT CNiCardControl::StopWFM(LONG d)
{
    Guard guard(mutex_);
    HRESULT hr = CheckDevice("StopWFM", d);
    if (FAILED(hr)) return hr;
    if (outputTask_) {
        hr = ClearOutputTask("StopWFM or Stop(DAQmxClearTask)");
        // The output still counts as running when the task could not be cleared.
        if (FAILED(hr)) return hr;
    }
    outputRunning_ = false;
    return S_OK;
}

// Has two modes. Without blanking, the levels are written once through the static tasks and the
// sizes are not used. With blanking, a line pattern of sizeX by sizeY is played by the output
// task.
HRESULT CNiCardControl::Start(LONG d, BOOL bBiDirScan, BOOL bBlankRetrace, LONG sizeX, LONG sizeY)
{
    Guard guard(mutex_);
    HRESULT hr = CheckDevice("Start", d);
    if (FAILED(hr)) return hr;
    std::vector<int32_t> channels = LevelChannelsOf(d);
    if (channels.empty()) return ReportDriverError(MSG_WFM_CREATE, "Start", Insert::Of(-1));
    if (VARIANT_BOOL(bBlankRetrace) == 0) {
        HRESULT result = S_OK;
        for (int32_t c : channels) {
            double level = channelLevels_.at(Key(d, c)).value;
            // No running flag is set on this path, so WriteVoltage keeps writing to the channels
            // immediately.
            hr = WriteChannelOutput(d, c, level, ToCode(d, c, level));
            // The remaining channels are still written after a failure; the caller gets the first
            // error.
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        return result;
    }
    if (!Fits(sizeX, sizeY, channels.size())) return ReportDriverError(MSG_WFM_CREATE, "Start", Insert::Of(-1));
    outputRunning_ = lineOutputRunning_ = true;
    // Size and device determine the line pattern's layout; changed levels have already marked it
    // stale.
    if (sizeX != lineSizeX_ || sizeY != lineSizeY_ || lineBufferDevice_ != d) {
        lineBufferStale_ = -1;
        lineSizeX_ = sizeX;
        lineSizeY_ = sizeY;
    }
    lineBidirectional_ = VARIANT_BOOL(bBiDirScan);
    if (lineBufferStale_) {
        BuildLineBuffer(d, channels, sizeX, sizeY);
        // The build has overwritten any waveform pattern in the shared buffer, so StartWFM must
        // build its own again.
        waveformBufferStale_ = -1;
    }
    lineBufferStale_ = 0;
    ApplySyncSignals(d);
    return StartOutputTask(d, channels, PatternKind::Line);
}

// Ends a running pattern through StopWFM. It writes nothing to the static tasks, so after a Start
// without blanking the levels are not reset.
HRESULT CNiCardControl::Stop(LONG d)
{
    Guard guard(mutex_);
    HRESULT hr = CheckDevice("Stop", d);
    if (FAILED(hr)) return hr;
    if (outputRunning_) StopWFM(d);
    // Cleared so that WriteVoltage no longer treats the channel as part of a line pattern.
    lineOutputRunning_ = false;
    return S_OK;
}

// Replaces an existing route of the same signal. The route is only stored; StartOutputTask reads
// it when it sets up the task.
HRESULT CNiCardControl::AddSignal(LONG d, SIGNALCODE signal, SOURCECODE sources, SOURCESPECCODE sourceSpec)
{
    Guard guard(mutex_);
    HRESULT hr = CheckDevice("AddSignal", d);
    if (FAILED(hr)) return hr;
    signalRoutes_[signal] = {signal, sources, sourceSpec};
    return S_OK;
}

// Removing a signal without a route succeeds, and a task that is already running is not affected.
HRESULT CNiCardControl::RemoveSignal(LONG d, SIGNALCODE signal)
{
    Guard guard(mutex_);
    HRESULT hr = CheckDevice("RemoveSignal", d);
    if (FAILED(hr)) return hr;
    signalRoutes_.erase(signal);
    return S_OK;
}

}  // namespace fotelyn
