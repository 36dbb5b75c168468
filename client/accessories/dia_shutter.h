// CDiaShutter: the transmitted light shutter on whichever shutter port holds kind 2.
#pragma once

#include "client/accessories/port_shutter.h"

// Supplies the constants that set this shutter apart, namely its kind, mount preset, start and end
// words and state names, to CPortShutter, which receives the class as its first template argument;
// it adds no state of its own.
class CDiaShutter
    : public CPortShutter<CDiaShutter, IDiaShutter, &IID_IDiaShutter, &CLSID_DiaShutter, AccessoryDiaShutter> {
public:
    DECLARE_REGISTRY_RESOURCEID(403)

    static constexpr LONG kKind = 2;
    static const char* MountPrefill() { return "2,1"; }
    static const char* StartWords() { return "Dia Control Start\n"; }
    static const char* EndWords() { return "Dia Control End\n"; }
    static const ParamEnumItem* OpenedItems()
    {
        static const ParamEnumItem items[] = {
            {-1, "Status Unknown"}, {0, "DiaShutter is Close"}, {1, "DiaShutter is Open"}, {-1, nullptr}};
        return items;
    }
};
