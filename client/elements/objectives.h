// The 6 objective positions of a nosepiece, embedded in its accessory.
#pragma once

#include "client/elements/objective.h"
#include "client/elements/mounted_element_collection.h"

class CObjectives
    : public CMountedElementCollection<CObjectives, 6, CObjective, IObjective,
                                       IObjectives, &IID_IObjectives, &CLSID_Objectives> {
public:
    DECLARE_REGISTRY_RESOURCEID(447)
};
