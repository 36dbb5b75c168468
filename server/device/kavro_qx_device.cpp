// The microscope device object: construction, slot, hidden window, its messages, the end of
// its life, and its small properties.
#include "server/device/kavro_qx_device.h"

#include <cstdio>
#include <cstring>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/kernel/kernel.h"
#include "framework/errors/error_codes.h"
#include "server/errors/error_report.h"
#include "server/device/status_texts.h"
#include "server/log/debug_log.h"

namespace qxs {

CKavroQxDevice::CKavroQxDevice() { m_ullReplyDeadline = GetTickCount64(); }

CKavroQxDevice::~CKavroQxDevice()
{
    // Normally FinalRelease has done this; a device that never got there is ended here, and
    // every thread it owns is joined before the event they wait on goes.
    EndThreadsAndWindow();
    if (m_hStopEvent) {
        CloseHandle(m_hStopEvent);
        m_hStopEvent = nullptr;
    }
}

void CKavroQxDevice::SetIndex(int slot)
{
    m_bIndexSet = true;
    BindSlot(slot);
    char address[16];
    std::snprintf(address, sizeof address, "COM%d", slot);
    m_strAddress = slot > 0 ? address : "Qx DEMO";
    m_Link.ClearHandles();
    // Every device has a stop event of its own, so no other object can end its threads.
    // Manual reset: the status thread and every feature's thread see it; an open resets it.
    if (!m_hStopEvent) m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

void CKavroQxDevice::BindSlot(int slot)
{
    m_nSlot = slot;
    m_Link.Bind(slot);
}

HRESULT CKavroQxDevice::FinalConstruct()
{
    if (!m_bIndexSet) SetIndex(0);  // a stand-alone device is the simulator
    if (DeviceServicesFactory factory = GetDeviceServicesFactory()) m_Services = factory(*this);
    m_Roles = FeatureRoles::Of(m_Services.features);
    RECT rect{0, 0, 100, 100};
    Create(nullptr, rect, u"MyAtlWindow", WS_POPUP, 0);
    m_Link.SetOverlapEvent(1);
    if (IsWindow()) return S_OK;
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

void CKavroQxDevice::FinalRelease()
{
    if (m_bReleased) return;
    m_bReleased = true;
    Each(m_Roles.lifecycle, &PortLifecycle::OnRelease);
    if (int run = 0; First(m_Roles.pages, &StatusPageTaker::ReportRunState, &run) && run != 0) Each(m_Roles.lifecycle, &PortLifecycle::OnDeviceEnding);
    if (m_StatusPage[31] & 0x01) SendString(CComBSTR("13B0,1,0,0,0"), nullptr);
    // Every thread of the device is joined here: none may outlive the object.
    EndThreadsAndWindow();
    m_Link.SetOverlapEvent(0);
}

void CKavroQxDevice::EndThreadsAndWindow()
{
    if (m_bEnded) return;
    m_bEnded = true;
    ClosePort();
    DropDeferredTexts();
    if (IsWindow()) DestroyWindow();
}

void CKavroQxDevice::DropDeferredTexts()
{
    // Texts still queued for the window would be lost with it: free them.
    if (!IsWindow()) return;
    MSG msg;
    while (kp::user::ServingPeekMessage<13>(&msg, m_hWnd, kDeferredWorkMessage, kDeferredWorkMessage, PM_REMOVE)) {
        if (CarriesText(DeferredWork(msg.wParam))) delete reinterpret_cast<std::string*>(msg.lParam);
    }
}

HRESULT CKavroQxDevice::InterfaceSupportsErrorInfo(REFIID riid)
{
    return riid == IID_IKavroQxDevice ? S_OK : S_FALSE;
}

HRESULT CKavroQxDevice::ReportError(HRESULT code, const char* detail)
{
    return qxs::ReportError(kMicroscopeDeviceErrors, code, detail ? detail : "", m_strErrorText);
}

// --- window messages --------------------------------------------------------------------------

LRESULT CKavroQxDevice::OnStatusChangedMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The page's features and the busy check go on after the texts are fired.
    const auto alive = HoldWhileFiring();
    return OnChangeFire(wParam, lParam);
}

LRESULT CKavroQxDevice::OnConnectedMessage(UINT, WPARAM, LPARAM, BOOL&)
{
    FireText(kDeviceConnectedText);
    return 0;
}

LRESULT CKavroQxDevice::OnDisconnectedMessage(UINT, WPARAM, LPARAM, BOOL&)
{
    FireText(kDeviceDisconnectedText);
    return 0;
}

// --- properties ------------------------------------------------------------------------------

HRESULT CKavroQxDevice::get_Address(BSTR* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (m_Link.IsSimulator()) {
        *pVal = kp::bstr::FromUtf8(m_strAddress);
        return S_OK;
    }
    LONG available = 0;
    get_IsAvailable(&available);
    char text[32];
    std::snprintf(text, sizeof text, "USB_DEVICE(%d)", m_nSlot);
    *pVal = kp::bstr::FromUtf8(available == 1 ? text : "Not Connected.");
    return S_OK;
}

HRESULT CKavroQxDevice::get_LastResponse(BSTR* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = kp::bstr::FromUtf8(m_strLastResponse);
    return S_OK;
}

HRESULT CKavroQxDevice::get_Overlapped(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = m_lOverlapped;
    return S_OK;
}

HRESULT CKavroQxDevice::_ResetWait()
{
    m_nQueueCount = 0;
    return S_OK;
}

HRESULT CKavroQxDevice::get_IsAvailable(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    const int available = m_Link.Availability(m_nDeviceNumber);
    if (available < 0) return ReportError(E_FAIL, "");
    *pVal = available;
    return S_OK;
}

HRESULT CKavroQxDevice::get_ControllerType(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    auto asks = [&](const char* command, const char* argument) {
        CComBSTR reply(argument);
        return SUCCEEDED(GetString(CComBSTR(command), &reply));
    };
    const bool a = asks("0811", "v1.00");
    const bool b = asks("0821", "v1.00");
    const bool c = asks("0841", "v1.00");
    const bool d = asks("29AA", "1,1,0,1");
    LONG type = -1;
    if (a && b) type = 1;
    else if (a && c) type = 2;
    else if (d && b) type = 3;
    else if (d && c) type = 4;
    else if (a) type = 5;
    else if (d) type = 6;
    else if (b) type = 7;
    else if (c) type = 8;
    *pVal = type;
    return S_OK;
}

HRESULT CKavroQxDevice::get_LastError(LONG accessory, LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (accessory < 0 || accessory > 26) return ReportError(Internal(QXS_ERROR_INVALIDARG), "");
    int value = m_AccessoryErrors[size_t(accessory)];
    *pVal = value >= 16 ? value - 16 : value;
    return S_OK;
}

void CKavroQxDevice::StoreAccessoryResult(int code, int value)
{
    if (code == kAccessoryResultAom) SetAccessoryError(kAccessoryAOM, value);
    if (code == kAccessoryResultLaserShutter) SetAccessoryError(kAccessoryLaserShutter, value);
    // The analyzer's entry follows while the kept page shows an analyzer that "19A3" names.
    if ((KeptPage()[8] & 0x03) == 2 && GetTurretCode("19A3") != 0) SetAccessoryError(kAccessoryAnalyzer, value);
}

// The poll and the focus-hold wait are the features'.
HRESULT CKavroQxDevice::_OnPollingTimer()
{
    HRESULT hr = E_NOTIMPL;
    First(m_Roles.calls, &DeviceCallAnswerer::TakePoll, &hr);
    return ReportError(hr, "");
}
HRESULT CKavroQxDevice::WaitForLyra(LONG waitMs, LONG* value, LONG* status)
{
    HRESULT hr = E_NOTIMPL;
    First(m_Roles.calls, &DeviceCallAnswerer::AnswerWaitForLyra, waitMs, value, status, &hr);
    return ReportError(hr, "");
}

int CKavroQxDevice::QueryLocalDatabase(BSTR command, BSTR* reply) { return First(m_Roles.reads, &AnsweredReads::TakeLocalRead, command, reply) ? 0 : 1; }
// --- what the features ask of the device -------------------------------------------------------

HRESULT CKavroQxDevice::GetString(BSTR command, BSTR* reply) { return GetStringData(HeldCookie(), command, reply); }
HRESULT CKavroQxDevice::GetLong(BSTR command, LONG* value) { return GetLongData(HeldCookie(), command, value); }
HRESULT CKavroQxDevice::GetStatus(BSTR command, EnumStatus* value) { return GetStatusData(HeldCookie(), command, value); }
HRESULT CKavroQxDevice::SendString(BSTR command, BSTR argument) { return SendStringData(HeldCookie(), command, argument); }
HRESULT CKavroQxDevice::GetControllerString(BSTR command, BSTR* reply) { return _GetStringData(HeldCookie(), command, reply); }


void CKavroQxDevice::PostDeferred(DeferredWork work, LPARAM lParam)
{
    // The window may be gone (a device ending): the work goes with it.
    if (!::IsWindow(m_hWnd) || !PostMessageW(m_hWnd, kDeferredWorkMessage, WPARAM(work), lParam)) {
        if (CarriesText(work)) delete reinterpret_cast<std::string*>(lParam);
    }
}

void CKavroQxDevice::PostText(const std::string& text)
{
    PostDeferred(DeferredWork::FireText, reinterpret_cast<LPARAM>(new std::string(text)));
}

void CKavroQxDevice::PostCommand(const std::string& command)
{
    PostDeferred(DeferredWork::SendCommand, reinterpret_cast<LPARAM>(new std::string(command)));
}

void CKavroQxDevice::PostStep(const DeviceFeature& feature, int step)
{
    for (size_t i = 0; i < m_Services.features.size(); ++i)
        if (m_Services.features[i].get() == &feature) PostDeferred(DeferredWork::FeatureStep, LPARAM(i << 16 | size_t(step & 0xFFFF)));
}

void CKavroQxDevice::PostStatusCheck()
{
    if (::IsWindow(m_hWnd)) PostMessageW(m_hWnd, kStatusChangedMessage, 0, 0);
}

void CKavroQxDevice::DropStatusChecks()
{
    MSG msg;
    kp::user::ServingPeekMessage<13>(&msg, nullptr, kStatusChangedMessage, kStatusChangedMessage, PM_REMOVE);
}

// A plain wait, like the device's other waits for the controller and its threads: it serves
// nothing (reentrancy #14).
bool CKavroQxDevice::Pause(DWORD ms)
{
    if (!m_hStopEvent) {
        Sleep(ms);
        return true;
    }
    return WaitForSingleObject(m_hStopEvent, ms) == WAIT_TIMEOUT;
}

// --- status texts to the clients -------------------------------------------------------------

HRESULT CKavroQxDevice::FireText(const std::string& text)
{
    return Fire_OnStatusChanged(CComBSTR::FromUtf8(text));
}

HRESULT CKavroQxDevice::Fire_OnStatusChanged(BSTR text)
{
    const auto alive = HoldWhileFiring();
    HRESULT hr = FireEventSinks(text);
    if (m_pDeviceHWndEvents) {
        m_pDeviceHWndEvents->Fire_OnStatusChanged(text ? text : u"");
        return 0;
    }
    std::string line = "ERR m_pDeviceHWndEvents is NULL Msg" + kp::bstr::ToUtf8(text) + "\n";
    WriteDebugLog("Fire_OnStatusChanged", line.c_str(), 0, m_nSlot);
    return hr;
}

}  // namespace qxs
