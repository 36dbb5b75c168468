// The condenser mounted at one position of its turret (device code A2).
#pragma once

#include "client/elements/mounted_element.h"

class CCondenser : public CMountedElement<CCondenser, ICondenser, &IID_ICondenser, &CLSID_Condenser, 'A', '2'> {
public:
    DECLARE_REGISTRY_RESOURCEID(410)
    DECLARE_AGGREGATABLE(CCondenser)
};
