/*
 * Pairs the heap creation of a SendPathState with the deleter that ends it.
 */
#include "server/send_path/send_path_state.h"

#include "server/device/kavro_qx_device.h"

namespace qxs {

SendPathState* NewSendPathState() { return new SendPathState; }

void SendPathStateDelete::operator()(SendPathState* state) const { delete state; }

}  // namespace qxs
