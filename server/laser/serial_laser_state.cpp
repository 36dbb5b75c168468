/*
 * Pairs the new and delete of the laser state in one place.
 */
#include "server/laser/serial_laser_state.h"

#include "server/device/kavro_qx_device.h"

namespace qxs {

SerialLaserState* NewSerialLaserState() { return new SerialLaserState; }

void SerialLaserStateDelete::operator()(SerialLaserState* state) const { delete state; }

}  // namespace qxs
