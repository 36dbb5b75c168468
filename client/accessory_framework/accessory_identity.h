// The fixed identity of the 22 accessory classes: type number, class and interface, the name
// and unit they report, and the unit code their generic Value command addresses.
#pragma once

#include <span>

#include "idl/KavroQx.h"

namespace kavroqx {

struct AccessoryIdentity {
    EnumAccessory type;
    const char* coclass;
    const CLSID* clsid;
    const IID* iid;
    const char* name;
    const char* unit;       // "" where the accessory has none
    int valueDeviceCode;    // 0: the generic Value command sends nothing
};

// The 22 rows, in type order (AccessoryDiaLamp first).
std::span<const AccessoryIdentity> AccessoryIdentities();
// The row of `type`; null for a type that is not an accessory (0, 23 to 26, others).
const AccessoryIdentity* FindAccessoryIdentity(EnumAccessory type);

}  // namespace kavroqx
