// The 8 barrier filter positions of a turret, embedded in the turret accessory.
#pragma once

#include "client/collections/client_collection.h"
#include "client/elements/barrier_filter.h"

class CBarrierFilters : public CComObjectRootEx<CComMultiThreadModel>,
                 public IClientCollectionImpl<8, CBarrierFilter, IBarrierFilter, IBarrierFilters, &IID_IBarrierFilters> {
public:
    BEGIN_COM_MAP(CBarrierFilters)
        COM_INTERFACE_ENTRY(IBarrierFilters)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
};
