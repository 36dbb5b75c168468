// CQM5RLaser: the root object of one QM5R laser unit. It finds its device in the server's laser
// collection, holds the write lock through the lock client, and keeps the unit's state in
// parameter objects and a cache of the eight line powers. Status texts arrive on the event
// thread (client/root/kavro_qx_event.h) and are decoded on the thread that created the object,
// which must pump messages. Commands become texts of the unit's command language, sent with the
// lock cookie through the bound device.
#pragma once

#include <atomic>
#include <string>

#include "client/laser/laser_mode_record.h"
#include "client/lock/device_client_impl.h"
#include "client/param/param_enum_member.h"
#include "client/param/param_owner.h"
#include "client/param/param_range_member.h"
#include "client/root/kavro_qx_event.h"
#include "client/root/status_window_gate.h"
#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/atl/class_info.h"
#include "platform/user/atl_window.h"

class CQM5RLaser : public CWindowImpl<CQM5RLaser>,
                   public ISupportErrorInfo,
                   public IDeviceClientImpl<CQM5RLaser, IQM5RLaser, &IID_IQM5RLaser>,
                   public ISpecifyPropertyPagesImpl<CQM5RLaser>,
                   public IConnectionPointContainerImpl<CQM5RLaser>,
                   public IProvideClassInfo2Impl<&CLSID_QM5RLaser, &DIID__ILockEvents, &LIBID_QXSCOPELib>,
                   public CComObjectRootEx<CComMultiThreadModel>,
                   public CComCoClass<CQM5RLaser, &CLSID_QM5RLaser> {
public:
    CQM5RLaser();
    ~CQM5RLaser() override;

    DECLARE_REGISTRY_RESOURCEID(202)
    DECLARE_AGGREGATABLE(CQM5RLaser)

    BEGIN_COM_MAP(CQM5RLaser)
        COM_INTERFACE_ENTRY(IQM5RLaser)
        COM_INTERFACE_ENTRY(IDeviceClient)
        COM_INTERFACE_ENTRY(_IDeviceLink)
        COM_INTERFACE_ENTRY2(IDispatch, IQM5RLaser)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
        COM_INTERFACE_ENTRY(IProvideClassInfo2)
        COM_INTERFACE_ENTRY_IID(IID_IProvideClassInfo, IProvideClassInfo2)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQM5RLaser)
        CONNECTION_POINT_ENTRY(DIID__ILockEvents)
    END_CONNECTION_POINT_MAP()

    BEGIN_MSG_MAP(CQM5RLaser)
        MESSAGE_HANDLER(WM_QX_STATUS_TEXT, OnStatusMessage)
    END_MSG_MAP()

    HRESULT FinalConstruct();
    void FinalRelease();

    // The window's messages reach the message map only while the object lives
    // (status_window_gate.h).
    WNDPROC GetWindowProc() override { return &GatedStatusWindowProc<CQM5RLaser>; }
    // Only the creation of a stand-alone object calls this: then the object counts its own
    // references, else the outer object does.
    void SetVoid(void*) { m_bCountsOwnReferences = true; }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT ReportError(HRESULT hr, const char* text) override;

    HRESULT _OnStatusChanged(BSTR strStatus) override;

    HRESULT get_Device(IKavroLaserDevice** pVal) override;
    HRESULT put_Device(IKavroLaserDevice* newVal) override;
    HRESULT get_Devices(IKavroLaserDevices** pVal) override;
    HRESULT get_LaserPowerDevicesCount(LONG* pVal) override;
    HRESULT GetLaserDeviceType(LONG lIndex, BSTR* pName) override;
    HRESULT Connect(LONG lLaserDeviceNumber) override;
    HRESULT Disconnect() override;

