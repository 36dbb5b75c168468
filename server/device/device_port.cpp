// The port of a microscope device: open and close, the IPort members and the status value read.
#include <cstdio>
#include <cstring>

#include "framework/errors/error_codes.h"
#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/kernel/kernel.h"
#include "server/device/kavro_qx_device.h"
#include "server/log/debug_log.h"
#include "server/log/log_settings.h"
#include "platform/text/big_endian.h"

namespace qxs {

void JoinDeviceThread(HANDLE& thread, const char* tag, int slot)
{
    if (!thread) return;
    DWORD waited = 0;
    while (WaitForSingleObject(thread, 100) == WAIT_TIMEOUT) {
        waited += 100;
        if (waited == 30000) WriteDebugLog(tag, "thread still running after 30000 ms", 0, slot);
    }
    CloseHandle(thread);
    thread = nullptr;
}

int CKavroQxDevice::IsPortOpen() { return m_Link.IsOpen() ? 1 : 0; }

int CKavroQxDevice::EnsureOpen()
{
    if (!m_nOpen) OpenPort();
    return m_nOpen;
}

int CKavroQxDevice::OpenPort()
{
    char line[64];
    std::snprintf(line, sizeof line, "ConnectIndex[%d]", m_nSlot);
    WriteDebugLog("OpenPort", line, 0, m_nDeviceNumber);

    DeviceLink::OpenedHandles opened;
    const LinkOpen result = m_Link.Open(m_nDeviceNumber, &opened);
    if (result == LinkOpen::AlreadyOpen) return 1;
    if (result == LinkOpen::Failed) {
        m_nOpen = 0;
        return 0;
    }
    if (opened.read) {
        m_nDriverDeviceId = opened.driverId;
        m_strOpenPath = opened.path;
        m_nStatusSource = opened.statusSource;
    }

    // A controller seen again may have other settings than the replies kept of it.
    m_Cache.Clear();
    if (!m_pDeviceHWndEvents) m_pDeviceHWndEvents = std::make_unique<CDeviceHWndEvents>();
    LoadLogSettings();
    LoadCmdWaitTime();
    Each(m_Roles.lifecycle, &PortLifecycle::OnOpening);
    // The open-device count follows the open flag: whatever ends the open below, the flag
    // stays 1 and ClosePort takes the count back.
    if (!m_nOpen.exchange(1)) m_Link.CountOpenPort(1);

    m_Link.LogDriverInfo(m_nDeviceNumber);
    m_Link.ResetPending();
    CheckReadDevice(nullptr, "OpenPort");
    if (m_nFirstOpen == 1) {
        m_nFirstOpen = 0;
        _GetStatusEvent();
    }
    if (!m_hStatusThread) StartStatusThread();

    Each(Features(), &DeviceFeature::OnOpen);

    if (m_nDynamicConnect == 1) return 1;
    if (First(m_Roles.lifecycle, &PortLifecycle::ReadSettingsAtOpen) != 0) return 0;
    return 1;
}

void CKavroQxDevice::StartStatusThread()
{
    WriteDebugLog("OpenPort1", "Create Thread", 0, m_nSlot);
    // An earlier close may have left the stop signal set; this thread must not see it.
    ResetEvent(m_hStopEvent);
    m_hStatusThread = CreateThread(nullptr, 0, &CKavroQxDevice::ThreadFunc, this, 0, &m_dwStatusThreadId);
}

void CKavroQxDevice::JoinStatusThread()
{
    if (!m_hStatusThread) return;
    SetEvent(m_hStopEvent);
    OutputDebugStringA("CKavroQxDevice::ClosePort - wait start.\n");
    JoinDeviceThread(m_hStatusThread, "ClosePort", m_nSlot);
    OutputDebugStringA("CKavroQxDevice::ClosePort - wait end.\n");
}

int CKavroQxDevice::ClosePort()
{
    Each(m_Roles.lifecycle, &PortLifecycle::OnClose);
    if (m_nSettingsChanged == 1) SendString(CComBSTR("01D1"), nullptr);
    m_nSettingsChanged = 0;
    if (m_hStopEvent) SetEvent(m_hStopEvent);

    BOOL closed = TRUE;
    if (IsPortOpen()) closed = m_Link.Close() ? TRUE : FALSE;
    // The status thread is joined whether or not a port was open: it must not outlive the open.
    JoinStatusThread();
    if (m_nOpen.exchange(0)) m_Link.CountOpenPort(-1);
    m_pDeviceHWndEvents.reset();
    m_nQueueCount = 0;
    m_nStatusSource = -1;
    m_strOpenPath.clear();
    m_Link.MarkHandlesClosed();
    if (closed) return 1;
    return ReportError(Internal(QXS_ERROR_DRIVER), "Unable to close the device port.");
}

// --- IPort ------------------------------------------------------------------------------------

HRESULT CKavroQxDevice::Connect()
{
    ++m_nConnectCount;
    return put_Connected(1);
}

HRESULT CKavroQxDevice::Disconnect()
{
    if (m_nConnectCount > 0) --m_nConnectCount;
    return put_Connected(0);
}

HRESULT CKavroQxDevice::get_Connected(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = m_nConnectCount != 0 ? 1 : 0;
    return S_OK;
}

HRESULT CKavroQxDevice::put_Connected(LONG newVal)
{
    if (newVal == 0) return S_FALSE;
    if (m_nOpen && IsPortOpen()) return S_OK;
    if (OpenPort()) return S_OK;
    if (m_Link.IsSimulator()) return S_FALSE;
    return ReportError(Internal(QXS_ERROR_NOTCONNECTED), "");
}

HRESULT CKavroQxDevice::_LockPort() { return m_PortMutex.Lock(0) ? S_OK : S_FALSE; }

HRESULT CKavroQxDevice::_UnlockPort()
{
    m_PortMutex.Unlock();
    return S_OK;
}

HRESULT CKavroQxDevice::GetStatusValue(int offset, int* value)
{
    if (!value) return ReportError(E_POINTER, "");
    bool read = true;
    if (m_nStatusSource == -1) {
        // No poll keeps the pages (the simulator, or a driver that signals): ask for one now.
        read = m_Link.ReadPageNow(m_CheckPage);
        // The status path never sees this page: its change marks go to the cache here.
        if (read) DropMarkedSettings(m_CheckPage);
    } else {
        m_Link.StoredPage(m_CheckPage);
        if (m_CheckPage[0] != 0x40) std::memcpy(m_CheckPage, m_StatusPage, 64);
    }
    if (!read) return S_OK;
    if (offset < 0 || offset > 63) return ReportError(Internal(QXS_ERROR_INVALIDARG), "");
    const BYTE* p = m_CheckPage + offset;
    switch (offset) {
    case 34:
    case 56: *value = int(kp::text::ReadBigEndian(p, 2)); break;
    case 36:
    case 40:
    case 44:
    case 48:
    case 52: *value = int(kp::text::ReadBigEndian(p, 4)); break;
    default: *value = *p; break;
    }
    return S_OK;
}

}  // namespace qxs
