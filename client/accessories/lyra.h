// CLyra: the focus hold. Unit AF is the offset lens (Position, 0..40000), unit B0 the switch
// whose state carries the focus-hold status (0..7; 4 to 6 count as on). While a controller
// recipe runs the status comes from the server's packed word, the nibble chosen by whether the
// hold was last asked on. An offset the status marks as unusable shows as -1 until a usable
// status reads it back.
#pragma once

#include <atomic>
#include <string>

#include "client/accessory_framework/position_accessory_impl.h"

class CLyra : public CComObjectRootEx<CComMultiThreadModel>,
              public CComCoClass<CLyra, &CLSID_Lyra>,
              public ISupportErrorInfo,
              public IPositionAccessoryImpl<ILyra, &IID_ILyra, &LIBID_QXSCOPELib, AccessoryLyra> {
public:
    DECLARE_REGISTRY_RESOURCEID(433)
    ACCESSORY_COM_MAP(CLyra, IID_IPositionAccessory, ILyra)

    CLyra();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_ILyra ? S_OK : S_FALSE; }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override;

    HRESULT get__Value(LONG* pVal) override { return get__Position(pVal); }
    HRESULT put__Value(LONG newVal) override { return put__Position(newVal); }
    HRESULT get__Position(LONG* pVal) override { return StoredLong(m_Position, pVal); }
    HRESULT put__Position(LONG newVal) override;

    HRESULT Enable() override { return put__IsEnabled(EnumStatus(1)); }
    HRESULT Disable() override { return put__IsEnabled(EnumStatus(0)); }
    HRESULT SearchPosition(LONG lTimeout) override;
    KOL_PARAM_PROPERTY(IsEnabled, m_IsEnabled)
    HRESULT get__IsEnabled(EnumStatus* pVal) override;
    HRESULT put__IsEnabled(EnumStatus newVal) override;
    KOL_PARAM_PROPERTY(IsHandleEnable, m_IsHandleEnable)
    HRESULT get__IsHandleEnable(EnumStatus* pVal) override;
    HRESULT put__IsHandleEnable(EnumStatus newVal) override;
    KOL_PARAM_GETTER(Status, m_Status)
    HRESULT get__Status(LONG* pVal) override;
    KOL_PARAM_HIDDEN_SETTER(Status, m_Status)

    HRESULT put__Device(IDevice* newVal) override;
    HRESULT _OnStatusChanged(BSTR text) override;

    // The focus-hold status of status byte 21 (0 without a device or reading).
    LONG ReadLyraStatus();
    // The Z position of the status page (-1 without a device or reading).
    LONG ReadZPosition();
    // Whether the objective in the light path supports the focus hold.
    bool IsObjectiveLyraCapable();

    DWORD StatusTick() const { return m_dwStatusTick.load(); }
    DWORD EnableTick() const { return m_dwEnableTick.load(); }
    bool RequestedOn() const { return m_bRequestFlag.load() != 0; }

protected:
    // 7, and 3 while the objective supports the hold, leave no offset worth showing.
    bool IsUsableStatus(LONG status) { return status != 7 && !(status == 3 && IsObjectiveLyraCapable()); }
    // The recipe state: true while one runs (a failed read counts as none).
    bool RecipeRuns();
    // The status nibble of the packed word the server keeps while a recipe runs.
    LONG RecipeStatus(LONG* word = nullptr);
    void ClearOffset();
    // Reads the offset back after it was shown as not usable.
    void ReadOffsetBack();
    void ReadRange();
    // Waits for the status to settle at 0 or 5, reading it every 10 ms, at most `timeout` ms.
    HRESULT WaitForSettledStatus(DWORD timeout);
    HRESULT SendText(const std::string& command, const char* argument);
    void Trace(const std::string& text) { SendText(text, nullptr); }
    void SetStatus(LONG status, const char* trace);
    // Hands `text` to every client's focus-hold object through the server.
    void Broadcast(const char* text);

    kavroqx::CIsMountedMember m_IsMounted;
    CKolParMemTypedEnum<EnumStatus> m_IsEnabled;
    CKolParMemTypedEnum<EnumStatus> m_IsHandleEnable;
    CKolParMemRange<LONG, VT_I4> m_Status;
    std::atomic<DWORD> m_dwStatusTick{0};
    std::atomic<DWORD> m_dwEnableTick{0};
    std::atomic<BYTE> m_bRequestFlag{0};  // off until asked or reported on
};
