/*
 * Gives a laser slot its address text, a hidden window and the driver id of its USB unit.
 * FinalConstruct creates the window and FinalRelease destroys it; the destructor catches a window
 * still left. SetDeviceMemberIndex works from the stored slot, so SetIndex must run first.
 */
#include "server/device/kavro_laser_device.h"

#include "platform/base/bstr.h"
#include "server/errors/error_report.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"

namespace qxs {

CKavroLaserDevice::~CKavroLaserDevice()
{
    if (IsWindow()) DestroyWindow();
}

void CKavroLaserDevice::SetIndex(int slot)
{
    m_nSlot = slot;
    // Other slots keep the address they had.
    if (slot == 0) m_strAddress = "QM5R DEMO";
}

HRESULT CKavroLaserDevice::FinalConstruct()
{
    RECT rect{0, 0, 100, 100};
    Create(nullptr, rect, u"MyAtlWindow", WS_POPUP, 0);
    if (IsWindow()) return S_OK;
    DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) is S_OK, so a zero error becomes E_FAIL; otherwise a missing window
    // would pass as success.
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

void CKavroLaserDevice::FinalRelease()
{
    if (IsWindow()) DestroyWindow();
}

void CKavroLaserDevice::SetDeviceMemberIndex(int device)
{
    if (m_nSlot == 0) return;
    m_nDeviceNumber = device;
    HANDLE handle = GetLaserDeviceHandle(m_nSlot);
    // Only a handle opened here is closed below; one found by slot stays open.
    bool own = false;
    if (!IsValidHandle(handle)) {
        handle = OpenLaserDeviceHandle(device, nullptr);
        own = true;
    }
    DWORD id = 0;
    // A failed open or query overwrites an earlier binding's id with -1.
    m_nDriverDeviceId = IsValidHandle(handle) && GetLaserDriverDeviceId(handle, &id) ? int(id) : -1;
    if (own && IsValidHandle(handle)) CloseHandle(handle);
}

HRESULT CKavroLaserDevice::GetDeviceType(BSTR* pVal)
{
    if (!pVal) return E_POINTER;
    *pVal = kp::bstr::FromUtf8("");
    return S_OK;
}

HRESULT CKavroLaserDevice::InterfaceSupportsErrorInfo(REFIID riid)
{
    return riid == IID_IKavroLaserDevice ? S_OK : S_FALSE;
}

HRESULT CKavroLaserDevice::ReportError(HRESULT code, const char* detail)
{
    // The qualifier is needed: this member hides the namespace function of the same name.
    return qxs::ReportError(kLaserDeviceErrors, code, detail ? detail : "", m_strErrorText);
}

HRESULT CKavroLaserDevice::get_Address(BSTR* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = kp::bstr::FromUtf8(m_strAddress);
    return S_OK;
}

}  // namespace qxs
