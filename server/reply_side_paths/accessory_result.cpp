/*
 * Stores an accessory's result under its own entry, and under the analyzer's as well when one is
 * present, whatever the code.
 */
#include "server/reply_side_paths/accessory_result.h"

#include "server/device/accessory_results.h"
#include "server/device/device_requests.h"
#include "server/device/status_pages.h"

namespace qxs {

void StoreAccessoryResult(AccessoryResults& results, StatusPages& pages, DeviceRequests& requests, int code, int value)
{
    if (code == kAccessoryResultAom) results.SetAccessoryError(kAccessoryAOM, value);
    if (code == kAccessoryResultLaserShutter) results.SetAccessoryError(kAccessoryLaserShutter, value);
    // The low two bits must equal 2: 0x06 passes, 0x03 does not. The turret is asked only after
    // that.
    if ((pages.KeptPage()[8] & 0x03) == 2 && requests.GetTurretCode("19A3") != 0)
        results.SetAccessoryError(kAccessoryAnalyzer, value);
}

}  // namespace qxs
