/*
 * Turns a channel's measured volts and intensities into the DAC code for a requested percentage.
 * ReadCalibrationFile fills the points and scales each intensity to a fraction of the largest;
 * BuildInterpolationTable derives a finer list from them, and PercentToCode searches one of the
 * two lists for the nearest fraction. That search needs fractions that never fall, so the reader
 * rejects a falling intensity and the builder only moves forward. The entries hold finished codes
 * and must be rebuilt when the points or the volts per code change.
 */
#include "aom/calibration_table.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "aom/saturate.h"
#include "platform/text/c_numbers.h"

namespace fotelyn {

namespace {

// The added 0.5 makes the truncation round a positive voltage: 1 V at 0.0048828125 V per code is
// 204.8, then 205.3, hence 205.
int32_t CodeOf(double volts, double step) { return TruncToInt32(volts / step + 0.5); }

// The element of `items` nearest to `target` by `fraction`, walking from the first: the walk
// stops at the first element farther away than the nearest so far, so of equal candidates the
// later one wins. `items` must not be empty.
template <class Item>
const Item& Nearest(const Item* items, size_t count, double target)
{
    size_t best = 0;
    double smallest = std::fabs(items[0].fraction - target);
    for (size_t i = 1; i < count; ++i) {
        double d = std::fabs(items[i].fraction - target);
        if (d > smallest) break;
        smallest = d;
        best = i;
    }
    return items[best];
}

// A line's volts and intensity: a number, any one character, then a number (blanks before each
// number skipped), in the C locale. False when either number is missing.
bool ReadPoint(const std::string& line, CalibrationPoint& p)
{
    size_t used = 0;
    p.volts = kp::text::ReadCDouble(line, &used);
    // Something must follow the first number, else there is no separator to skip; in "1.5, 30"
    // used is 3 and the second read starts at index 4.
    if (used == 0 || used >= line.size()) return false;
    p.intensity = kp::text::ReadCDouble(std::string_view(line).substr(used + 1), &used);
    return used != 0;
}

}  // namespace

CalibrationRead ReadCalibrationFile(const std::string& path, const CodeRange& range,
                                    std::vector<CalibrationPoint>& points)
{
    if (path.empty() || path.back() == '\\' || path.back() == '/') return CalibrationRead::NoFile;
    // Only a file: a pipe or a device would never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return CalibrationRead::NoFile;
    std::ifstream file(path, std::ios::binary);
    if (!file) return CalibrationRead::NoFile;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return CalibrationRead::NoFile;
    std::replace(text.begin(), text.end(), '\t', ' ');

    std::vector<CalibrationPoint> read;
    double largest = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        CalibrationPoint p;
        if (!ReadPoint(line, p)) continue;
        // NaN has to be caught here, since the falling-intensity comparison below is false for it.
        if (!std::isfinite(p.volts) || !std::isfinite(p.intensity)) return CalibrationRead::BadFormat;
        if (!read.empty() && p.intensity < largest) return CalibrationRead::BadFormat;
        largest = p.intensity;
        read.push_back(p);
    }
    if (read.empty() || largest <= 0) return CalibrationRead::BadFormat;

    int32_t lo = std::min(range.lowCode, range.highCode);
    int32_t hi = std::max(range.lowCode, range.highCode);
    bool outside = false;
    for (CalibrationPoint& p : read) {
        p.fraction = p.intensity / largest;
        int32_t code = CodeOf(p.volts, range.step);
        // A range of -2048 to 2047 at 0.0048828125 V per code refuses 10 V, which is code 2048.
        if (code < lo || code > hi) outside = true;
    }
    if (outside) return CalibrationRead::BadFormat;
    points = std::move(read);
    return CalibrationRead::Ok;
}

void BuildInterpolationTable(CalibrationTable& table, double step)
{
    table.entryCount = 0;
    const std::vector<CalibrationPoint>& p = table.points;
    if (p.empty()) return;
    auto append = [&](int32_t code, double f) {
        if (table.entryCount < kInterpolationEntries) {
            table.entries[size_t(table.entryCount++)] = {code * step, f, code};
        }
    };

    // Start at the first step of 0.001 that reaches the lowest measured fraction; f is then
    // carried from segment to segment and never reset.
    double f = 0;
    while (p[0].fraction > f && f < 1) f += 0.001;
    int32_t last = -1;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        double width = p[i + 1].fraction - p[i].fraction;
        if (width == 0) continue;  // two points at one fraction: nothing lies between them
        while (p[i + 1].fraction >= f && f < 1) {
            double v = p[i].volts + (p[i + 1].volts - p[i].volts) * (f - p[i].fraction) / width;
            int32_t code = CodeOf(v, step);
            // Steps too small to change the code are merged, and the entry keeps the fraction at
            // which its code first appeared.
            if (code != last) append(code, f);
            last = code;
            f += 0.001;
        }
    }
    // The last point stands for full intensity: its code gets an entry of its own, or the entry
    // already holding it is moved to 1.0. A lone point yields no entries, and PercentToCode then
    // uses the points.
    if (table.entryCount > 0 && table.entryCount < kInterpolationEntries) {
        int32_t code = CodeOf(p.back().volts, step);
        if (code == last) table.entries[size_t(table.entryCount - 1)].fraction = 1.0;
        else append(code, f);
    }
}

double PercentToCode(const CalibrationTable& table, const CodeRange& range, double percent)
{
    double lo = std::min(range.lowCode, range.highCode);
    double hi = std::max(range.lowCode, range.highCode);
    if (!table.calibrated || table.points.empty()) return TruncToInt16(lo + (hi - lo) * percent / 100.0);

    double target = std::clamp(percent, 0.0, 100.0) / 100.0;
    // NaN passes through the clamp because its comparisons are false; it counts as 0 %.
    if (std::isnan(target)) target = 0;
    double code;
    if (table.interpolate && table.entryCount > 0) {
        code = Nearest(table.entries.data(), size_t(table.entryCount), target).code;
    } else {
        code = Nearest(table.points.data(), table.points.size(), target).volts / range.step + 0.5;
    }
    return std::clamp(code, lo, hi);
}

}  // namespace fotelyn
