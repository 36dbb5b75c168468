// The focus hold's state of one device, made and freed here and held by the device without its
// definition (CKavroQxDevice::FocusHold()). focus/ stands on device/ (and what device/ stands
// on) and on the recipe engine's reads; device/ reaches it only through its places.
#pragma once

namespace qxs {

struct FocusHoldState {
    // The mode a client set with "LYRA_ON": how a status kept across recipe steps is reported.
    int mode = 0;
    // The focus-hold unit the first full status read found: 0 none, else 1 to 4.
    int unitType = 0;
    // [0] an offset search runs; [1] its own moves have begun, so others are held back.
    int searchFlags[2] = {0, 0};
};

}  // namespace qxs