#define QM5R_PARAM(Name, Type)                                                                  \
    HRESULT get_##Name(VARIANT* pVal) override { return GetParamProperty(m_##Name, pVal); }     \
    HRESULT get__##Name(Type* pVal) override                                                     \
    {                                                                                            \
        if (!pVal) return ReportError(E_POINTER, "");                                            \
        *pVal = Type(Value(m_##Name));                                                           \
        return S_OK;                                                                             \
    }
#define QM5R_READONLY_PARAM(Name, Type) \
    QM5R_PARAM(Name, Type)              \
    HRESULT put__##Name(Type newVal) override { return PutParamReported(m_##Name, LONG(newVal)); }
    QM5R_READONLY_PARAM(IsMounted, EnumStatus)
    QM5R_READONLY_PARAM(PowerCntlAccessory, EnumLaserPowerType)
    QM5R_READONLY_PARAM(ShutterType, EnumLaserShutterType)
    QM5R_READONLY_PARAM(IsInterlocked, EnumStatus)
    QM5R_READONLY_PARAM(IsLaserPowerChanged, LONG)
    QM5R_PARAM(IsOpenShutter, LONG)
    QM5R_PARAM(IsControlled, EnumStatus)
    QM5R_PARAM(FiberSwitcherPosition, LONG)
    QM5R_PARAM(IsLaserPowerSettingMode, EnumStatus)
    QM5R_PARAM(IsRunChannelSequence, EnumStatus)
    HRESULT get_DSCPolarity(VARIANT* pVal) override { return GetParamProperty(m_DSCPolarity, pVal); }
#undef QM5R_READONLY_PARAM
#undef QM5R_PARAM

    // The setters that send commands, and the asking getter.
    HRESULT put__IsOpenShutter(LONG newVal) override;
    HRESULT put__IsControlled(EnumStatus newVal) override;
    HRESULT put__FiberSwitcherPosition(LONG newVal) override;
    HRESULT put__IsLaserPowerSettingMode(EnumStatus newVal) override;
    HRESULT put__IsRunChannelSequence(EnumStatus newVal) override;
    HRESULT put__DSCPolarity(EnumPolarity newVal) override;
    HRESULT get__DSCPolarity(EnumPolarity* pVal) override;

    HRESULT OpenCloseShutter(LONG lShutter) override;
    HRESULT SetLaserPower(LONG lLine, double dPower) override;
    HRESULT GetLaserPower(LONG lLine, double* pPower) override;
    HRESULT ResetInterlock() override;
    HRESULT ReadVersion(BSTR* pVal) override;
    HRESULT SetLaserPowerEx(LONG lLine, double dPower, LONG lTime) override;
    HRESULT SetLaserPowers(double p1, double p2, double p3, double p4, double p5, double p6, double p7,
                           double p8) override;
    HRESULT GetLaserPowers(double* p1, double* p2, double* p3, double* p4, double* p5, double* p6, double* p7,
                           double* p8) override;
    HRESULT AddChannel(LONG lLineMask) override;
    HRESULT AddChannelWithPower(LONG lLine, double dPower) override;
    HRESULT RemoveChannel(LONG lChannel) override;
    HRESULT RemoveAllChannel() override;
    HRESULT GetChannelCount(LONG* pVal) override;
    HRESULT SetupChannelSequence(LONG lMode) override;
    HRESULT RunChannelSequence() override;
    HRESULT AbortChannelSequence() override;
    HRESULT DefineSimulatorLaserDeviceType(LONG lDeviceType) override;
    HRESULT ShowWindow(LONG hParent, LONG bModal) override;

    // Observation modes (qm5r_laser_modes.cpp).
    HRESULT SaveObservationModeQM5R(BSTR name, double p1, double p2, double p3, double p4, double p5, double p6,
                                    double p7, double p8, LONG s1, LONG s2, LONG s3, LONG s4, LONG s5, LONG s6,
                                    LONG opticalPath) override;
    HRESULT ReadObservationModeQM5R(BSTR name, double* p1, double* p2, double* p3, double* p4, double* p5,
                                    double* p6, double* p7, double* p8, LONG* s1, LONG* s2, LONG* s3, LONG* s4,
                                    LONG* s5, LONG* s6, LONG* opticalPath) override;
    HRESULT RunLaserObservationMode(BSTR name) override;
    HRESULT ResetLaserObservationMode() override;
    HRESULT RemoveLaserObservationMode(BSTR name) override;

    LRESULT OnStatusMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    // For tests: the event window and the cached line powers in tenths.
    HWND EventWindow() const { return m_hEventWnd; }
    LONG CachedPower(int line) const { return m_alPower[line]; }

private:
    static LONG Value(CKolParamImpl& member);
    // Stores the number without a change event; Raise stores it and fires the event.
    static void Store(CKolParamImpl& member, LONG value);
    static void Raise(CKolParamImpl& member, LONG value);

    HRESULT Send(const std::string& command);
    HRESULT Ask(const std::string& command, const char* defaultAnswer, std::string& answer);
    HRESULT SendOnOff(const char* command, LONG value);
    void DecodeUpdate(const std::string& text);
    void StopEventThread(const char* startText, const char* endText);
    // Observation modes: the stored mode of that name (S_FALSE: none; a failure: the registry's
    // error), the current value of a setting, and one run of a record.
    HRESULT FindMode(const std::string& name, LaserModeRecord& record);
    LONG AskCurrent(char kind, int number);
    HRESULT RunMode(const LaserModeRecord& record, bool save);

public:
    CKolParMemTypedEnum<EnumStatus> m_IsMounted;
    CKolParMemTypedEnum<EnumLaserPowerType> m_PowerCntlAccessory;
    CKolParMemTypedEnum<EnumLaserShutterType> m_ShutterType;
    CKolParMemRange<LONG, VT_I4> m_IsOpenShutter;
    CKolParMemTypedEnum<EnumStatus> m_IsControlled;
    CKolParMemTypedEnum<EnumStatus> m_IsInterlocked;
    CKolParMemRange<LONG, VT_I4> m_FiberSwitcherPosition;
    CKolParMemTypedEnum<EnumStatus> m_IsLaserPowerSettingMode;
    CKolParMemTypedEnum<EnumStatus> m_IsRunChannelSequence;
    CKolParMemTypedEnum<EnumPolarity> m_DSCPolarity;
    CKolParMemRange<LONG, VT_I4> m_IsLaserPowerChanged;

private:
    HANDLE m_hEventThread = nullptr;
    DWORD m_dwEventThreadId = 0;
    CComPtr<IKavroLaserDevices> m_spDevices;
    std::atomic<LONG> m_bStatusBusy{1};
    bool m_bCountsOwnReferences = false;
    LONG m_lDeviceType = -1;
    DWORD m_dwSequenceTick = 0;
    LONG m_lConnectCount = 0;
    LONG m_lLightPathPosition = -1;
    LONG m_alPower[8] = {};
    DWORD m_dwShutterTick = 0;
    DWORD m_dwFiberTick = 0;
    // The tick of the last update text decoded, once there was one.
    DWORD m_dwDecodedTick = 0;
    bool m_bDecodedAny = false;
    HANDLE m_hStatusUpdateEvent = nullptr;
    LONG m_lPowerState = 0;
    std::string m_strVersion;
    // The channel sequence being set up: per row its number (0: empty), the enable flags of
    // lines 1 to 8 and their powers in tenths (-1: none given).
    struct ChannelRow {
        LONG number = 0;
        LONG enabled[8] = {};
        LONG power[8] = {};
    };
    LONG m_lChannelCount = 0;
    ChannelRow m_channels[16];
    LaserModeRecord m_currentMode = LaserModeRecord::Cleared();
    LaserModeRecord m_resetMode = LaserModeRecord::Cleared();
    std::string m_commands[14];
    std::string m_strProgramName;
    std::string m_strModeKey;
};
