// The dia lamp's calibration: 25 thresholds T[0..24] in volts, T[i] the highest measured
// voltage that still counts as voltage step i (step i is i * 0.5 V). Each lamp object keeps
// its own table; every object of the process shares one settle time. Both live in the user's
// registry under "Software\Kavro\DoZud\LampData" ("VAL0".."VAL24" as 256-byte texts, "Wait"
// in ms, read and never written). One lock guards every table and the settle time, since
// status texts (root thread) and property calls (caller's thread) use them together.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/base/types.h"

namespace kavroqx {

class LampCalibration {
public:
    static constexpr int kSteps = 25;
    static constexpr int kTopStep = kSteps - 1;
    static constexpr DWORD kDefaultSettleTime = 500;
    static constexpr DWORD kLongestSettleTime = 10000;

    // The defaults, until Load: D[0] = 0, D[i] = i * 0.5 - 0.25, D[24] = 11.7.
    LampCalibration();

    static double DefaultThreshold(int step);

    // Reads the table and the settle time. Missing, empty or unreadable entries take their
    // default and are written back; a table that does not ascend takes the defaults from
    // entry 1 on (entry 0 kept), written back too. Registry failures leave the defaults.
    // "Wait" missing or empty leaves the settle time; one that is not a number of ms from 0
    // to 10000 gives the default.
    void Load();

    // The voltage step of a 10-bit lamp count (0 to 1023 for 0 to 12 V): the first step
    // whose threshold is at or above the count's voltage, the top step when none is.
    int StepOfCount(LONG count) const;
    // The step's voltage: 0 V to 12 V by 0.5 V.
    double CountToVoltage(LONG count) const { return StepOfCount(count) * 0.5; }

    // A measured count `count` just after stepping to `step`: a threshold below the step that
    // the measurement undercuts comes down to it; else a threshold of the step that the
    // measurement exceeds goes up (to c + 0.001 here, c + 0.01 stored). Step 0 has only the
    // upper rule. Changed entries are written to the registry.
    void Correct(int step, LONG count);

    double Threshold(int step) const;

    // The process-wide settle time in ms (the last one loaded).
    static DWORD SettleTime();

    // "Wait" as a settle time: a decimal number of ms from 0 to the longest, else none.
    static std::optional<DWORD> ParseSettleTime(const std::string& text);
    // Writes one entry as "%lf" in a zeroed 256-byte REG_SZ; a key that cannot be opened is
    // skipped.
    static void SaveValue(int step, double value);

private:
    std::array<double, kSteps> table_;
};

}  // namespace kavroqx
