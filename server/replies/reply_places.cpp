// The places of the device's reply engine that the reply side paths fill.
#include "server/device/kavro_qx_device.h"
#include "server/laser/serial_laser_state.h"
#include "server/replies/serial_exchange.h"

namespace qxs {

bool CKavroQxDevice::SerialLaserExchange(HRESULT* hr)
{
    if (SerialLaser().replyPort == -1) return false;
    *hr = RunSerialExchange(*this);
    return true;
}

}  // namespace qxs
