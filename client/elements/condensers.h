// The 5 condenser positions of a turret, embedded in the turret accessory.
#pragma once

#include "client/collections/client_collection.h"
#include "client/elements/condenser.h"

class CCondensers : public CComObjectRootEx<CComMultiThreadModel>,
                 public IClientCollectionImpl<5, CCondenser, ICondenser, ICondensers, &IID_ICondensers> {
public:
    BEGIN_COM_MAP(CCondensers)
        COM_INTERFACE_ENTRY(ICondensers)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
};
