// A excitation-filter entry of the optical-element database (device code A5).
#pragma once

#include "client/elements/db_filter_entry.h"

class CDbExcitationFilter : public CDbFilterEntry<CDbExcitationFilter, IDbExcitationFilter, &IID_IDbExcitationFilter, &CLSID_DbExcitationFilter, 'A', '5', 8, kavroqx::CompositionPart::Excitation> {
public:
    DECLARE_REGISTRY_RESOURCEID(414)
    DECLARE_AGGREGATABLE(CDbExcitationFilter)

    HRESULT get_SupportFirmVersion(BSTR* pVal) override { return Link::get_SupportFirmVersion(pVal); }
};
