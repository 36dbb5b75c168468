/*
 * Stores an accessory's result in the device's error table; one value can land in two entries,
 * because the analyzer test ignores `code`.
 */
#include "server/replies/accessory_result.h"

#include "server/device/kavro_qx_device.h"

namespace qxs {

void StoreAccessoryResult(CKavroQxDevice& dev, int code, int value)
{
    if (code == kAccessoryResultAom) dev.m_AccessoryErrors[kAccessoryAOM] = value;
    if (code == kAccessoryResultLaserShutter) dev.m_AccessoryErrors[kAccessoryLaserShutter] = value;
    if ((dev.m_StatusPage[8] & 0x03) == 2 && dev.GetTurretCode("19A3") != 0)
        dev.m_AccessoryErrors[kAccessoryAnalyzer] = value;
}

}  // namespace qxs
