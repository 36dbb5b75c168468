// The barrier filter mounted at one position of its turret (device code A6).
#pragma once

#include "client/elements/mounted_element.h"

class CBarrierFilter : public CMountedElement<CBarrierFilter, IBarrierFilter, &IID_IBarrierFilter, &CLSID_BarrierFilter, 'A', '6'> {
public:
    DECLARE_REGISTRY_RESOURCEID(412)
    DECLARE_AGGREGATABLE(CBarrierFilter)
};
