/*
 * Drives the piezo through text commands to the bound device and mirrors the replies in members. A
 * move is sent, its completion is asked for, and m_lReread is armed; the next position read then
 * runs the mount query, whose reply also carries the position, while an unarmed read answers from
 * the stored value. Status texts feed the same members between queries. Binding a device marks the
 * mount state unknown and loads the limits, so it comes before moves and queries.
 */
#include "client/accessories/piezo_z_drive.h"

#include <cstdio>

#include "client/accessories/device_calls.h"
#include "client/accessories/drive_support.h"
#include "client/accessory_framework/accessory_text.h"
#include "client/param/param_enum_lists.h"

namespace {

ParamDescriptor ConnectedDescriptor() { return kavroqx::AccessoryDescriptor("Connected", 221, 0x18000); }

}  // namespace

CPiezoZDrive::CPiezoZDrive()
    : m_IsMounted(OwnerDispatch()), m_Connected(OwnerDispatch(), ConnectedDescriptor(), kParamEnumConnected)
{
    // Value and Position stand for one quantity, so they start with the same range and value;
    // put__Device hands both to TakeDriveRange once a device is bound.
    for (auto* member : {&m_Value, &m_Position}) {
        member->SetRangeFields(0, 4000, 1);
        member->StoreReportedValue(LONG(0));
    }
}

HRESULT CPiezoZDrive::put__Position(LONG newVal)
{
    // A move to 1250 goes out as "21AC,1250,0,0". The longest 32-bit value gives 20 characters, so
    // the text always fits.
    char text[32];
    std::snprintf(text, sizeof text, "21AC,%d,0,0", int(newVal));
    DWORD tick = 0;
    HRESULT hr = SendCommand(text, &tick);
    if (FAILED(hr)) return ReportError(hr, "");
    // Unknown until the server answers: a failed query moves no member.
    EnumStatus overlapped = EnumStatus(-1);
    hr = kavroqx::QueryDeviceStatus(BoundDevice(), LockCookie(), "OVERLAP", &overlapped);
    // Only an answer of 0 lets the members take the target at once; otherwise they wait for the
    // re-read or a status text.
    if (SUCCEEDED(hr) && overlapped == 0) TakeFinishedMove(newVal, tick);
    // The move was accepted by now, so the re-read is armed even if the OVERLAP query failed and
    // its error is returned.
    m_lReread = 1;
    return ReportError(hr, "");
}

HRESULT CPiezoZDrive::get__Position(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    HRESULT hr = S_OK;
    if (m_lReread == 1) {
        kavroqx::AccessorySleep(10);
        EnumStatus mounted;
        // Called for its side effect of storing the reported position, which is returned below.
        // The flag is cleared only on success, so a failed re-read is tried again by the next
        // call, and the caller gets the error along with the last stored position.
        hr = get__IsMounted(&mounted);
        if (SUCCEEDED(hr)) {
            m_lReread = 0;
            SetLastCommandTick(kavroqx::AccessoryTicks());
        }
    }
    *pVal = m_Position.StoredValue().lVal;
    return hr;
}

HRESULT CPiezoZDrive::get__IsMounted(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumStatus(0);
    std::string reply = "4000,0,0,1";
    HRESULT hr = kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), "29AC", &reply);
    if (SUCCEEDED(hr)) {
        const auto fields = kavroqx::ReadReplyFields(reply, 4);
        // "1250,0,0,1" means mounted and sets both members to 1250; "1250,0,0" has only three
        // fields and is a bad response that leaves the position alone.
        if (kavroqx::ReplyFieldCount(reply) < 4 || fields[3] != 1) {
            hr = kavroqx::kErrorBadResponse;
        } else {
            *pVal = EnumStatus(1);
            m_Value.StoreReportedValue(fields[0]);
            m_Position.StoreReportedValue(fields[0]);
        }
    } else if (kavroqx::IsNotMountedError(hr)) {
        // An absent drive is a valid answer: the call succeeds with 0, which also ends a pending
        // re-read.
        hr = S_OK;
    }
    // Reached after failures too, so an error stores 0 instead of keeping an earlier mounted
    // state.
    m_IsMounted.StoreReportedValue(LONG(*pVal));
    return ReportError(hr, "");
}

HRESULT CPiezoZDrive::get__Connected(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    // A failed or unexpected reply keeps what the member holds.
    *pVal = EnumStatus(m_Connected.StoredValue().lVal);
    LONG reply = -1;
    HRESULT hr = QueryLong("19AC", &reply);
    if (SUCCEEDED(hr)) {
        if (reply == 0 || reply == 1) {
            *pVal = EnumStatus(reply);
            m_Connected.StoreReportedValue(reply);
        } else {
            hr = kavroqx::kErrorBadResponse;
        }
    }
    return ReportError(hr, "");
}

HRESULT CPiezoZDrive::put__Connected(EnumStatus newVal)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kavroqx::kErrorNoDevice, "");
    CComPtr<IKavroQxDevice> qx;
    LONG type = -1;
    HRESULT hr = device->QueryInterface(IID_IKavroQxDevice, reinterpret_cast<void**>(&qx));
    if (SUCCEEDED(hr)) hr = qx->get_ControllerType(&type);
    if (FAILED(hr)) return ReportError(hr, "");
    // Only these controllers can switch the piezo off.
    if ((type != 5 && type != 6) || (newVal != 0 && newVal != 1)) return ReportError(E_INVALIDARG, "");
    // m_Connected is not written here; it changes when get__Connected reads the state back or a
    // mount text arrives.
    return ReportError(kavroqx::SendDeviceLong(device, LockCookie(), "11AC", LONG(newVal)), "");
}

HRESULT CPiezoZDrive::put__Device(IDevice* newVal)
{
    if (BoundDevice().p == newVal) return S_OK;
    // The base binds the device first, since the range query below goes through BoundDevice().
    HRESULT hr = IPositionAccessoryImpl::put__Device(newVal);
    if (FAILED(hr)) return hr;
    m_IsMounted.StoreReportedValue(LONG(-1));
    const kavroqx::DriveRange range = kavroqx::QueryDriveRange(BoundDevice(), LockCookie(), "28AC", "0,4000,1,0.025");
    m_LowerLimit.StoreReportedValue(range.lower);
    m_UpperLimit.StoreReportedValue(range.upper);
    kavroqx::TakeDriveRange(range, m_Value, m_Position, m_Resolution);
    return hr;
}

HRESULT CPiezoZDrive::_OnStatusChanged(BSTR text)
{
    using kavroqx::RightNumber;
    const std::string status = text ? kp::bstr::ToUtf8(text) : "";
    if (status.find("DEVICE VALUE: PIEZOZDRIVE ISMOUNTED") != std::string::npos) {
        // The mount text drives both members.
        const LONG mounted = RightNumber(status, 1);
        kavroqx::TakeChanged(m_IsMounted, mounted);
        kavroqx::TakeChanged(m_Connected, mounted);
    } else if (status.find("DEVICE VALUE: PIEZOZDRIVE POSITION") != std::string::npos) {
        TakePositionText(RightNumber(status, 4), int32_t(RightNumber(status, 15)));
    }
    return S_OK;
}
