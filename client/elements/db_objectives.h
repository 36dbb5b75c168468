// The database's 309 objective entries. An entry is free when its record reads with model
// and type 0; Add writes the caller's whole record to the first free custom entry.
#pragma once

#include "client/elements/db_element_list.h"
#include "client/elements/db_objective.h"
#include "client/elements/objective_base.h"

namespace kavroqx {

struct ObjectiveEntryPolicy {
    static HRESULT Read(CDbObjective& item, bool* free)
    {
        ObjectiveData data{};
        const HRESULT hr = item.get_ObjectiveData(&data);
        *free = SUCCEEDED(hr) && data.ObjectiveModel == 0 && data.ObjectiveType == 0;
        CObjectiveData::Clear(data);
        return hr;
    }
    static HRESULT Clear(CDbObjective& item) { return item.put_Data(ElementData{0, nullptr}); }
};

}  // namespace kavroqx

class CDbObjectives : public CDbElementList<CDbObjectives, 309, CDbObjective, IDbObjective, IDbObjectives,
                                            &IID_IDbObjectives, &CLSID_DbObjectives, kavroqx::ObjectiveEntryPolicy> {
public:
    DECLARE_REGISTRY_RESOURCEID(472)

    HRESULT Add(ObjectiveData* pNewData, LONG* pIndex) override
    {
        if (!pNewData) return ReportError(E_POINTER);
        return AddEntry(pIndex, [&](CDbObjective& item) { return item.put_ObjectiveData(pNewData); });
    }
};
