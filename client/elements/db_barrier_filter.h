// A barrier-filter entry of the optical-element database (device code A6).
#pragma once

#include "client/elements/db_filter_entry.h"

class CDbBarrierFilter : public CDbFilterEntry<CDbBarrierFilter, IDbBarrierFilter, &IID_IDbBarrierFilter, &CLSID_DbBarrierFilter, 'A', '6', 8, kavroqx::CompositionPart::Barrier> {
public:
    DECLARE_REGISTRY_RESOURCEID(415)
    DECLARE_AGGREGATABLE(CDbBarrierFilter)

    HRESULT get_SupportFirmVersion(BSTR* pVal) override { return Link::get_SupportFirmVersion(pVal); }
};
