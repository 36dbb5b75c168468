// The server's object for one microscope controller: slot 0 is the simulator, slots 1 to 100
// the USB controllers. Its hidden window runs on the creating (main) thread, where every
// interface call and every status text runs too; the status thread and the features' threads
// only post messages to the window, and the object joins them before it goes.
//
// The features are objects behind DeviceFeature (device_feature.h) and the roles they play
// (feature_roles.h), each with its own state, that the device calls at its moments in the order
// its services (device_services.h) gave them;
// each reaches the device only through the small interfaces it was handed (feature_host.h lists
// them). The device names none of them.
#pragma once

#include <array>
#include <cstring>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "framework/device_impl.h"
#include "idl/KavroQxS.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/com/automation/error_info.h"
#include "platform/user/atl_window.h"
#include "server/codec/packet_codec.h"
#include "server/device/command_exchange.h"
#include "server/device/command_under_way.h"
#include "server/device/device_feature.h"
#include "server/device/feature_roles.h"
#include "server/device/feature_host.h"
#include "server/device/device_hwnd_events.h"
#include "server/device/device_services.h"
#include "server/device/reply_mode.h"
#include "server/device/setting_memory_cache.h"
#include "server/transport/device_link.h"

namespace qxs {

// Messages of the hidden window.
inline constexpr UINT kStatusChangedMessage = WM_USER + 101;  // 1125
inline constexpr UINT kConnectedMessage = WM_USER + 102;      // 1126
inline constexpr UINT kDisconnectedMessage = WM_USER + 103;   // 1127
inline constexpr UINT kDeferredWorkMessage = WM_USER + 104;   // 1128
// What message 1128 carries (its wParam). A text to fire and a command to send come as a heap
// text that the window owns (lParam); a feature's step names the feature by its place in the
// services' list and the step it asked for.
enum class DeferredWork : WPARAM {
    FireText = 2,
    SendCommand = 3,
    FeatureStep = 4,
};
inline bool CarriesText(DeferredWork work) { return work == DeferredWork::FireText || work == DeferredWork::SendCommand; }

// A call of the reply reader waits at most this long in all, whatever its reads take.
inline constexpr DWORD kReadCallBudgetMs = 60000;
inline constexpr DWORD kReplyDeadlineMs = 10000;

class CKavroQxDevice : public CWindowImpl<CKavroQxDevice>,
                       public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<CKavroQxDevice, &CLSID_KavroQxDevice>,
                       public ISupportErrorInfo,
                       public IConnectionPointContainerImpl<CKavroQxDevice>,
                       public IDeviceImpl<CKavroQxDevice, IKavroQxDevice, &IID_IKavroQxDevice, &LIBID_KAVROQXSLib>,
                       public FeatureHost {
public:
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CKavroQxDevice)
        COM_INTERFACE_ENTRY2(IDispatch, IKavroQxDevice)
        COM_INTERFACE_ENTRY2(IDevice, IKavroQxDevice)
        COM_INTERFACE_ENTRY(IKavroQxDevice)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CKavroQxDevice)
        CONNECTION_POINT_ENTRY(DIID__IDeviceEvents)
    END_CONNECTION_POINT_MAP()
    BEGIN_MSG_MAP(CKavroQxDevice)
        MESSAGE_HANDLER(kStatusChangedMessage, OnStatusChangedMessage)
        MESSAGE_HANDLER(kConnectedMessage, OnConnectedMessage)
        MESSAGE_HANDLER(kDisconnectedMessage, OnDisconnectedMessage)
        MESSAGE_HANDLER(kDeferredWorkMessage, OnDeferredWorkMessage)
    END_MSG_MAP()

    CKavroQxDevice();
    ~CKavroQxDevice() override;

    // Life (collection items: SetIndex, FinalConstruct; a stand-alone object is slot 0).
    void SetIndex(int slot);
    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    // Primary operations.
    virtual int IsSimulator() const { return m_Link.IsSimulator() ? 1 : 0; }
    int IsPortOpen() override;
    virtual int OpenPort();
    virtual int ClosePort();
    int EnsureOpen() override;
    virtual HRESULT GetStatusValue(int offset, int* value);
    // A command no keyword took, answered by a feature from what it keeps: 0 when answered.
    virtual int QueryLocalDatabase(BSTR command, BSTR* reply);
    // A bare controller read: no pseudo-commands, no local answers, no cache, no rewrites.
    virtual HRESULT _GetStringData(BSTR LockCookie, BSTR strCommand, BSTR* pVal);

    // Binding to the USB device of enumeration number `device` (a no-op for slot 0). An open
    // slot stays with the controller it has open: `device` must then be its number in the
    // current enumeration (the collection finds it by its interface path).
    void BindUsbDevice(int device);
    // The interface path of the controller the port has open; empty while closed or slot 0.
    const std::string& OpenDevicePath() const { return m_strOpenPath; }

    // IPort
    HRESULT get_Address(BSTR* pVal) override;
    HRESULT Connect() override;
    HRESULT Disconnect() override;
    HRESULT get_Connected(LONG* pVal) override;
    HRESULT put_Connected(LONG newVal) override;
    HRESULT _LockPort() override;
    HRESULT _UnlockPort() override;
    HRESULT get_LastResponse(BSTR* pVal) override;
    // IDevice commands: the command interpreter.
    HRESULT GetStringData(BSTR LockCookie, BSTR strCommand, BSTR* pVal) override;
    HRESULT GetStatusData(BSTR LockCookie, BSTR strCommand, EnumStatus* pVal) override;
    HRESULT GetLongData(BSTR LockCookie, BSTR strCommand, LONG* pVal) override;
    HRESULT SendStringData(BSTR LockCookie, BSTR strCommand, BSTR strArgument) override;
    HRESULT SendStatusData(BSTR LockCookie, BSTR strCommand, EnumStatus statusArgument) override;
    HRESULT SendLongData(BSTR LockCookie, BSTR strCommand, LONG lArgument) override;
    // Lets every command through; only frees another client's lock left TIMEOUT PENDING.
    HRESULT CheckLock(BSTR LockCookie);
    // IKavroQxDevice
    HRESULT get_Overlapped(LONG* pVal) override;
    HRESULT put_Overlapped(LONG newVal) override;
    HRESULT WaitForDevice(LONG maxMs, LONG* remaining) override;
    HRESULT _ResetWait() override;
    HRESULT get_IsAvailable(LONG* pVal) override;
    HRESULT get_ControllerType(LONG* pVal) override;
    HRESULT get_LastError(LONG accessory, LONG* pVal) override;
    HRESULT _OnPollingTimer() override;
    HRESULT WaitForLyra(LONG, LONG*, LONG*) override;

    HRESULT Fire_OnStatusChanged(BSTR text) override;
    HRESULT ReportError(HRESULT code, const char* detail) override;
    // The text in UTF-8, fired on the calling thread.
    HRESULT FireText(const std::string& text) override;

    // --- what the features ask of the device (feature_host.h) -------------------------------
    HRESULT GetString(BSTR command, BSTR* reply) override;
    HRESULT GetLong(BSTR command, LONG* value) override;
    HRESULT GetStatus(BSTR command, EnumStatus* value) override;
    HRESULT SendString(BSTR command, BSTR argument) override;
    HRESULT GetControllerString(BSTR command, BSTR* reply) override;
    HRESULT ReadReply(const char* tag, ReplyMode mode, int resend, uint64_t deadline) override
    {
        RaiseReplyDeadline(deadline);
        return ReadDeviceData(tag, mode, resend);
    }
    const Packet& ReplyPacket() const override { return m_codec.ReplyPacket(); }
    void ClearReplyPacket() override { m_codec.ReplyPacket().fill(0); }
    const Packet& CommandPacket() const override { return m_codec.CommandPacket(); }
    int ShowSimulatorWindow(void* owner, int show) override { return m_Link.ShowWindow(owner, show); }
    HRESULT SetOverlapped(LONG on) override { return put_Overlapped(on); }
    void DropStatusChecks() override;
    void PostText(const std::string& text) override;
    void PostCommand(const std::string& command) override;
    void PostStep(const DeviceFeature& feature, int step) override;
    void PostStatusCheck() override;
    bool StoredPage(BYTE* page) override { return m_Link.StoredPage(page); }
    bool LatestPage(BYTE* page) override { return m_Link.LatestPage(page); }
    bool Pause(DWORD ms) override;
    void HoldPort() override { m_PortMutex.Lock(INFINITE); }
    bool TryHoldPort() override { return _LockPort() == S_OK; }
    void ReleasePort() override { m_PortMutex.Unlock(); }
    const ControllerFindings& Controller() const override { return m_Controller; }
    bool AnyFeatureHoldsZ() override { return First(m_Roles.pages, &StatusPageTaker::HoldsZ); }

    // The reply engine.
    int SendPacket();
    HRESULT ReadDeviceData(const char* tag, ReplyMode mode, int resend);
    int CheckReadDevice(BYTE* reply, const char* tag);
    // After a wait's read: the commands the features found will not be answered leave the queue.
    void DropUnansweredCommands();
    // Encodes, sends, counts and reads one command, as `how` says (command_exchange.h). An
    // exchange or read started inside another leaves the outer command's packet as it found it
    // (command_under_way.h).
    HRESULT Exchange(const std::string& command, const CommandExchange& how) override;

    // The per-user settings read at each open.
    void LoadLogSettings();
    void LoadCmdWaitTime();

    // The setting memory cache.
    int GetCachedReply(const std::string& command, BSTR* reply);
    void StoreCachedReply(const std::string& command, const std::string& reply);
    void InvalidateCache(const std::string& command);
    // Drops what a status page's change marks name; every page read from the controller passes
    // here, kept or not.
    void DropMarkedSettings(const BYTE* page);
    // The last kept page says that the controller marks changed settings; before the status
    // path keeps one, the last page read from the controller says it.
    bool ChangesMarked() const;
    // Reply lookups: the position of a cassette ("19A3", "19A4") or the shutter setting
    // ("19B1", "19B2") from its reply; 0 when the read fails.
    int GetTurretCode(const char* code);
    static bool IsCachedCommand(const char* command, const char* code);

    // The status path.
    static DWORD ThreadFunc(void* parameter);
    LRESULT OnChangeFire(WPARAM wParam, LPARAM lParam);
    void _GetStatus();
    void _GetStatusEvent();
    HRESULT QueryStatusCode(const char* command, BYTE* image) override;

    // How long one call of the reply reader may take in all (tests shorten it).
    void SetReadCallBudget(DWORD ms) { m_dwReadBudgetMs = ms; }
    // How long after a send the reader re-sends what is pending (tests shorten it).
    void SetReplyDeadlineInterval(DWORD ms) { m_dwReplyDeadlineMs = ms; }

    // The device's feature of type F, or null when its services gave it none (for tests: the
    // features are handed the ones they ask).
    template <class F>
    F* FindFeature() const
    {
        for (const std::unique_ptr<DeviceFeature>& feature : m_Services.features)
            if (F* found = dynamic_cast<F*>(feature.get())) return found;
        return nullptr;
    }

    int Slot() const override { return m_nSlot; }
    // Sets the slot and binds its link to the controller (SetIndex does both).
    void BindSlot(int slot);
    DeviceLink& Link() { return m_Link; }
    PacketCodec& Codec() { return m_codec; }
    HANDLE StopEvent() const override { return m_hStopEvent; }
    bool StatusThreadRuns() const { return m_hStatusThread != nullptr; }
    HANDLE StatusThread() const { return m_hStatusThread; }
    // Page reads by _GetStatus, for the log and for tests.
    int StatusReads() const { return m_nStatusReads; }
    // The port's state as the log and the tests see it.
    const std::string& ErrorText() const { return m_strErrorText; }
    const std::string& AddressText() const { return m_strAddress; }
    // The collection names a slot after the controller's interface path.
    void SetAddressText(const std::string& text) { m_strAddress = text; }
    int ConnectCount() const { return m_nConnectCount; }
    int DeviceNumber() const { return m_nDeviceNumber; }
    int DriverDeviceId() const { return m_nDriverDeviceId; }
    DWORD LogLevel() const { return m_dwLogLevel; }
    // 1 from an open's start until the close: set before the open's first reads, whether or
    // not they answer (IsPortOpen asks the link).
    int OpenFlag() const { return m_nOpen; }
    // 1 when the status thread polls and keeps the pages (a driver with a version); -1 when
    // pages come by signal or on request (the simulator, a driver that signals).
    int StatusSource() const { return m_nStatusSource; }
    void SetStatusSource(int source) { m_nStatusSource = source; }
    // 1 while a one-query open is in force.
    int DynamicConnect() const { return m_nDynamicConnect; }
    void SetDynamicConnect(int on) { m_nDynamicConnect = on; }
    // The next open skips the first full status read (a controller that answers only what a
    // test queues).
    void SkipFirstStatusRead() { m_nFirstOpen = 0; }
    void SetAccessoryError(int accessory, int value) { m_AccessoryErrors[size_t(accessory)] = value; }
    void StoreAccessoryResult(int code, int value) override;
    int AccessoryError(int accessory) const { return m_AccessoryErrors[size_t(accessory)]; }

    bool IsOverlapped() const override { return m_lOverlapped == 1; }
    int QueueCount() const override { return m_nQueueCount; }
    const BYTE* KeptPage() const override { return m_StatusPage; }
    const BYTE* CheckPage() const override { return m_CheckPage; }
    bool RefreshCheckPage() override { return m_Link.LatestPage(m_CheckPage); }
    void TakeLatestAsCheckPage() override
    {
        BYTE page[64];
        if (m_Link.LatestPage(page)) std::memcpy(m_CheckPage, page, sizeof page);
    }
    void NoteSettingsChanged() override { m_nSettingsChanged = 1; }
    int SettingsChanged() const { return m_nSettingsChanged; }
    const std::string* CachedText(std::string_view code) const override { return m_Cache.Find(code, nullptr); }
    void SetCachedText(std::string_view code, const std::string& text) override
    {
        m_Cache.Store(code, text, ChangesMarked());
    }
    // The reader waits for a reply until at least `deadline` (GetTickCount64); 0 changes nothing.
    void RaiseReplyDeadline(uint64_t deadline)
    {
        if (deadline > m_ullReplyDeadline) m_ullReplyDeadline = deadline;
    }

