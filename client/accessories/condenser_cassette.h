// CCondenserCassette: the motorised condenser turret (unit A2) with its five condensers, which
// also get the lock cookie.
#pragma once

#include "client/accessories/plain_turret.h"
#include "client/elements/condensers.h"

class CCondenserCassette : public CPlainTurret<CCondenserCassette, ICondenserCassette, &IID_ICondenserCassette,
                                               &CLSID_CondenserCassette, AccessoryCondenserCassette, CCondensers, ICondenser> {
public:
    DECLARE_REGISTRY_RESOURCEID(460)

    HRESULT get_Condensers(ICondensers** pVal) override { return ElementsOut(pVal); }
};
