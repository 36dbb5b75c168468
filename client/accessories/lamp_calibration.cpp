/*
 * Turns lamp readings into brightness steps with a table that holds the highest voltage of each
 * step, and keeps that table in the user's registry. The constructor fills in defaults, Load
 * replaces them with stored values and writes back what it had to repair, StepOfCount looks a
 * reading up, and Correct moves a threshold when a reading disagrees with the known step. One lock
 * serves all instances and also guards the settle time they share; registry access is kept outside
 * it.
 */
#include "client/accessories/lamp_calibration.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"
#include "platform/text/c_locale.h"
#include "platform/text/c_numbers.h"

namespace kavroqx {

namespace {

constexpr const char* kLampKey = "Software\\Kavro\\DoZud\\LampData";
constexpr DWORD kValueBytes = 256;

std::mutex& CalibrationLock()
{
    static std::mutex* const lock = new std::mutex;  // immortal: lamps may outlive static destructors
    return *lock;
}

DWORD g_settleTime = LampCalibration::kDefaultSettleTime;  // guarded by CalibrationLock

HKEY OpenLampKey()
{
    // Creates the key when it is missing. A null result means no access, and otherwise the caller
    // must close the key.
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kLampKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// A value's text up to its first zero byte; none when missing or longer than 256 bytes.
std::optional<std::string> ReadText(HKEY key, const char* name)
{
    // One byte longer than the longest value, so that a value filling all 256 bytes still ends in
    // a zero.
    char buffer[kValueBytes + 1] = {};
    DWORD size = kValueBytes;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return std::nullopt;
    buffer[kValueBytes] = '\0';
    return std::string(buffer);
}

// A threshold text: a finite decimal fraction, else none.
std::optional<double> ParseThreshold(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    size_t used = 0;
    bool outOfRange = false;
    const double value = kp::text::ReadCDouble(text, &used, &outOfRange);
    // Infinity and NaN are refused too, because they would upset the comparisons between
    // thresholds.
    if (used == 0 || outOfRange || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string ValueName(int step) { return "VAL" + std::to_string(step); }

}  // namespace

LampCalibration::LampCalibration()
{
    for (int i = 0; i < kSteps; ++i) table_[size_t(i)] = DefaultThreshold(i);
}

double LampCalibration::DefaultThreshold(int step)
{
    if (step <= 0) return 0.0;
    if (step >= kTopStep) return 11.7;
    // Thresholds lie halfway between half-volt steps: step 1 ends at 0.25 V, step 2 at 0.75 V.
    return step * 0.5 - 0.25;
}

void LampCalibration::Load()
{
    // Built in a local copy, so other threads see either the old table or the complete new one.
    std::array<double, kSteps> table{};
    std::vector<int> rewrite;
    std::optional<DWORD> settle;
    HKEY key = OpenLampKey();
    for (int i = 0; i < kSteps; ++i) {
        std::optional<double> value;
        if (key) {
            if (std::optional<std::string> text = ReadText(key, ValueName(i).c_str())) value = ParseThreshold(*text);
        }
        table[size_t(i)] = value.value_or(DefaultThreshold(i));
        if (!value) rewrite.push_back(i);
    }
    bool ascending = true;
    // Must rise strictly, since StepOfCount takes the first threshold that is high enough: with
    // 0.75 stored for two neighbouring steps the second could never be found.
    for (int i = 1; i < kSteps; ++i) ascending = ascending && table[size_t(i - 1)] < table[size_t(i)];
    if (!ascending) {
        // Keeps entry 0 if it was due for rewriting and drops the others, which the loop below
        // adds again, so no step is listed twice.
        rewrite.erase(std::remove_if(rewrite.begin(), rewrite.end(), [](int i) { return i != 0; }), rewrite.end());
        for (int i = 1; i < kSteps; ++i) {
            table[size_t(i)] = DefaultThreshold(i);
            rewrite.push_back(i);
        }
    }
    if (key) {
        // A missing or empty value leaves the shared settle time alone, while one that cannot be
        // parsed sets the default.
        if (std::optional<std::string> text = ReadText(key, "Wait"); text && !text->empty())
            settle = ParseSettleTime(*text).value_or(kDefaultSettleTime);
        RegCloseKey(key);
    }
    {
        std::lock_guard guard(CalibrationLock());
        table_ = table;
        if (settle) g_settleTime = *settle;
    }
    for (int i : rewrite) SaveValue(i, table[size_t(i)]);
}

int LampCalibration::StepOfCount(LONG count) const
{
    // The full count of 1023 stands for 12 V. With thresholds of 0.75 for step 2 and 1.25 for step
    // 3, count 100 is about 1.17 V and gives step 3.
    const double volts = double(count) * 12.0 / 1023.0;
    std::lock_guard guard(CalibrationLock());
    for (int i = 0; i < kSteps; ++i) {
        if (table_[size_t(i)] >= volts) return i;
    }
    // A voltage above the last threshold still belongs to the top step.
    return kTopStep;
}

void LampCalibration::Correct(int step, LONG count)
{
    if (step < 0 || step > kTopStep) return;
    const double c = double(count) * 12.0 / 1023.0;
    // The threshold that was moved, or -1 for none. At most one moves per call, and a reading
    // between the two neighbouring thresholds changes nothing.
    int index = -1;
    double stored = 0.0;
    {
        std::lock_guard guard(CalibrationLock());
        if (step > 0 && table_[size_t(step - 1)] > c) {
            index = step - 1;
            table_[size_t(index)] = c;
            stored = c;
        } else if (c > table_[size_t(step)]) {
            index = step;
            table_[size_t(index)] = c + 0.001;
            stored = c + 0.01;
        }
    }
    // Done after the lock is released, so a slow registry does not hold up lookups.
    if (index >= 0) SaveValue(index, stored);
}

double LampCalibration::Threshold(int step) const
{
    std::lock_guard guard(CalibrationLock());
    // A step outside the table makes at() throw; a negative one turns into a huge index and throws
    // as well.
    return table_.at(size_t(step));
}

DWORD LampCalibration::SettleTime()
{
    std::lock_guard guard(CalibrationLock());
    return g_settleTime;
}

std::optional<DWORD> LampCalibration::ParseSettleTime(const std::string& text)
{
    // Five digits reach 99999 at most, so the sum below cannot overflow before the limit is
    // tested.
    if (text.empty() || text.size() > 5) return std::nullopt;
    DWORD value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + DWORD(c - '0');
    }
    if (value > kLongestSettleTime) return std::nullopt;
    return value;
}

void LampCalibration::SaveValue(int step, double value)
{
    HKEY key = OpenLampKey();
    // Without the key the value is not saved, but the table in memory keeps its correction.
    if (!key) return;
    char buffer[kValueBytes] = {};
    const std::string printed = kp::text::FormatC("%lf", value);
    // Copies at most 255 characters, so the zeroed buffer always ends the text; 0.25 is stored as
    // "0.250000". The full 256 bytes are written, the most ReadText accepts.
    printed.copy(buffer, sizeof buffer - 1);
    RegSetValueExA(key, ValueName(step).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(buffer), kValueBytes);
    RegCloseKey(key);
}

}  // namespace kavroqx
