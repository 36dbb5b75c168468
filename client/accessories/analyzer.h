// CAnalyzer: the polarizer of the observation path. It has no drive: it is the filter block
// with code 1 in a filter block cassette mounted in the lower place (cassette 1, unit A3,
// first; cassette 2, A4, only when cassette 1 is not there). Insert turns that cassette to the
// analyzer's position, Extract back to where it came from (or to the next position). Status
// texts of the cassettes are read through a filter block cassette made for each text.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "client/accessory_framework/scope_accessory_impl.h"

class CAnalyzer : public CComObjectRootEx<CComMultiThreadModel>,
                  public CComCoClass<CAnalyzer, &CLSID_Analyzer>,
                  public ISupportErrorInfo,
                  public IScopeAccessoryImpl<IAnalyzer, &IID_IAnalyzer, &LIBID_QXSCOPELib, AccessoryAnalyzer> {
public:
    DECLARE_REGISTRY_RESOURCEID(464)

    ACCESSORY_COM_MAP(CAnalyzer, IID_IScopeAccessory, IAnalyzer)

    CAnalyzer();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IAnalyzer ? S_OK : S_FALSE; }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override;

    HRESULT Insert() override;
    HRESULT Extract() override;
    KOL_PARAM_PROPERTY(IsInserted, m_IsInserted)
    HRESULT get__IsInserted(EnumStatus* pVal) override;
    HRESULT put__IsInserted(EnumStatus newVal) override;
    HRESULT get__Value(LONG* pVal) override { return StoredLong(m_Value, pVal); }
    HRESULT put__Value(LONG newVal) override { return put__IsInserted(EnumStatus(newVal)); }

    HRESULT put__Device(IDevice* newVal) override;
    HRESULT _OnStatusChanged(BSTR text) override;

    // Where the analyzer block was last found: "A3", "A4" or empty, and its position.
    std::string AnalyzerCassette();
    LONG AnalyzerPosition();

protected:
    // A cassette's state reply: usable when it is mounted in the lower place.
    struct CassetteState {
        bool usable = false;
        LONG position = 0;
    };
    CassetteState ReadCassetteState(const char* unit, const char* preset);
    // The codes of the six blocks of a cassette; false when they cannot be read.
    bool ReadBlockCodes(const char* unit, const char* preset, std::vector<LONG>* codes);
    bool LocateAnalyzer();
    LONG GetCurrentCassettePosition();
    void SetInserted(LONG inserted);
    void Remember(const char* cassette, LONG position);

    kavroqx::CIsMountedMember m_IsMounted;
    CKolParMemTypedEnum<EnumStatus> m_IsInserted;

    // Written by client calls and by the status thread.
    std::mutex m_stateLock;
    std::string m_cassette;
    LONG m_position = 0;
    LONG m_returnPosition[2] = {0, 0};
};
