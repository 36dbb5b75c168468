// CAuxShutter: the auxiliary light shutter on whichever shutter port holds kind 3.
#pragma once

#include "client/accessories/port_shutter.h"

// Supplies the port kind, mount preset, log words and state names that tailor the CPortShutter
// template to this shutter; it adds no behaviour of its own.
class CAuxShutter
    : public CPortShutter<CAuxShutter, IAuxShutter, &IID_IAuxShutter, &CLSID_AuxShutter, AccessoryAuxShutter> {
public:
    DECLARE_REGISTRY_RESOURCEID(405)

    static constexpr LONG kKind = 3;
    static const char* MountPrefill() { return "3,1"; }
    static const char* StartWords() { return "Aux Control Start\n"; }
    static const char* EndWords() { return "Aux Control End\n"; }
    static const ParamEnumItem* OpenedItems()
    {
        // The last entry's null name tells it from the Status Unknown entry, which is also -1.
        static const ParamEnumItem items[] = {
            {-1, "Status Unknown"}, {0, "AuxShutter is Close"}, {1, "AuxShutter is Open"}, {-1, nullptr}};
        return items;
    }
};
