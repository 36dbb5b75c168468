// The server's object for one laser unit: slot 0 is the simulated unit, slots 1 to 100 the USB
// laser units. Its hidden window runs on the creating thread, where every status report runs;
// the status thread and the shutter and fibre wait threads only post message 1135 to it, and the
// object joins them all before it goes.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "framework/device_impl.h"
#include "idl/KavroQxS.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/com/automation/error_info.h"
#include "platform/user/atl_window.h"
#include "server/device/device_hwnd_events.h"
#include "server/device/reply_mode.h"
#include "server/laser_device/laser_packet.h"
#include "server/transport/laser_link.h"

namespace qxs {

inline constexpr UINT kLaserStatusMessage = WM_USER + 111;  // 1135: lParam 0 page, 1 shutter, 2 fibre
inline constexpr UINT kLaserIdleMessage = WM_USER + 112;    // 1136
inline constexpr LPARAM kLaserPageChanged = 0;
inline constexpr LPARAM kLaserShutterElapsed = 1;
inline constexpr LPARAM kLaserFiberElapsed = 2;

class CKavroLaserDevice : public CWindowImpl<CKavroLaserDevice>,
                          public CComObjectRootEx<CComMultiThreadModel>,
                          public CComCoClass<CKavroLaserDevice, &CLSID_KavroLaserDevice>,
                          public ISupportErrorInfo,
                          public IConnectionPointContainerImpl<CKavroLaserDevice>,
                          public IDeviceImpl<CKavroLaserDevice, IKavroLaserDevice, &IID_IKavroLaserDevice,
                                             &LIBID_KAVROQXSLib> {
public:
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CKavroLaserDevice)
        COM_INTERFACE_ENTRY2(IDispatch, IKavroLaserDevice)
        COM_INTERFACE_ENTRY2(IDevice, IKavroLaserDevice)
        COM_INTERFACE_ENTRY(IKavroLaserDevice)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CKavroLaserDevice)
        CONNECTION_POINT_ENTRY(DIID__IDeviceEvents)
    END_CONNECTION_POINT_MAP()
    BEGIN_MSG_MAP(CKavroLaserDevice)
        MESSAGE_HANDLER(kLaserStatusMessage, OnStatusMessage)
        MESSAGE_HANDLER(kLaserIdleMessage, OnIdleMessage)
    END_MSG_MAP()

    ~CKavroLaserDevice() override;

    void SetIndex(int slot);
    HRESULT FinalConstruct();
    void FinalRelease();
    // Binds a USB slot to laser unit `device` and reads its driver id (-1 when it cannot).
    void SetDeviceMemberIndex(int device);

    virtual HRESULT GetDeviceType(BSTR* pVal);
    virtual int IsPortOpen();
    virtual int OpenPort();
    virtual int ClosePort();
    virtual int EnsureOpen();
    virtual HRESULT GetStatusValue(int position, int* value);
    // Waits `ms` unless a close or the release comes first (then false).
    bool Pause(DWORD ms);

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT Fire_OnStatusChanged(BSTR text) override;
    HRESULT ReportError(HRESULT code, const char* detail) override;

    // IPort
    HRESULT get_Address(BSTR* pVal) override;
    HRESULT Connect() override;
    HRESULT Disconnect() override;
    HRESULT get_Connected(LONG* pVal) override;
    HRESULT put_Connected(LONG newVal) override;
    HRESULT _LockPort() override;
    HRESULT _UnlockPort() override;
    HRESULT get_LastResponse(BSTR* pVal) override;
    // IDevice
    HRESULT GetStringData(BSTR LockCookie, BSTR strCommand, BSTR* pVal) override;
    HRESULT GetStatusData(BSTR LockCookie, BSTR strCommand, EnumStatus* pVal) override;
    HRESULT GetLongData(BSTR LockCookie, BSTR strCommand, LONG* pVal) override;
    HRESULT SendStringData(BSTR LockCookie, BSTR strCommand, BSTR strArgument) override;
    HRESULT SendStatusData(BSTR LockCookie, BSTR strCommand, EnumStatus statusArgument) override;
    HRESULT SendLongData(BSTR LockCookie, BSTR strCommand, LONG lArgument) override;
    // IKavroLaserDevice
    HRESULT get_Overlapped(LONG* pVal) override;
    HRESULT put_Overlapped(LONG newVal) override;
    HRESULT WaitForDevice(LONG lMaxTimeouts, LONG* pVal) override;
    HRESULT _ResetWait() override;
    HRESULT get_IsAvailable(LONG* pVal) override;

    // The lock check of every command; writes (read 0) by a client other than the holder fail.
    HRESULT CheckLock(BSTR LockCookie, int read);
    // The packet protocol.
    void BuildPacketHeader();
    bool EncodeCommand(const std::string& command);
    int SendPacket();
    // Command or WaitForDevice; the name is the text of its log lines.
    HRESULT ReadDeviceData(const char* name, ReplyMode mode);
    std::string DecodeReply() const { return DecodeLaserReply(m_abReply); }
    void ReadStatusAll(BYTE* status);
    void SendCloseSequence();
    // Status texts.
    void _GetStatusEvent(LPARAM kind);
    void _GetStatusAllEvent();
    HRESULT FireText(const std::string& text);
    // The lock cookie the device holds, for its own calls.
    CComBSTR HeldCookie() const;
    // The simulated unit's device type, kept while the unit is not loaded.
    int StoreSimulatorDeviceType();
    std::string LoadSimulatorDeviceType();
    void LoadLogSettings();

    int Slot() const { return m_nIndex; }
    bool StatusThreadRuns() const { return m_hLaserThread != INVALID_HANDLE_VALUE; }

    HANDLE m_hStopEvent = nullptr;
    // Set from a close (or the release) to the next open; the pauses end on it. The status
    // thread's stop event resets when the thread takes it, so it cannot serve them.
    HANDLE m_hClosedEvent = nullptr;
    std::atomic<LONG> m_bOverlapped{0};
    int m_nPendingReplies = 0;
    int m_nIndex = 0;
    std::atomic<int> m_bOpen{0};
    std::string m_strStatus = "Not connected.";
    std::string m_strAddress;
    std::string m_strLastResponse;
    BYTE m_abLastStatus[kLaserPacketSize]{};
    int m_nConnectCount = 0;
    int m_nMemberIndex = -1;
    WORD m_wSequence = 0;
    std::string m_strStatusAllText;
    std::string m_strNormalStatusText;
    BYTE m_abPacket[kLaserPacketSize]{};
    BYTE m_abReply[kLaserPacketSize]{};
    HANDLE m_hLaserThread = INVALID_HANDLE_VALUE;
    DWORD m_dwLaserThreadId = 0;
    std::unique_ptr<CDeviceHWndEvents> m_pDeviceHWndEvents;
    std::atomic<int> m_bStatusAllPending{1};
    std::atomic<int> m_bThreadRun{0};
    HANDLE m_hShutterEvent = nullptr;
    HANDLE m_hShutterThread = nullptr;
    DWORD m_dwShutterThreadId = 0;
    HANDLE m_hFiberEvent = nullptr;
    HANDLE m_hFiberThread = nullptr;
    DWORD m_dwFiberThreadId = 0;
    std::atomic<int> m_nFiberWaitCount{0};
    HANDLE m_hStatusUpdateEvent = nullptr;
    int m_bNormalStatusRequested = 0;
    // The window handle that the worker threads post to; cleared before the window goes.
    std::atomic<HWND> m_hPostWindow{nullptr};

private:
    LRESULT OnStatusMessage(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnIdleMessage(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    // Removes one queued page-changed message 1135; shutter and fibre reports stay queued.
    bool RemoveQueuedPageMessage();
    static DWORD LaserThreadFunc(void* parameter);
    static DWORD ShutterWaitThread(void* parameter);
    static DWORD FiberWaitThread(void* parameter);
    // Cancels the running wait of a kind; true when a wait was still running.
    bool CancelWait(HANDLE event, HANDLE& thread);
    void StartWait(bool fiber);
    void JoinStatusThread();
    void CloseHandles();
    bool m_bReleased = false;
    LaserLink m_Link;
};

}  // namespace qxs
