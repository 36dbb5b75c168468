// The database's lists of condenser, excitation filter, barrier filter and dichroic mirror
// entries (319 of each, 309 condensers) and its filter block entries (309).
#pragma once

#include "client/elements/db_barrier_filter.h"
#include "client/elements/db_condenser.h"
#include "client/elements/db_dichroic_mirror.h"
#include "client/elements/db_element_list.h"
#include "client/elements/db_excitation_filter.h"
#include "client/elements/db_filter_block.h"

// A list of named entries: Add takes the first custom entry without a name and gives it the
// record's name (its position is not used).
template <class T, int N, class Item, class ItemItf, class ListItf, const IID* plistiid, const CLSID* pclsid>
class CDbNamedList
    : public CDbElementList<T, N, Item, ItemItf, ListItf, plistiid, pclsid, kavroqx::NamedEntryPolicy> {
public:
    HRESULT Add(ElementData* pNewData, LONG* pIndex) override
    {
        if (!pNewData) return this->ReportError(E_POINTER);
        return this->AddEntry(pIndex, [&](Item& item) { return kavroqx::NamedEntryPolicy::Write(item, *pNewData); });
    }
};

class CDbCondensers : public CDbNamedList<CDbCondensers, 309, CDbCondenser, IDbCondenser, IDbCondensers,
                                          &IID_IDbCondensers, &CLSID_DbCondensers> {
public:
    DECLARE_REGISTRY_RESOURCEID(468)
};

class CDbExcitationFilters
    : public CDbNamedList<CDbExcitationFilters, 319, CDbExcitationFilter, IDbExcitationFilter, IDbExcitationFilters,
                          &IID_IDbExcitationFilters, &CLSID_DbExcitationFilters> {
public:
    DECLARE_REGISTRY_RESOURCEID(469)
};

class CDbBarrierFilters : public CDbNamedList<CDbBarrierFilters, 319, CDbBarrierFilter, IDbBarrierFilter,
                                              IDbBarrierFilters, &IID_IDbBarrierFilters, &CLSID_DbBarrierFilters> {
public:
    DECLARE_REGISTRY_RESOURCEID(470)
};

class CDbDichroicMirrors
    : public CDbNamedList<CDbDichroicMirrors, 319, CDbDichroicMirror, IDbDichroicMirror, IDbDichroicMirrors,
                          &IID_IDbDichroicMirrors, &CLSID_DbDichroicMirrors> {
public:
    DECLARE_REGISTRY_RESOURCEID(471)
};

// Filter blocks: free like the other named entries; Add writes the caller's filter block record.
class CDbFilterBlocks : public CDbElementList<CDbFilterBlocks, 309, CDbFilterBlock, IDbFilterBlock, IDbFilterBlocks,
                                              &IID_IDbFilterBlocks, &CLSID_DbFilterBlocks, kavroqx::NamedEntryPolicy> {
public:
    DECLARE_REGISTRY_RESOURCEID(473)

    HRESULT Add(FilterBlockData* pNewData, LONG* pIndex) override
    {
        if (!pNewData) return ReportError(E_POINTER);
        return AddEntry(pIndex, [&](CDbFilterBlock& item) {
            FilterBlockData copy = *pNewData;
            copy.Element.ElementName = pNewData->Element.ElementName ? ::SysAllocString(pNewData->Element.ElementName) : nullptr;
            const HRESULT hr = item.put_FilterBlockData(copy);
            ::SysFreeString(copy.Element.ElementName);
            return hr;
        });
    }
};
