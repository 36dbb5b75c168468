// The 8 excitation filter positions of a turret, embedded in the turret accessory.
#pragma once

#include "client/collections/client_collection.h"
#include "client/elements/excitation_filter.h"

class CExcitationFilters : public CComObjectRootEx<CComMultiThreadModel>,
                 public IClientCollectionImpl<8, CExcitationFilter, IExcitationFilter, IExcitationFilters, &IID_IExcitationFilters> {
public:
    BEGIN_COM_MAP(CExcitationFilters)
        COM_INTERFACE_ENTRY(IExcitationFilters)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
};
