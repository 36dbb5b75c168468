// CPiezoZDrive: the piezo Z stage (fine focus, 0..4000 steps). Each accepted move arms one
// position re-read, done by the next get__Position; the status texts keep the members current;
// the connection switch is only offered by the controllers that have one.
#pragma once

#include <atomic>
#include <string>

#include "client/accessory_framework/position_accessory_impl.h"

class CPiezoZDrive : public CComObjectRootEx<CComMultiThreadModel>,
                     public CComCoClass<CPiezoZDrive, &CLSID_PiezoZDrive>,
                     public ISupportErrorInfo,
                     public IPositionAccessoryImpl<IPiezoZDrive, &IID_IPiezoZDrive, &LIBID_QXSCOPELib,
                                                   AccessoryPiezoZDrive> {
public:
    DECLARE_REGISTRY_RESOURCEID(217)
    ACCESSORY_COM_MAP(CPiezoZDrive, IID_IPositionAccessory, IPiezoZDrive)

    CPiezoZDrive();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IPiezoZDrive ? S_OK : S_FALSE; }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override;

    HRESULT get__Value(LONG* pVal) override { return get__Position(pVal); }
    HRESULT put__Value(LONG newVal) override { return put__Position(newVal); }
    HRESULT get__Position(LONG* pVal) override;
    HRESULT put__Position(LONG newVal) override;

    KOL_PARAM_PROPERTY(Connected, m_Connected)
    HRESULT get__Connected(EnumStatus* pVal) override;
    HRESULT put__Connected(EnumStatus newVal) override;

    HRESULT put__Device(IDevice* newVal) override;
    HRESULT _OnStatusChanged(BSTR text) override;

protected:
    kavroqx::CIsMountedMember m_IsMounted;
    CKolParMemTypedEnum<EnumStatus> m_Connected;
    std::atomic<LONG> m_lReread{0};
};
