// CZDrive: the motorised focus axis (unit AB, 0..400000 steps). A repeated move to the same
// target within 50 ms of the last completed move is not sent again; position texts older than
// the last own command are dropped; the escape state changes only when the controller confirms
// it; ZPositionAfterLyra reads the focus after the focus hold has settled.
#pragma once

#include <atomic>

#include "client/accessory_framework/position_accessory_impl.h"

class CZDrive : public CComObjectRootEx<CComMultiThreadModel>,
                public CComCoClass<CZDrive, &CLSID_ZDrive>,
                public ISupportErrorInfo,
                public IPositionAccessoryImpl<IZDrive, &IID_IZDrive, &LIBID_QXSCOPELib, AccessoryZDrive> {
public:
    DECLARE_REGISTRY_RESOURCEID(432)
    ACCESSORY_COM_MAP(CZDrive, IID_IPositionAccessory, IZDrive)

    CZDrive();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IZDrive ? S_OK : S_FALSE; }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override;

    HRESULT get__Value(LONG* pVal) override { return get__Position(pVal); }
    HRESULT put__Value(LONG newVal) override { return put__Position(newVal); }
    HRESULT get__Position(LONG* pVal) override;
    HRESULT put__Position(LONG newVal) override;
    HRESULT MoveRelative(LONG distance) override;

    // The upper limit is the class's own settable member; the lower one stays the template's.
    KOL_PARAM_GETTER(UpperLimit, m_ZUpperLimit)
    HRESULT put_UpperLimit(VARIANT newVal) override { return PutParamProperty(m_ZUpperLimit, newVal); }
    HRESULT get__UpperLimit(LONG* pVal) override { return StoredLong(m_ZUpperLimit, pVal); }
    HRESULT put__UpperLimit(LONG newVal) override;

    HRESULT ZEscape() override { return ReportError(put__IsZEscape(EnumStatus(1)), ""); }
    HRESULT Refocus() override { return ReportError(put__IsZEscape(EnumStatus(0)), ""); }
    KOL_PARAM_PROPERTY(Speed, m_Speed)
    HRESULT get__Speed(EnumSpeed* pVal) override;
    HRESULT put__Speed(EnumSpeed newVal) override { return StoreQuietly(m_Speed, LONG(newVal)); }
    KOL_PARAM_PROPERTY(Tolerance, m_Tolerance)
    HRESULT get__Tolerance(EnumTolerance* pVal) override;
    HRESULT put__Tolerance(EnumTolerance newVal) override { return StoreQuietly(m_Tolerance, LONG(newVal)); }
    KOL_PARAM_PROPERTY(IsZEscape, m_IsZEscape)
    HRESULT get__IsZEscape(EnumStatus* pVal) override;
    HRESULT put__IsZEscape(EnumStatus newVal) override;
    KOL_PARAM_PROPERTY(DialSensitivity, m_DialSensitivity)
    HRESULT get__DialSensitivity(LONG* pVal) override;
    HRESULT put__DialSensitivity(LONG newVal) override;
    KOL_PARAM_PROPERTY(UseHandle, m_UseHandle)
    HRESULT get__UseHandle(EnumUseHandle* pVal) override;
    HRESULT put__UseHandle(EnumUseHandle newVal) override;

    HRESULT ZPositionAfterLyra(LONG lWaitTime, LONG* plVal, LONG* plStatus) override;

    HRESULT put__Device(IDevice* newVal) override;
    HRESULT _OnStatusChanged(BSTR text) override;

    DWORD EscapeTick() const { return m_dwEscapeTick.load(); }

protected:
    static HRESULT StoreQuietly(CKolParamImpl& member, LONG value)
    {
        member.StoreReportedValue(value);
        return S_OK;
    }

    kavroqx::CIsMountedMember m_IsMounted;
    CKolParMemRange<LONG, VT_I4> m_ZUpperLimit;
    CKolParMemTypedEnum<EnumSpeed> m_Speed;
    CKolParMemTypedEnum<EnumTolerance> m_Tolerance;
    CKolParMemTypedEnum<EnumStatus> m_IsZEscape;
    CKolParMemRange<LONG, VT_I4> m_DialSensitivity;
    CKolParMemTypedEnum<EnumUseHandle> m_UseHandle;

    // The move state: the last accepted target, when the last move was seen complete, and
    // whether an overlapped move is still out (0) or not (-1).
    std::atomic<LONG> m_lLastTarget{-1};
    std::atomic<DWORD> m_dwCompletionTick{0};
    std::atomic<LONG> m_lMoveOutstanding{-1};
    std::atomic<DWORD> m_dwEscapeTick{0};
};
