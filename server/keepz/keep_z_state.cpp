/*
 * Creates and deletes a KeepZState here, where its full type is visible.
 */
#include "server/keepz/keep_z_state.h"

#include "server/device/kavro_qx_device.h"

namespace qxs {

KeepZState* NewKeepZState() { return new KeepZState; }

void KeepZStateDelete::operator()(KeepZState* state) const { delete state; }

}  // namespace qxs
