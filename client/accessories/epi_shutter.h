// CEpiShutter: the episcopic light shutter on whichever shutter port holds kind 1. With its
// interlock enabled, each open or close is repeated to the fibre illuminator's shutter.
#pragma once

#include "client/accessories/port_shutter.h"

class CEpiShutter
    : public CPortShutter<CEpiShutter, IEpiShutter, &IID_IEpiShutter, &CLSID_EpiShutter, AccessoryEpiShutter> {
public:
    DECLARE_REGISTRY_RESOURCEID(404)

    static constexpr LONG kKind = 1;
    static const char* MountPrefill() { return "1,1"; }
    static const char* StartWords() { return "Epi Control Start\n"; }
    static const char* EndWords() { return "Epi Control End\n"; }
    static const ParamEnumItem* OpenedItems()
    {
        static const ParamEnumItem items[] = {
            {-1, "Status Unknown"}, {0, "EpiShutter is Close"}, {1, "EpiShutter is Open"}, {-1, nullptr}};
        return items;
    }

    CEpiShutter()
        : m_IsInterlockEnabled(OwnerDispatch(), kavroqx::AccessoryDescriptor("IsInterlockEnabled", 223, 0x18000),
                               InterlockItems())
    {
    }

    KOL_PARAM_PROPERTY(IsInterlockEnabled, m_IsInterlockEnabled)
    HRESULT get__IsInterlockEnabled(EnumStatus* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        *pVal = EnumStatus(m_IsInterlockEnabled.StoredValue().lVal);
        return S_OK;
    }
    // Only remembered: the next open or close acts on it.
    HRESULT put__IsInterlockEnabled(EnumStatus newVal) override
    {
        m_IsInterlockEnabled.StoreReportedValue(LONG(newVal));
        return S_OK;
    }

    // The fibre illuminator's shutter follows with the same command code.
    HRESULT FollowUp(int code, HRESULT sent)
    {
        if (m_IsInterlockEnabled.StoredValue().lVal != 1) return sent;
        char text[32];
        std::snprintf(text, sizeof text, "21B9,%d,0,0", code);
        DWORD tick = 0;
        return SendCommand(text, &tick);
    }

private:
    static const ParamEnumItem* InterlockItems()
    {
        static const ParamEnumItem items[] = {
            {-1, "Status Unknown"}, {0, "Interlock is diaabled"}, {1, "Interlock is enabled"}, {-1, nullptr}};
        return items;
    }

    CKolParMemTypedEnum<EnumStatus> m_IsInterlockEnabled;
};
