// SetCalFileName: a channel's calibration file, read into its table and applied at once.
#include "aom/messages.h"
#include "aom/ni_card_control.h"
#include "platform/base/text.h"

namespace fotelyn {

// The file is parsed into a local vector against the channel's present code range, so a missing or
// malformed file leaves the old calibration in force.
HRESULT CNiCardControl::SetCalFileName(LONG d, LONG chan, LONG /*value*/, BOOL interpolate,
                                       BSTR szCaluibrationFname)
{
    Guard guard(mutex_);
    HRESULT hr = CheckChannel("SetCalFileName", d, chan);
    if (FAILED(hr)) return hr;
    // CheckChannel has accepted chan as 1 to channelCount; ranges and tables count from 0, so
    // channel 1 is index 0.
    const int32_t c = chan - 1;
    std::string path = kp::text::ToUtf8(szCaluibrationFname);
    std::vector<CalibrationPoint> points;
    switch (ReadCalibrationFile(path, RangeOf(d, c), points)) {
    case CalibrationRead::NoFile:
        return ReportDriverError(MSG_NO_FILE, "SetCalFileName", Insert::Of(path));
    case CalibrationRead::BadFormat:
        return ReportDriverError(MSG_FILE_FORMAT, "SetCalFileName", Insert::Of(path));
    case CalibrationRead::Ok:
        break;
    }
    CalibrationTable& table = TableOf(d, c);
    table.points = std::move(points);
    table.calibrated = 1;
    table.interpolate = interpolate ? 1 : 0;
    // With no entries PercentToCode takes the nearest measured point instead of an interpolated
    // one.
    if (!table.interpolate) table.entryCount = 0;
    return ReconfigureChannel(d, c);
}

}  // namespace fotelyn
