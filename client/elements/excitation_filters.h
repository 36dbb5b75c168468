// The 8 positions of an excitation filter wheel, embedded in its accessory.
#pragma once

#include "client/elements/excitation_filter.h"
#include "client/elements/mounted_element_collection.h"

class CExcitationFilters
    : public CMountedElementCollection<CExcitationFilters, 8, CExcitationFilter, IExcitationFilter,
                                       IExcitationFilters, &IID_IExcitationFilters, &CLSID_ExcitationFilters> {
public:
    DECLARE_REGISTRY_RESOURCEID(445)
};
