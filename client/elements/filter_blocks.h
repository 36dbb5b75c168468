// The 6 filter block positions of a filter block cassette, embedded in the cassette accessory.
#pragma once

#include "client/collections/client_collection.h"
#include "client/elements/filter_block.h"

class CFilterBlocks : public CComObjectRootEx<CComMultiThreadModel>,
                      public IClientCollectionImpl<6, CFilterBlock, IFilterBlock, IFilterBlocks, &IID_IFilterBlocks> {
public:
    BEGIN_COM_MAP(CFilterBlocks)
        COM_INTERFACE_ENTRY(IFilterBlocks)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
};
