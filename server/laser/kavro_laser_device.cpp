// The laser device's life: its events, window, port and the threads that feed its status window.
#include "server/laser/kavro_laser_device.h"

#include <cstdio>

#include "platform/base/bstr.h"
#include "platform/kernel/kernel.h"
#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "framework/errors/error_codes.h"
#include "server/errors/error_report.h"
#include "server/log/debug_log.h"
#include "server/log/laser_log.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"
#include "server/transport/usb_status_read.h"

namespace qxs {

namespace {

// SetIndex writes these two figures into the event names as literal text, so a change here leaves
// the names as they were.
constexpr DWORD kShutterWaitMs = 125;
constexpr DWORD kFiberWaitMs = 500;
// The status thread only opens this event and never creates it; if the name does not exist yet,
// that thread waits on the stop event alone.
constexpr const char* kSimulatorEvent = "Vuxan_DU_RT2I_HSFB_LNIKB";

// Fills the slot number into a name pattern: "Shutter_Event_Waitfor125ms_%02d" with slot 3 ends in
// "_03". Anything past 95 characters is cut.
std::string SlotName(const char* format, int slot)
{
    char name[96];
    std::snprintf(name, sizeof name, format, slot);
    return name;
}

// Nulls the caller's handle whether or not it was closed, so a repeated call finds nothing left to
// close.
void CloseIfValid(HANDLE& handle)
{
    if (IsValidHandle(handle)) CloseHandle(handle);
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
    CloseHandles();
}

// No thread may still be waiting on these events when this runs, as Windows leaves a wait on a
// closed handle undefined. The destructor therefore calls it last, after the joins.
void CKavroLaserDevice::CloseHandles()
{
    CloseIfValid(m_hStopEvent);
    CloseIfValid(m_hShutterEvent);
    CloseIfValid(m_hFiberEvent);
    if (m_hStatusUpdateEvent) ResetEvent(m_hStatusUpdateEvent);
    CloseIfValid(m_hStatusUpdateEvent);
}

// Drops the previous slot's events before making the new ones. All four are auto-reset and start
// unsignalled, so one signal releases one wait. They are named, so creating a name that already
// exists opens the same event instead of a fresh one.
void CKavroLaserDevice::SetIndex(int slot)
{
    m_nIndex = slot;
    if (slot == 0) m_strAddress = "QM5R DEMO";
    CloseHandles();
    m_hStopEvent = CreateEventA(nullptr, FALSE, FALSE, SlotName("1234D98D-4559-4aaa-8F17-E6362B8BC4FD_%02d", slot).c_str());
    m_hShutterEvent = CreateEventA(nullptr, FALSE, FALSE, SlotName("Shutter_Event_Waitfor125ms_%02d", slot).c_str());
    m_hFiberEvent = CreateEventA(nullptr, FALSE, FALSE, SlotName("Fiber_Event_Waitfor500ms_%02d", slot).c_str());
    m_hStatusUpdateEvent =
        CreateEventA(nullptr, FALSE, FALSE, SlotName("5BCEE99B-9596-44fa-BCFE-D649209ABFD0_StatusUpdate_%02d", slot).c_str());
}

// Creates the unshown popup window that the threads post to; messages sent there are handled on
// the thread that runs this.
HRESULT CKavroLaserDevice::FinalConstruct()
{
    CheckLaserDebugFileSize(TRUE);
    RECT rect{0, 0, 100, 100};
    Create(nullptr, rect, u"MyAtlWindow", WS_POPUP, 0);
    if (!IsWindow()) {
        // The last error can be 0 even though no window exists, and HRESULT_FROM_WIN32(0) is S_OK,
        // so E_FAIL stands in to keep the failure visible.
        const DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    m_hPostWindow = m_hWnd;
    CheckLaserDebugFileSize(FALSE);
    SetLaserOverlapEvent(m_nIndex, 1);
    return S_OK;
}

void CKavroLaserDevice::FinalRelease()
{
    // The flag is what lets the destructor tell whether this teardown has run, and a second call
    // does nothing.
    if (m_bReleased) return;
    m_bReleased = true;
    // The close sequence goes out first; then every thread is joined, whatever state the port is in.
    if (m_bThreadRun) ClosePort();
    if (m_hStopEvent) SetEvent(m_hStopEvent);
    JoinStatusThread();
    CancelWait(m_hShutterEvent, m_hShutterThread);
    CancelWait(m_hFiberEvent, m_hFiberThread);
    ClosePort();
    // Cleared only after the three threads are joined, since they read this member just before
    // posting.
    m_hPostWindow = nullptr;
    if (IsWindow()) DestroyWindow();
    SetLaserOverlapEvent(m_nIndex, 0);
}

// Rebinds the slot to another device number and refreshes the driver id. An open handle is
// replaced only when the device no longer reports itself available; slot 0, the simulator, has no
// such handle and is left alone.
void CKavroLaserDevice::SetDeviceMemberIndex(int device)
{
    if (m_nIndex == 0) return;
    m_nMemberIndex = device;
    if (IsValidHandle(m_hDevice)) {
        LONG available = 0;
        if (get_IsAvailable(&available) != S_OK || available != 1) {
            HANDLE stale = GetLaserStatusHandle(m_nIndex);
            // The status handle may be the same as the main one; without the comparison it would
            // be closed twice.
            if (IsValidHandle(stale) && stale != m_hDevice) CloseHandle(stale);
            CloseHandle(m_hDevice);
            HANDLE second = nullptr;
            m_hDevice = OpenLaserDeviceHandle(device, &second);
            SetLaserDeviceHandles(m_nIndex, m_hDevice, second);
        }
    }
    HANDLE handle = m_hDevice;
    // With no port open, a handle is borrowed just to read the id and closed again below. An id of
    // -1 means none could be read.
    const bool own = !IsValidHandle(handle);
    if (own) handle = OpenLaserDeviceHandle(device, nullptr);
    DWORD id = 0;
    m_nDriverDeviceId = IsValidHandle(handle) && GetLaserDriverDeviceId(handle, &id) ? int(id) : -1;
    if (own && IsValidHandle(handle)) CloseHandle(handle);
}

// Judges by the resource actually held, the simulator binding or the device handle, not by
// m_bOpen. ClosePort relies on this to decide whether there is anything to shut down.
int CKavroLaserDevice::IsPortOpen()
{
    if (m_nIndex == 0) return m_nSimulatorBound ? 1 : 0;
    return IsValidHandle(m_hDevice) ? 1 : 0;
}

int CKavroLaserDevice::EnsureOpen()
{
    if (!m_bOpen) OpenPort();
    return m_bOpen;
}

int CKavroLaserDevice::OpenPort()
{
    WriteLaserDebugLog("KavroLaserDevice::OpenPort", SlotName("ConnectIndex[%d]", m_nIndex).c_str(), 1, m_nMemberIndex);
    LoadLogSettings();
    if (m_nIndex > 0) {
        // Leaving here keeps an already open device from opening a second pair of handles and
        // raising the open count again.
        if (m_bOpen) return 1;
        HANDLE second = nullptr;
        HANDLE handle = OpenLaserDeviceHandle(m_nMemberIndex, &second);
        if (!IsValidHandle(handle)) {
            m_bOpen = 0;
            return 0;
        }
        m_hDevice = handle;
        DWORD id = 0;
        m_nDriverDeviceId = GetLaserDriverDeviceId(handle, &id) ? int(id) : -1;
        SetLaserDeviceHandles(m_nIndex, handle, second);
    } else {
        if (!m_nSimulatorBound) {
            m_nSimulatorBound = LoadQxDummy();
            if (m_nSimulatorBound) SendSimulatorInit();
            else FreeQxDummy();  // every load counts, also a failed one
        }
        if (!m_nSimulatorBound) {
            m_bOpen = 0;
            return 0;
        }
    }
    if (!m_pDeviceHWndEvents) m_pDeviceHWndEvents = std::make_unique<CDeviceHWndEvents>();
    m_bOpen = 1;
    // Set before the thread is created, because the thread ends itself on a failed status read
    // when this flag is 0.
    m_bThreadRun = 1;
    // A full status asked for while closed is delivered now. The flag is cleared first, so
    // OnStatusMessage does not deliver it again.
    if (m_bStatusAllPending) {
        m_bStatusAllPending = 0;
        _GetStatusAllEvent();
    }
    if (m_hLaserThread == INVALID_HANDLE_VALUE) {
        WriteLaserDebugLog("KavroLaserDevice::OpenPort1", "Create Thread", 1, m_nMemberIndex);
        ResetEvent(m_hStopEvent);  // a stop left from an earlier close must not end the new thread
        HANDLE thread = CreateThread(nullptr, 0, &CKavroLaserDevice::LaserThreadFunc, this, 0, &m_dwLaserThreadId);
        // CreateThread reports failure as null, while this member marks "no thread" with
        // INVALID_HANDLE_VALUE, the value tested above.
        m_hLaserThread = thread ? thread : INVALID_HANDLE_VALUE;
    }
    AddOpenLaserCount(1);
    return 1;
}

// Callers signal the stop event first, because the wait has no time limit.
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

// Can be called again on a closed port: the middle block is skipped and the rest only clears
// state. Inside that block the order matters, as the close sequence needs the handle or simulator
// binding that is given up right after it. Returns nonzero on success, otherwise the reported
// error.
int CKavroLaserDevice::ClosePort()
{
    if (m_hShutterEvent) SetEvent(m_hShutterEvent);
    if (m_hFiberEvent) SetEvent(m_hFiberEvent);
    if (m_hStopEvent) SetEvent(m_hStopEvent);
    BOOL closed = 1;
    if (IsPortOpen()) {
        if (m_nIndex == 0) StoreSimulatorDeviceType();
        SendCloseSequence();
        if (m_nIndex > 0) {
            // Closing both handles ends a status read the thread may be waiting in.
            HANDLE second = GetLaserStatusHandle(m_nIndex);
            if (IsValidHandle(second) && second != m_hDevice) CloseHandle(second);
            closed = CloseHandle(m_hDevice);
            m_hDevice = INVALID_HANDLE_VALUE;
        } else {
            FreeQxDummy();
            m_nSimulatorBound = 0;
        }
        SetLaserDeviceHandles(m_nIndex, nullptr, nullptr);
        AddOpenLaserCount(-1);
        OutputDebugStringA("CKavroLaserDevice::ClosePort - wait start.");
        // The event is auto-reset, so a wait may already have used up the first signal. One left
        // over afterwards is cleared by the next OpenPort.
        if (m_hStopEvent) SetEvent(m_hStopEvent);
        JoinStatusThread();
        OutputDebugStringA("CKavroLaserDevice::ClosePort - wait end.");
    }
    // The wait threads have seen their events; join them so none outlives the port.
    CancelWait(m_hShutterEvent, m_hShutterThread);
    CancelWait(m_hFiberEvent, m_hFiberThread);
    m_pDeviceHWndEvents.reset();
    m_bOpen = 0;
    m_nPendingReplies = 0;
    m_bThreadRun = 0;
    SetLaserDeviceHandles(m_nIndex, nullptr, nullptr);
    if (closed) return closed;
    return ReportError(2, "Unable to close the device port.");
}

// Turns device or simulator activity into window messages, so that OnStatusMessage does the actual
// reading of status on the window's thread.
DWORD CKavroLaserDevice::LaserThreadFunc(void* parameter)
{
    auto* self = static_cast<CKavroLaserDevice*>(parameter);
    HANDLE stop = self->m_hStopEvent;
    auto post = [self] {
        HWND window = self->m_hPostWindow;
        if (window && ::IsWindow(window)) PostMessageW(window, kLaserStatusMessage, 0, kLaserPageChanged);
    };
    if (self->IsSimulator()) {
        HANDLE page = OpenEventA(SYNCHRONIZE, FALSE, kSimulatorEvent);
        HANDLE set[2];
        DWORD count = 0;
        if (page) set[count++] = page;
        set[count++] = stop;
        for (;;) {
            Sleep(1);
            const DWORD r = WaitForMultipleObjects(count, set, FALSE, INFINITE);
            // When both events are signalled, the lowest index wins, so a page report is posted
            // before the stop is seen. Without a page event, the stop event itself sits at index
            // 0, which is why page is tested too.
            if (page && r == WAIT_OBJECT_0) {
                post();
                continue;
            }
            break;  // the stop event, or a failed wait: never spin
        }
        if (page) CloseHandle(page);
        return 0;
    }
    const int slot = self->m_nIndex;
    for (;;) {
        // The 1 ms wait paces the loop and checks for a stop at once; a failed wait also counts as
        // a stop.
        const bool stopped = WaitForSingleObject(stop, 1) != WAIT_TIMEOUT;
        if (!stopped) {
            const int r = LaserStatusFromDeviceEx(slot);
            if (r == kStatusNewPage) {
                post();
            } else if (r != kStatusNoChange) {
                if (!self->m_bThreadRun) break;
                if (WaitForSingleObject(stop, 100) != WAIT_TIMEOUT) break;
            }
        }
        if (stopped || GetOpenLaserCount() <= 0) break;
    }
    return 0;
}

// The timeout is the normal outcome and the one that reports; a signalled event means the wait was
// cancelled, and the thread ends silently.
DWORD CKavroLaserDevice::ShutterWaitThread(void* parameter)
{
    auto* self = static_cast<CKavroLaserDevice*>(parameter);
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

// Ends a wait thread and joins it. Null means "no thread" here, unlike the status thread's
// INVALID_HANDLE_VALUE.
bool CKavroLaserDevice::CancelWait(HANDLE event, HANDLE& thread)
{
    if (!thread) return false;
    SetEvent(event);
    WaitForSingleObject(thread, INFINITE);
    // A thread that had already timed out never took the signal; left set, it would cancel the
    // next wait at once.
    ResetEvent(event);
    CloseHandle(thread);
    thread = nullptr;
    return true;
}

void CKavroLaserDevice::StartWait(bool fiber)
{
    HANDLE& thread = fiber ? m_hFiberThread : m_hShutterThread;
    // The old wait is joined before the count goes up. Three quick fiber moves give 1, then back
    // to 0 and 1, then 0 and 1 again, so the one wait that reports finds a count of 1.
    CancelWait(fiber ? m_hFiberEvent : m_hShutterEvent, thread);
    if (fiber) ++m_nFiberWaitCount;
    // A wait started after a close would report for a closed port.
    ResetEvent(fiber ? m_hFiberEvent : m_hShutterEvent);
    thread = CreateThread(nullptr, 0, fiber ? &CKavroLaserDevice::FiberWaitThread : &CKavroLaserDevice::ShutterWaitThread,
                          this, 0, fiber ? &m_dwFiberThreadId : &m_dwShutterThreadId);
    if (!thread && fiber) --m_nFiberWaitCount;
}

// Merges repeated page reports. A queue of shutter, page, page, fiber becomes shutter, page,
// fiber. It must run on the window's own thread, since PeekMessageW sees only the calling thread's
// messages.
bool CKavroLaserDevice::RemoveQueuedPageMessage()
{
    if (!IsWindow()) return false;
    // Take every queued 1135 out, drop the first page report and put the others back in order.
    MSG queued[64];
    int count = 0;
    bool removed = false;
    MSG msg;
    while (count < 64 && PeekMessageW(&msg, m_hWnd, kLaserStatusMessage, kLaserStatusMessage, PM_REMOVE)) {
        if (!removed && msg.lParam == kLaserPageChanged) {
            removed = true;
            continue;
        }
        queued[count++] = msg;
    }
    for (int i = 0; i < count; ++i) PostMessageW(m_hWnd, kLaserStatusMessage, queued[i].wParam, queued[i].lParam);
    return removed;
}

// A pending full status takes the place of the message that arrived, whose own lParam is then not
// handled.
LRESULT CKavroLaserDevice::OnStatusMessage(UINT, WPARAM, LPARAM lParam, BOOL&)
{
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
    // The qualification is needed: inside the class, the member of the same name hides the
    // namespace function.
    return qxs::ReportError(kLaserDeviceErrors, code, detail ? detail : "", m_strStatus);
}

// The event sinks are called first, open port or not. The window events object exists only between
// OpenPort and ClosePort; while it does, its result is returned in place of the sinks' result, and
// otherwise the text is logged.
HRESULT CKavroLaserDevice::Fire_OnStatusChanged(BSTR text)
{
    const HRESULT hr = FireEventSinks(text);
    if (m_pDeviceHWndEvents) return m_pDeviceHWndEvents->Fire_OnStatusChanged(text ? text : u"");
    const std::string line = "ERR m_pDeviceHWndEvents is NULL Msg" + (text ? kp::bstr::ToUtf8(text) : std::string()) + "\n";
    WriteDebugLog("Fire_OnStatusChanged", line.c_str(), 0, m_nIndex);
    return hr;
}

// The BSTR belongs to this method and is freed once the event has been fired.
HRESULT CKavroLaserDevice::FireText(const std::string& text)
{
    BSTR b = kp::bstr::FromUtf8(text);
    const HRESULT hr = Fire_OnStatusChanged(b);
    SysFreeString(b);
    return hr;
}

}  // namespace qxs
