// CKavroQx: the microscope root object, the first object an application creates. It finds the
// server's microscope device, binds to it, registers its event window with the server and
// hands out one object per accessory (and the database, presets, lasers and laser unit
// objects), each created in process on first request and given the root's lock cookie and
// device. Changes of device or cookie are passed on to every object it holds.
//
// Status texts arrive on the event thread (kavro_qx_event.h) and are decoded on the thread that
// created the root, which must pump messages; each delivery holds the root
// (status_window_gate.h), so its last release may come on any thread, even in the middle of
// one. The object is agile: its methods run on any thread; the table of held objects has a
// lock of its own, held while an object is created and handed over and while a change is
// passed on, so concurrent getters make one object and a fan-out never calls an object that
// is being replaced.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "client/lock/device_client_impl.h"
#include "client/param/param_enum_member.h"
#include "client/param/param_owner.h"
#include "client/root/kavro_qx_event.h"
#include "client/root/status_window_gate.h"
#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/atl/class_info.h"
#include "platform/user/atl_window.h"

// One held object: its member, class and interface, the unit passed to put__Port (0: none)
// and whether it gets the device (kavro_qx.cpp).
struct RootObjectKind;

// The held objects the status decoder and the position methods reach by name.
enum class RootTarget {
    None,
    LightPathDrive, ZDrive, DiaLamp, AuxShutter, DiaShutter, EpiShutter, FiberIlluminator,
    CondenserCassette, FilterBlockCassette1, FilterBlockCassette2, Analyzer, Nosepiece, XDrive, YDrive,
    PiezoZDrive, Lyra, BarrierFilterWheel, ExcitationFilterWheel, TIRF, DSC1, DSC2, RemoteController,
    ErgoController, Presets, MainController, Lasers, QM5RLaser,
};

// The root's object properties: (name, interface), one getter and one setter each.
#define KAVROQX_OBJECT_PROPERTIES(X) \
    X(Database, IDatabase) \
    X(Nosepiece, INosepiece) \
    X(CondenserCassette, ICondenserCassette) \
    X(FilterBlockCassette1, IFilterBlockCassette) \
    X(FilterBlockCassette2, IFilterBlockCassette) \
    X(BarrierFilterWheel, IBarrierFilterWheel) \
    X(ExcitationFilterWheel, IExcitationFilterWheel) \
    X(LightPathDrive, ILightPathDrive) \
    X(ZDrive, IZDrive) \
    X(PiezoZDrive, IPiezoZDrive) \
    X(XDrive, IXDrive) \
    X(TIRF, ITIRF) \
    X(Lyra, ILyra) \
    X(DiaLamp, IDiaLamp) \
    X(FiberIlluminator, IFiberIlluminator) \
    X(DiaShutter, IDiaShutter) \
    X(EpiShutter, IEpiShutter) \
    X(AuxShutter, IAuxShutter) \
    X(MainController, IMainController) \
    X(RemoteController, IRemoteController) \
    X(ErgoController, IErgoController) \
    X(DSC1, IDSC) \
    X(DSC2, IDSC) \
    X(Analyzer, IAnalyzer) \
    X(Presets, IPresets) \
    X(YDrive, IYDrive) \
    X(Lasers, ILasers) \
    X(QM5RLaser, IQM5RLaser)

