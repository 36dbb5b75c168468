// The last results of the accessories, which get_LastError hands the clients.
#pragma once

namespace qxs {

// The results a laser accessory reports, by its code: the AOM's and the serial laser shutter's.
inline constexpr int kAccessoryResultAom = 0x100;
inline constexpr int kAccessoryResultLaserShutter = 0x101;
// Their entries of get_LastError, and the analyzer's.
inline constexpr int kAccessoryAOM = 24;
inline constexpr int kAccessoryLaserShutter = 25;
inline constexpr int kAccessoryAnalyzer = 19;

class AccessoryResults {
public:
    // The last result of the accessory of `code` (kAccessoryResult...); the analyzer's entry
    // follows when the kept status page shows an analyzer that the cassette "19A3" names.
    virtual void StoreAccessoryResult(int code, int value) = 0;

protected:
    ~AccessoryResults() = default;
};

}  // namespace qxs
