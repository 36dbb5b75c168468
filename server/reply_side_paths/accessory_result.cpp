#include "server/reply_side_paths/accessory_result.h"

#include "server/device/feature_host.h"

namespace qxs {

void StoreAccessoryResult(FeatureHost& dev, int code, int value)
{
    if (code == kAccessoryResultAom) dev.SetAccessoryError(kAccessoryAOM, value);
    if (code == kAccessoryResultLaserShutter) dev.SetAccessoryError(kAccessoryLaserShutter, value);
    if ((dev.KeptPage()[8] & 0x03) == 2 && dev.GetTurretCode("19A3") != 0)
        dev.SetAccessoryError(kAccessoryAnalyzer, value);
}

}  // namespace qxs