class CKavroQx : public CWindowImpl<CKavroQx>,
                 public ISupportErrorInfo,
                 public IDeviceClientImpl<CKavroQx, IKavroQx, &IID_IKavroQx>,
                 public ISpecifyPropertyPagesImpl<CKavroQx>,
                 public IConnectionPointContainerImpl<CKavroQx>,
                 public IProvideClassInfo2Impl<&CLSID_KavroQx, &DIID__ILockEvents, &LIBID_QXSCOPELib>,
                 public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CKavroQx, &CLSID_KavroQx> {
public:
    CKavroQx();
    ~CKavroQx() override;

    DECLARE_REGISTRY_RESOURCEID(201)
    DECLARE_AGGREGATABLE(CKavroQx)

    BEGIN_COM_MAP(CKavroQx)
        COM_INTERFACE_ENTRY(IKavroQx)
        COM_INTERFACE_ENTRY(IDeviceClient)
        COM_INTERFACE_ENTRY(_IDeviceLink)
        COM_INTERFACE_ENTRY2(IDispatch, IKavroQx)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
        COM_INTERFACE_ENTRY(IProvideClassInfo2)
        COM_INTERFACE_ENTRY_IID(IID_IProvideClassInfo, IProvideClassInfo2)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CKavroQx)
        CONNECTION_POINT_ENTRY(DIID__ILockEvents)
    END_CONNECTION_POINT_MAP()

    BEGIN_MSG_MAP(CKavroQx)
        MESSAGE_HANDLER(WM_QX_STATUS_TEXT, OnStatusMessage)
    END_MSG_MAP()

    HRESULT FinalConstruct();
    void FinalRelease();

    // The window's messages reach the message map only while the object lives
    // (status_window_gate.h).
    WNDPROC GetWindowProc() override { return &GatedStatusWindowProc<CKavroQx>; }
    // Only the creation of a stand-alone object calls this: then the object counts its own
    // references, else the outer object does.
    void SetVoid(void*) { m_bCountsOwnReferences = true; }

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    // _IDeviceLink: the cookie is passed on to every held object; the status decoder.
    HRESULT put__LockCookie(BSTR newVal) override;
    HRESULT _OnStatusChanged(BSTR strStatus) override;

    // IKavroQx: device choice and binding.
    HRESULT get_Device(IKavroQxDevice** pVal) override;
    HRESULT put_Device(IKavroQxDevice* newVal) override;
    HRESULT get_Devices(IKavroQxDevices** pVal) override;

#define KAVROQX_DECLARE_OBJECT_PROPERTY(Name, Itf) \
    HRESULT get_##Name(Itf** pVal) override;      \
    HRESULT put_##Name(Itf* newVal) override;
    KAVROQX_OBJECT_PROPERTIES(KAVROQX_DECLARE_OBJECT_PROPERTY)
#undef KAVROQX_DECLARE_OBJECT_PROPERTY

    // The parameter properties of the root; the raw getters are with the commands and positions.
    HRESULT get_SystemType(VARIANT* pVal) override { return GetParamProperty(m_SystemType, pVal); }
    HRESULT put__SystemType(EnumSystemType newVal) override { return PutParamReported(m_SystemType, newVal); }
    HRESULT get__SystemType(EnumSystemType* pVal) override;
    HRESULT get_PositionIsChanged(VARIANT* pVal) override { return GetParamProperty(m_PositionIsChanged, pVal); }
    HRESULT put__PositionIsChanged(EnumPositionChange newVal) override
    {
        return PutParamReported(m_PositionIsChanged, newVal);
    }
    HRESULT get__PositionIsChanged(EnumPositionChange* pVal) override;

    // Raw commands and controller reads (root_commands.cpp); moves and position reads
    // (root_positions.cpp).
    HRESULT ReadVersion(LONG lController, BSTR* pVal) override;
    HRESULT ReadChecksum(LONG lController, BSTR* pVal) override;
    HRESULT ReadProgramName(LONG lController, BSTR* pVal) override;
    HRESULT SendData(BSTR strCommand) override;
    HRESULT GetData(BSTR strCommand, BSTR* pVal) override;
    HRESULT SetPosition(LONG lXPos, LONG lYPos, LONG lZPos, LONG lPIEZOPos, EnumPositionChange bstrValue) override;
    HRESULT GetPosition(LONG* pXPos, LONG* pYPos, LONG* pZPos, LONG* pPIEZOPos) override;
    HRESULT Save() override;
    HRESULT ShowWindow(LONG hParent, LONG bModal) override;
    HRESULT SetPositionEx(LONG lXPos, LONG lYPos, LONG lZPos, LONG lPIEZOPos, LONG lLyraOffset,
                          EnumPositionChange bstrValue) override;
    HRESULT GetPositionEx(LONG* pXPos, LONG* pYPos, LONG* pZPos, LONG* pPIEZOPos, LONG* pLyraOffset) override;

    // The lock texts: the lock events for "DEVICE LOCK STATUS: ..." texts.
    HRESULT OnLockStatus(BSTR text);

    HRESULT ReportError(HRESULT hr, const char* text) override;

    LRESULT OnStatusMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    // For tests: the event window, and whether the event thread runs.
    HWND EventWindow() const { return m_hEventWnd; }

    // The held object through its getter, which creates it on first use.
    HRESULT GetTarget(RootTarget target, CComPtr<_IDeviceLink>& out);
    // The held object if the root already holds one; never creates it.
    CComPtr<_IDeviceLink> HeldTarget(RootTarget target);

