// CTIRF: the TIRF illuminator, a motorised beam position (the template's Value, Position and
// moves on unit A8) and a mirror inserted into or extracted from the light path (unit A7).
// Mounted only when both units say so; mirror texts older than the last mirror command are
// dropped.
#pragma once

#include <atomic>

#include "client/accessory_framework/position_accessory_impl.h"

class CTIRF : public CComObjectRootEx<CComMultiThreadModel>,
              public CComCoClass<CTIRF, &CLSID_TIRF>,
              public ISupportErrorInfo,
              public IPositionAccessoryImpl<ITIRF, &IID_ITIRF, &LIBID_QXSCOPELib, AccessoryTIRF> {
public:
    DECLARE_REGISTRY_RESOURCEID(213)
    ACCESSORY_COM_MAP(CTIRF, IID_IPositionAccessory, ITIRF)

    CTIRF();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_ITIRF ? S_OK : S_FALSE; }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override;

    HRESULT Extract() override { return ReportError(put__IsInserted(EnumStatus(0)), ""); }
    HRESULT Insert() override { return ReportError(put__IsInserted(EnumStatus(1)), ""); }
    KOL_PARAM_PROPERTY(IsInserted, m_IsInserted)
    HRESULT get__IsInserted(EnumStatus* pVal) override;
    HRESULT put__IsInserted(EnumStatus newVal) override;
    KOL_PARAM_PROPERTY(ControlHandle, m_ControlHandle)
    HRESULT get__ControlHandle(EnumHandle* pVal) override;
    HRESULT put__ControlHandle(EnumHandle newVal) override;

    HRESULT put__Device(IDevice* newVal) override;
    HRESULT _OnStatusChanged(BSTR text) override;

    DWORD InsertTick() const { return m_dwInsertTick.load(); }

protected:
    kavroqx::CIsMountedMember m_IsMounted;
    CKolParMemTypedEnum<EnumStatus> m_IsInserted;
    CKolParMemTypedEnum<EnumHandle> m_ControlHandle;
    std::atomic<DWORD> m_dwInsertTick{0};
};