private:
    friend struct DeviceCoreAccess;  // tests stand for what the device's own paths leave here

    // The core's own, behind the functions above (value-initialised; the rest of the start
    // values in the constructor).
    LONG m_lOverlapped = 0;
    int m_nQueueCount = 0;
    BYTE m_StatusPage[64]{};
    int m_nPageMarks = -1;  // change marks of the last page read: -1 none read yet, 0 or 1
    int m_nSettingsChanged = 0;
    SettingMemoryCache m_Cache;
    uint64_t m_ullReplyDeadline = 0;
    BYTE m_CheckPage[64]{};
    int m_nCommandsUnderWay = 0;  // exchanges and reads not yet ended

    LRESULT OnStatusChangedMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
    LRESULT OnConnectedMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDisconnectedMessage(UINT, WPARAM, LPARAM, BOOL&);
    // Deferred work (message 1128): the device fires texts and sends commands; a feature's step
    // goes back to the feature that posted it.
    LRESULT OnDeferredWorkMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
    // Frees the text it carries when the window cannot take it.
    void PostDeferred(DeferredWork work, LPARAM lParam);
    // The lock cookie the device holds, for its own requests.
    CComBSTR HeldCookie() const { return CComBSTR(m_strLockCookie.c_str()); }

    HRESULT TransmitFail(bool fromDeadline);
    void StartStatusThread();
    void JoinStatusThread();
    bool ReadPage(BYTE* page);
    void DropDeferredTexts();
    // Once in the device's life: the port closed (its features' threads and the status thread
    // joined there), the texts still queued freed, the window gone.
    void EndThreadsAndWindow();
    bool m_bEnded = false;

    // A moment walked over its players in the services' order: every one, or up to the first
    // that takes it (its non-zero answer). The players are the features (DeviceFeature's shared
    // moments) or one role's list.
    template <class Players, class Role, class... Params, class... Args>
    static void Each(const Players& players, void (Role::*moment)(Params...), Args&&... args)
    {
        for (const auto& player : players) ((*player).*moment)(args...);
    }
    template <class Players, class Role, class Answer, class... Params, class... Args>
    static Answer First(const Players& players, Answer (Role::*moment)(Params...), Args&&... args)
    {
        for (const auto& player : players)
            if (const Answer answer = ((*player).*moment)(args...)) return answer;
        return Answer{};
    }
    const std::vector<std::unique_ptr<DeviceFeature>>& Features() const { return m_Services.features; }

    PacketCodec m_codec;
    DeviceLink m_Link;
    DeviceServices m_Services;  // what the program's factory made for this device
    FeatureRoles m_Roles;       // its features by the roles they play
    DWORD m_dwReadBudgetMs = kReadCallBudgetMs;
    DWORD m_dwReplyDeadlineMs = kReplyDeadlineMs;
    bool m_bIndexSet = false;
    bool m_bReleased = false;
    bool m_bCloseAbortSent = false;
    std::string m_strOpenPath;
    // Only the device's own: features reach them through the accessors above.
    int m_nSlot = 0;
    HANDLE m_hStatusThread = nullptr;
    DWORD m_dwStatusThreadId = 0;
    int m_nLogSizeLimit = 64;
    std::array<int, 27> m_AccessoryErrors{};
    ControllerFindings m_Controller;
    int m_nStatusReads = 0;
    HANDLE m_hStopEvent = nullptr;
    std::string m_strErrorText = "Not connected.";
    std::string m_strAddress;
    std::string m_strLastResponse;
    int m_nConnectCount = 0;
    int m_nDeviceNumber = -1;
    std::unique_ptr<CDeviceHWndEvents> m_pDeviceHWndEvents;
    // Read by the status thread as it starts; a refresh of the collection may rebind the slot.
    std::atomic<int> m_nDriverDeviceId{-1};
    DWORD m_dwLogLevel = 0;
    std::atomic<int> m_nOpen{0};
    int m_nDynamicConnect = 0;
    int m_nFirstOpen = 1;
    std::atomic<int> m_nStatusSource{-1};
};

}  // namespace qxs