private:
    friend struct RootObjectKind;

    // get_<property> and put_<property> for one held object.
    HRESULT GetHeldObject(const RootObjectKind& kind, void** out);
    HRESULT PutHeldObject(const RootObjectKind& kind, _IDeviceLink* object);
    // Stops the event thread and waits for it; nothing when none runs.
    void StopEventThread(const char* startText, const char* endText);

    // The status decoder (root_status_decoder.cpp). Each keeps the last result of a target's
    // _OnStatusChanged in `last`.
    void DecodeStatusPage(const std::string& text, HRESULT& last);
    void RouteStatusText(BSTR text, const std::string& narrow, HRESULT& last);
    void AcceptRecipeZReport(BSTR text, const std::string& narrow, HRESULT& last);
    // Maps the changed axes to PositionIsChanged and fires its event when not 0.
    void PublishChangedAxes();
    // The Z drive's upper limit from the device; false when the query fails.
    bool QueryZLimit(LONG& upper);

    // The commands and positions (root_commands.cpp, root_positions.cpp).
    HRESULT SendOrGet(BSTR strCommand, BSTR* reply);
    HRESULT ReadController(LONG lController, int kind, BSTR* pVal);
    HRESULT MoveAxes(const LONG targets[5], EnumPositionChange axes, bool withOffset, LONG waitLimit);
    HRESULT ReadPositions(LONG* out[5]);

public:
    CKolParMemTypedEnum<EnumSystemType> m_SystemType;
    CKolParMemTypedEnum<EnumPositionChange> m_PositionIsChanged;
    BYTE m_abLastStatus[64] = {};
    HANDLE m_hEventThread = nullptr;
    DWORD m_dwEventThreadId = 0;
    CComPtr<IKavroQxDevices> m_spDevices;
    // The held objects, each as the interface its property names (seen as its _IDeviceLink).
    CComPtr<_IDeviceLink> m_spDatabase, m_spNosepiece, m_spCondenserCassette, m_spFilterBlockCassette1,
        m_spFilterBlockCassette2, m_spBarrierFilterWheel, m_spExcitationFilterWheel, m_spLightPathDrive, m_spXDrive,
        m_spYDrive, m_spZDrive, m_spPiezoZDrive, m_spLyra, m_spTIRF, m_spDiaLamp, m_spFiberIlluminator,
        m_spDiaShutter, m_spEpiShutter, m_spAuxShutter, m_spAnalyzer, m_spDSC1, m_spDSC2, m_spMainController,
        m_spRemoteController, m_spErgoController, m_spPresets, m_spLasers, m_spQM5RLaser;
    // Written by the decoder on the root's thread, read and cleared by the position methods on
    // any thread.
    std::atomic<LONG> m_lXPos{0}, m_lYPos{0}, m_lZPos{0}, m_lPiezoPos{0}, m_lLyraOffset{0};
    std::atomic<DWORD> m_nChangedAxes{0};
    std::atomic<DWORD> m_dwSetPositionTick{0};
    std::atomic<LONG> m_bStatusBusy{1};
    bool m_bCountsOwnReferences = false;

private:
    std::recursive_mutex m_objectsLock;  // the held objects; see the header comment
    std::mutex m_bindLock;               // one device choice at a time
};
