// The last result of the serial laser shutter (code 0x101) and of the AOM (code 0x100), kept
// for get_LastError; the analyzer entry follows when the status page shows an analyzer.
#pragma once

namespace qxs {

class AccessoryResults;
class DeviceRequests;
class StatusPages;

inline constexpr int kAccessoryResultAom = 0x100;
inline constexpr int kAccessoryResultLaserShutter = 0x101;
inline constexpr int kAccessoryAOM = 24;
inline constexpr int kAccessoryLaserShutter = 25;
inline constexpr int kAccessoryAnalyzer = 19;

void StoreAccessoryResult(AccessoryResults& results, StatusPages& pages, DeviceRequests& requests, int code, int value);

}  // namespace qxs
