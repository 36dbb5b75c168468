// CBarrierFilterWheel: the barrier (emission) filter wheel (unit A6) with its eight filters.
#pragma once

#include "client/accessories/plain_turret.h"
#include "client/elements/barrier_filters.h"

class CBarrierFilterWheel
    : public CPlainTurret<CBarrierFilterWheel, IBarrierFilterWheel, &IID_IBarrierFilterWheel, &CLSID_BarrierFilterWheel,
                          AccessoryBarrierFilterWheel, CBarrierFilters, IBarrierFilter> {
public:
    DECLARE_REGISTRY_RESOURCEID(461)

    HRESULT get_BarrierFilters(IBarrierFilters** pVal) override { return ElementsOut(pVal); }
};
