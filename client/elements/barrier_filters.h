// The 8 positions of a barrier filter wheel, embedded in its accessory.
#pragma once

#include "client/elements/barrier_filter.h"
#include "client/elements/mounted_element_collection.h"

class CBarrierFilters
    : public CMountedElementCollection<CBarrierFilters, 8, CBarrierFilter, IBarrierFilter,
                                       IBarrierFilters, &IID_IBarrierFilters, &CLSID_BarrierFilters> {
public:
    DECLARE_REGISTRY_RESOURCEID(446)
};
