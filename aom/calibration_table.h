// Calibration of one output channel: measured intensities against output voltages, read from
// a calibration file, and the conversion of an intensity percentage into a DAC code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fotelyn {

struct CalibrationPoint {
    double volts = 0;
    double intensity = 0;
    double fraction = 0;  // intensity / the file's largest intensity
};

struct InterpolationEntry {
    double volts = 0;
    double fraction = 0;
    int32_t code = 0;
};

inline constexpr int kInterpolationEntries = 1001;

struct CalibrationTable {
    std::vector<CalibrationPoint> points;
    std::array<InterpolationEntry, kInterpolationEntries> entries{};
    int32_t entryCount = 0;
    int32_t calibrated = 0;
    int32_t interpolate = 0;
};

// The code range and volts per code of a channel.
struct CodeRange {
    int32_t lowCode = 0;   // code of 0 %
    int32_t highCode = 0;  // code of 100 %
    double step = 0;       // volts per code
};

enum class CalibrationRead { Ok, NoFile, BadFormat };

// Reads the points of a calibration file: lines "<volts><one separator><intensity>", tabs
// counting as blanks, other lines ignored. BadFormat for no point, a falling intensity, a
// largest intensity of 0 or below, or a voltage whose code lies outside the channel's range.
// `points` is only filled on success.
CalibrationRead ReadCalibrationFile(const std::string& path, const CodeRange& range,
                                    std::vector<CalibrationPoint>& points);

// Rebuilds the interpolation entries from the points: one entry per change of code, with the
// fraction advanced in steps of 0.001.
void BuildInterpolationTable(CalibrationTable& table, double step);

// The DAC code (before truncation) that gives `percent` on a channel: linear over the code
// range without calibration, else the nearest calibration point or interpolation entry,
// clamped into the range.
double PercentToCode(const CalibrationTable& table, const CodeRange& range, double percent);

}  // namespace fotelyn
