// The 6 positions of a filter block cassette, embedded in its accessory.
#pragma once

#include "client/elements/filter_block.h"
#include "client/elements/mounted_element_collection.h"

class CFilterBlocks
    : public CMountedElementCollection<CFilterBlocks, 6, CFilterBlock, IFilterBlock,
                                       IFilterBlocks, &IID_IFilterBlocks, &CLSID_FilterBlocks> {
public:
    DECLARE_REGISTRY_RESOURCEID(448)
};
