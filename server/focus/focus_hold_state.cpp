// The focus hold's state and the device's places that fill it.
#include "server/focus/focus_hold_state.h"

#include "server/device/kavro_qx_device.h"

namespace qxs {

FocusHoldState* NewFocusHoldState() { return new FocusHoldState; }

void FocusHoldStateDelete::operator()(FocusHoldState* state) const { delete state; }

void CKavroQxDevice::FocusHoldOnOpen() { FocusHold().searchFlags[0] = FocusHold().searchFlags[1] = 0; }

void CKavroQxDevice::SetLyraMode(int mode) { FocusHold().mode = mode; }

void CKavroQxDevice::SetLyraUnitType(int type) { FocusHold().unitType = type; }

}  // namespace qxs
