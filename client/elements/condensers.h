// The 5 condenser positions of a condenser cassette, embedded in its accessory.
#pragma once

#include "client/elements/condenser.h"
#include "client/elements/mounted_element_collection.h"

class CCondensers
    : public CMountedElementCollection<CCondensers, 5, CCondenser, ICondenser,
                                       ICondensers, &IID_ICondensers, &CLSID_Condensers> {
public:
    DECLARE_REGISTRY_RESOURCEID(444)
};
