// The excitation filter mounted at one position of its turret (device code A5).
#pragma once

#include "client/elements/mounted_element.h"

class CExcitationFilter : public CMountedElement<CExcitationFilter, IExcitationFilter, &IID_IExcitationFilter, &CLSID_ExcitationFilter, 'A', '5'> {
public:
    DECLARE_REGISTRY_RESOURCEID(411)
    DECLARE_AGGREGATABLE(CExcitationFilter)
};
