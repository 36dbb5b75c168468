// The laser device's life: its events, window, port and the threads that feed its status window.
#include "server/laser_device/kavro_laser_device.h"

#include <cstdio>

#include "platform/base/bstr.h"
#include "platform/kernel/kernel.h"
#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "framework/errors/error_codes.h"
#include "server/errors/error_report.h"
#include "server/log/debug_log.h"
#include "server/log/laser_log.h"

namespace qxs {

namespace {

constexpr DWORD kShutterWaitMs = 125;
constexpr DWORD kFiberWaitMs = 500;

std::string SlotName(const char* format, int slot)
{
    char name[96];
    std::snprintf(name, sizeof name, format, slot);
    return name;
}

// Nulling the handle lets CloseHandles run again, as it does in SetIndex and later in the
// destructor, without closing a handle twice.
void CloseIfValid(HANDLE& handle)
{
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

CKavroLaserDevice::~CKavroLaserDevice()
{
    // FinalRelease has joined every thread; an object that never went through it still may own some.
    if (!m_bReleased) FinalRelease();
    if (m_hStopEvent) ResetEvent(m_hStopEvent);
    ClosePort();
    if (IsWindow()) DestroyWindow();
    // The events go last because ClosePort still signals them and waits for the threads that use
    // them.
    CloseHandles();
}

void CKavroLaserDevice::CloseHandles()
{
    CloseIfValid(m_hStopEvent);
    CloseIfValid(m_hClosedEvent);
    CloseIfValid(m_hShutterEvent);
    CloseIfValid(m_hFiberEvent);
    if (m_hStatusUpdateEvent) ResetEvent(m_hStatusUpdateEvent);
    CloseIfValid(m_hStatusUpdateEvent);
}

// Binds the object to its slot and makes the slot's events anew. No thread may be waiting on the
// old events at this point, as their handles are closed here. OpenPort and the waits use these
// events, so this call comes first.
void CKavroLaserDevice::SetIndex(int slot)
{
    m_nIndex = slot;
    m_Link.Bind(slot);
    if (const char* address = m_Link.FixedAddress()) m_strAddress = address;
    CloseHandles();
    // A named event is shared: creating "..._03" a second time in the session opens the existing
    // one, so the slot number keeps the signals of different devices apart. It is auto-reset, so
    // one wait uses up a signal.
    m_hStopEvent = CreateEventA(nullptr, FALSE, FALSE, SlotName("1234D98D-4559-4aaa-8F17-E6362B8BC4FD_%02d", slot).c_str());
    // Manual reset, because a close must wake every Pause and keep later ones from waiting until
    // OpenPort resets it.
    m_hClosedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hShutterEvent = CreateEventA(nullptr, FALSE, FALSE, SlotName("Shutter_Event_Waitfor125ms_%02d", slot).c_str());
    m_hFiberEvent = CreateEventA(nullptr, FALSE, FALSE, SlotName("Fiber_Event_Waitfor500ms_%02d", slot).c_str());
    m_hStatusUpdateEvent =
        CreateEventA(nullptr, FALSE, FALSE, SlotName("5BCEE99B-9596-44fa-BCFE-D649209ABFD0_StatusUpdate_%02d", slot).c_str());
}

HRESULT CKavroLaserDevice::FinalConstruct()
{
    CheckLaserDebugFileSize(TRUE);
    RECT rect{0, 0, 100, 100};
    Create(nullptr, rect, u"MyAtlWindow", WS_POPUP, 0);
    if (!IsWindow()) {
        const DWORD error = GetLastError();
        // GetLastError may give 0, and HRESULT_FROM_WIN32(0) would be S_OK, so E_FAIL stands in
        // for it.
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    // The threads post to this copy of the handle, which FinalRelease clears.
    m_hPostWindow = m_hWnd;
    CheckLaserDebugFileSize(FALSE);
    m_Link.SetOverlapEvent(1);
    return S_OK;
}

void CKavroLaserDevice::FinalRelease()
{
    if (m_bReleased) return;
    // Set before the work starts, so the destructor does not run the release a second time.
    m_bReleased = true;
    // The close sequence goes out first; then every thread is joined, whatever state the port is in.
    if (m_bThreadRun) ClosePort();
    // ClosePort joins the status thread only while the link is open. Signalling and joining again
    // here covers a thread left behind by a link that was already down.
    if (m_hStopEvent) SetEvent(m_hStopEvent);
    if (m_hClosedEvent) SetEvent(m_hClosedEvent);
    JoinStatusThread();
    CancelWait(m_hShutterEvent, m_hShutterThread);
    CancelWait(m_hFiberEvent, m_hFiberThread);
    ClosePort();
    // Cleared after the joins and before the window goes, so no thread is left that could post to
    // a destroyed window.
    m_hPostWindow = nullptr;
    if (IsWindow()) DestroyWindow();
    m_Link.SetOverlapEvent(0);
}

void CKavroLaserDevice::SetDeviceMemberIndex(int device)
{
    // The device is accepted only if it reports exactly 1 as available; otherwise the old member
    // index stays.
    const bool bound = m_Link.BindDevice(device, [this] {
        LONG available = 0;
        return get_IsAvailable(&available) == S_OK && available == 1;
    });
    if (bound) m_nMemberIndex = device;
}

int CKavroLaserDevice::IsPortOpen()
{
    return m_Link.IsOpen() ? 1 : 0;
}

int CKavroLaserDevice::EnsureOpen()
{
    if (!m_bOpen) OpenPort();
    return m_bOpen;
}

// Opens the link and starts what depends on it: the window event sinks, the closed event and the
// status thread. Returns 1 when the link is open, also when it was open before, and 0 when it
// failed.
int CKavroLaserDevice::OpenPort()
{
    WriteLaserDebugLog("KavroLaserDevice::OpenPort", SlotName("ConnectIndex[%d]", m_nIndex).c_str(), 1, m_nMemberIndex);
    LoadLogSettings();
    const LinkOpen opened = m_Link.Open(m_nMemberIndex, m_bOpen != 0);
    if (opened == LinkOpen::AlreadyOpen) return 1;
    if (opened == LinkOpen::Failed) {
        m_bOpen = 0;
        return 0;
    }
    // Must exist before the first status text, since Fire_OnStatusChanged logs an error without
    // it.
    if (!m_pDeviceHWndEvents) m_pDeviceHWndEvents = std::make_unique<CDeviceHWndEvents>();
    // The last close left this event signalled, and Pause would return false at once.
    if (m_hClosedEvent) ResetEvent(m_hClosedEvent);
    m_bOpen = 1;
    // Set before the thread is created, because WaitForPages is handed this flag.
    m_bThreadRun = 1;
    if (m_bStatusAllPending) {
        m_bStatusAllPending = 0;
        _GetStatusAllEvent();
    }
    // INVALID_HANDLE_VALUE marks that there is no thread. A failed CreateThread stores it again,
    // so the next successful open makes another attempt.
    if (m_hLaserThread == INVALID_HANDLE_VALUE) {
        WriteLaserDebugLog("KavroLaserDevice::OpenPort1", "Create Thread", 1, m_nMemberIndex);
        ResetEvent(m_hStopEvent);  // a stop left from an earlier close must not end the new thread
        HANDLE thread = CreateThread(nullptr, 0, &CKavroLaserDevice::LaserThreadFunc, this, 0, &m_dwLaserThreadId);
        m_hLaserThread = thread ? thread : INVALID_HANDLE_VALUE;
    }
    m_Link.CountOpened();
    return 1;
}

// True when the full time passed, false when a close cut it short. Before SetIndex there is no
// event and it simply sleeps.
bool CKavroLaserDevice::Pause(DWORD ms)
{
    if (!m_hClosedEvent) {
        Sleep(ms);
        return true;
    }
    return WaitForSingleObject(m_hClosedEvent, ms) == WAIT_TIMEOUT;
}

// The stop event must be signalled before this call, as the wait has no time limit. A null handle
// is turned into the no-thread mark that OpenPort tests for.
void CKavroLaserDevice::JoinStatusThread()
{
    if (m_hLaserThread == INVALID_HANDLE_VALUE || m_hLaserThread == nullptr) {
        m_hLaserThread = INVALID_HANDLE_VALUE;
        return;
    }
    // The thread posts only; it never waits on this thread, so the join cannot deadlock.
    WaitForSingleObject(m_hLaserThread, INFINITE);
    CloseHandle(m_hLaserThread);
    m_hLaserThread = INVALID_HANDLE_VALUE;
}

// Wakes the waiting threads first, then sends the close sequence while the link is still open,
// closes it and joins. It can be called again on a closed port: the link part is skipped and the
// result is 1.
int CKavroLaserDevice::ClosePort()
{
    if (m_hShutterEvent) SetEvent(m_hShutterEvent);
    if (m_hFiberEvent) SetEvent(m_hFiberEvent);
    if (m_hStopEvent) SetEvent(m_hStopEvent);
    if (m_hClosedEvent) SetEvent(m_hClosedEvent);
    BOOL closed = 1;
    if (IsPortOpen()) {
        if (m_Link.SettableType()) StoreSimulatorDeviceType();
        SendCloseSequence();
        closed = m_Link.Close() ? 1 : 0;
        OutputDebugStringA("CKavroLaserDevice::ClosePort - wait start.");
        // The stop event is auto-reset, so an earlier wait may have used up the signal set above.
        if (m_hStopEvent) SetEvent(m_hStopEvent);
        JoinStatusThread();
        OutputDebugStringA("CKavroLaserDevice::ClosePort - wait end.");
    }
    // The wait threads have seen their events; join them so none outlives the port.
    CancelWait(m_hShutterEvent, m_hShutterThread);
    CancelWait(m_hFiberEvent, m_hFiberThread);
    // Dropped after the close sequence and the joins, so texts fired until then still find their
    // sinks.
    m_pDeviceHWndEvents.reset();
    m_bOpen = 0;
    m_nPendingReplies = 0;
    m_bThreadRun = 0;
    m_Link.ClearHandles();
    if (closed) return closed;
    return ReportError(2, "Unable to close the device port.");
}

// The thread only posts a message, and the status is read on the window's own thread. The stop
// event is read once at the start, so it must not be replaced while the thread runs.
DWORD CKavroLaserDevice::LaserThreadFunc(void* parameter)
{
    auto* self = static_cast<CKavroLaserDevice*>(parameter);
    HANDLE stop = self->m_hStopEvent;
    auto post = [self] {
        HWND window = self->m_hPostWindow;
        if (window && ::IsWindow(window)) PostMessageW(window, kLaserStatusMessage, 0, kLaserPageChanged);
    };
    self->m_Link.WaitForPages(stop, post, self->m_bThreadRun);
    return 0;
}

DWORD CKavroLaserDevice::ShutterWaitThread(void* parameter)
{
    auto* self = static_cast<CKavroLaserDevice*>(parameter);
    // A timeout is the normal outcome here: the 125 ms have passed and the window is told. A
    // signalled event means the wait was cancelled, and nothing is posted.
    if (WaitForSingleObject(self->m_hShutterEvent, kShutterWaitMs) == WAIT_TIMEOUT) {
        HWND window = self->m_hPostWindow;
        if (window && ::IsWindow(window)) PostMessageW(window, kLaserStatusMessage, 0, kLaserShutterElapsed);
    }
    return 0;
}

DWORD CKavroLaserDevice::FiberWaitThread(void* parameter)
{
    auto* self = static_cast<CKavroLaserDevice*>(parameter);
    if (WaitForSingleObject(self->m_hFiberEvent, kFiberWaitMs) == WAIT_TIMEOUT) {
        HWND window = self->m_hPostWindow;
        if (window && ::IsWindow(window)) PostMessageW(window, kLaserStatusMessage, 0, kLaserFiberElapsed);
    } else {
        // A cancelled wait gives its count back, so the last of several quick moves reports.
        --self->m_nFiberWaitCount;
    }
    return 0;
}

// Signals, joins, then resets. If the thread had already timed out, nobody used the signal, and
// without the reset it would cancel the next wait at once. Returns false when no thread was there.
bool CKavroLaserDevice::CancelWait(HANDLE event, HANDLE& thread)
{
    if (!thread) return false;
    SetEvent(event);
    WaitForSingleObject(thread, INFINITE);
    ResetEvent(event);
    CloseHandle(thread);
    thread = nullptr;
    return true;
}

void CKavroLaserDevice::StartWait(bool fiber)
{
    HANDLE& thread = fiber ? m_hFiberThread : m_hShutterThread;
    CancelWait(fiber ? m_hFiberEvent : m_hShutterEvent, thread);
    // Three fiber moves within 500 ms keep the count at 1: each new start cancels the running
    // wait, which takes 1 off, and then adds its own. Counting before the thread exists keeps a
    // quick cancel from going below that.
    if (fiber) ++m_nFiberWaitCount;
    // A wait started after a close would report for a closed port.
    ResetEvent(fiber ? m_hFiberEvent : m_hShutterEvent);
    thread = CreateThread(nullptr, 0, fiber ? &CKavroLaserDevice::FiberWaitThread : &CKavroLaserDevice::ShutterWaitThread,
                          this, 0, fiber ? &m_dwFiberThreadId : &m_dwShutterThreadId);
    // With no thread created, nobody else would give the count back.
    if (!thread && fiber) --m_nFiberWaitCount;
}

// Merges page reports: with page, shutter, page in the queue, the first page goes and shutter,
// page are posted again. OnStatusMessage calls it while handling a page report, so that one status
// read serves two reports.
bool CKavroLaserDevice::RemoveQueuedPageMessage()
{
    if (!IsWindow()) return false;
    // Take every queued 1135 out, drop the first page report and put the others back in order.
    MSG queued[64];
    int count = 0;
    bool removed = false;
    MSG msg;
    while (count < 64 && kp::user::ServingPeekMessage<13>(&msg, m_hWnd, kLaserStatusMessage, kLaserStatusMessage, PM_REMOVE)) {
        if (!removed && msg.lParam == kLaserPageChanged) {
            removed = true;
            continue;
        }
        queued[count++] = msg;
    }
    for (int i = 0; i < count; ++i) PostMessageW(m_hWnd, kLaserStatusMessage, queued[i].wParam, queued[i].lParam);
    return removed;
}

LRESULT CKavroLaserDevice::OnStatusMessage(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // The status event goes on with the device after it fired a text.
    const auto alive = HoldWhileFiring();
    // A pending full status takes the place of this message, whatever it reported. The flag is
    // cleared first, so a message arriving during the call is handled normally.
    if (m_bStatusAllPending) {
        m_bStatusAllPending = 0;
        _GetStatusAllEvent();
        return 0;
    }
    if (lParam == kLaserPageChanged) RemoveQueuedPageMessage();
    _GetStatusEvent(lParam);
    return 0;
}

HRESULT CKavroLaserDevice::InterfaceSupportsErrorInfo(REFIID riid)
{
    return riid == IID_IKavroLaserDevice ? S_OK : S_FALSE;
}

HRESULT CKavroLaserDevice::ReportError(HRESULT code, const char* detail)
{
    return qxs::ReportError(kLaserDeviceErrors, code, detail ? detail : "", m_strStatus);
}

HRESULT CKavroLaserDevice::Fire_OnStatusChanged(BSTR text)
{
    // A sink may drop the last outside reference while it is called, and members are still used
    // after that.
    const auto alive = HoldWhileFiring();
    const HRESULT hr = FireEventSinks(text);
    // With the window sinks present their result is returned; the result of FireEventSinks counts
    // only when they are missing. A null text reaches them as an empty string.
    if (m_pDeviceHWndEvents) return m_pDeviceHWndEvents->Fire_OnStatusChanged(text ? text : u"");
    const std::string line = "ERR m_pDeviceHWndEvents is NULL Msg" + (text ? kp::bstr::ToUtf8(text) : std::string()) + "\n";
    WriteDebugLog("Fire_OnStatusChanged", line.c_str(), 0, m_nIndex);
    return hr;
}

HRESULT CKavroLaserDevice::FireText(const std::string& text)
{
    return Fire_OnStatusChanged(CComBSTR::FromUtf8(text));
}

CComBSTR CKavroLaserDevice::HeldCookie() const
{
    return CComBSTR::FromUtf8(m_strLockCookie);
}

}  // namespace qxs
