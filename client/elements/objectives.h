// The 6 objective positions of a nosepiece, embedded in the nosepiece accessory.
#pragma once

#include "client/collections/client_collection.h"
#include "client/elements/objective.h"

class CObjectives : public CComObjectRootEx<CComMultiThreadModel>,
                    public IClientCollectionImpl<6, CObjective, IObjective, IObjectives, &IID_IObjectives> {
public:
    BEGIN_COM_MAP(CObjectives)
        COM_INTERFACE_ENTRY(IObjectives)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
};
