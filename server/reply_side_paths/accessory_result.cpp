#include "server/reply_side_paths/accessory_result.h"

#include "server/device/device_log.h"
#include "server/device/device_requests.h"
#include "server/device/status_pages.h"

namespace qxs {

void StoreAccessoryResult(DeviceLog& log, StatusPages& pages, DeviceRequests& requests, int code, int value)
{
    if (code == kAccessoryResultAom) log.SetAccessoryError(kAccessoryAOM, value);
    if (code == kAccessoryResultLaserShutter) log.SetAccessoryError(kAccessoryLaserShutter, value);
    if ((pages.KeptPage()[8] & 0x03) == 2 && requests.GetTurretCode("19A3") != 0)
        log.SetAccessoryError(kAccessoryAnalyzer, value);
}

}  // namespace qxs
