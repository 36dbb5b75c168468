// CExcitationFilterWheel: the excitation filter wheel (unit A5) with its eight filters.
#pragma once

#include "client/accessories/plain_turret.h"
#include "client/elements/excitation_filters.h"

// Binds the plain turret template to the wheel's interface, class id, accessory code and filter
// collection; the one method written here hands out that collection, and the rest is inherited.
class CExcitationFilterWheel
    : public CPlainTurret<CExcitationFilterWheel, IExcitationFilterWheel, &IID_IExcitationFilterWheel,
                          &CLSID_ExcitationFilterWheel, AccessoryExcitationFilterWheel, CExcitationFilters,
                          IExcitationFilter> {
public:
    DECLARE_REGISTRY_RESOURCEID(462)

    HRESULT get_ExcitationFilters(IExcitationFilters** pVal) override { return ElementsOut(pVal); }
};
