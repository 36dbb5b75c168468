/*
 * Talks to two controller units and keeps their state in parameter members. put__Device binds the
 * device, marks the mounted state as unknown and loads the travel range; get__IsMounted then asks
 * both units and, on the way, refreshes the mirror state and the position. put__IsInserted leaves
 * its command tick in m_dwInsertTick, which _OnStatusChanged compares with the tick in incoming
 * mirror texts. Status texts are the path by which changes made elsewhere reach the members.
 */
#include "client/accessories/tirf.h"

#include "client/accessories/device_calls.h"
#include "client/accessories/drive_support.h"
#include "client/accessory_framework/accessory_text.h"
#include "client/param/param_enum_lists.h"

using kavroqx::Contains;
using kavroqx::RightNumber;
using kavroqx::TakeChanged;

CTIRF::CTIRF()
    : m_IsMounted(OwnerDispatch()),
      m_IsInserted(OwnerDispatch(), kavroqx::AccessoryDescriptor("IsInserted", 221, 0x18000), kParamEnumIsInsertedTIRF),
      m_ControlHandle(OwnerDispatch(), kavroqx::AccessoryDescriptor("ControlHandle", 229, 0x18000),
                      kParamEnumControlHandle)
{
}

// Asks the mirror unit first, then the positioner, and reports 1 only if both answer with a 1 in
// the fourth field. A not-mounted error from either unit is a valid answer of 0, not a failure.
// Any other error from the mirror unit ends the call before the positioner is asked.
HRESULT CTIRF::get__IsMounted(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumStatus(0);
    CComPtr<IDevice> device = BoundDevice();
    const std::string cookie = LockCookie();

    bool mirrorMounted = false;
    std::string reply = "2,0,0,1";
    HRESULT hr = kavroqx::QueryDeviceString(device, cookie, "29A7", &reply);
    if (FAILED(hr) && !kavroqx::IsNotMountedError(hr)) {
        m_IsMounted.StoreReportedValue(LONG(0));
        return ReportError(hr, "");
    }
    if (SUCCEEDED(hr)) {
        const auto fields = kavroqx::ReadReplyFields(reply, 4);
        mirrorMounted = kavroqx::ReplyFieldCount(reply) >= 4 && fields[3] == 1;
        // A reply without a comma is no state reply: it changes no member.
        const bool state = kavroqx::ReplyFieldCount(reply) > 1;
        // Code 1 means inserted and 2 extracted; another code leaves the member as it was, whereas
        // _OnStatusChanged turns it into -1.
        if (state && (fields[0] == 1 || fields[0] == 2)) m_IsInserted.StoreReportedValue(LONG(fields[0] == 1 ? 1 : 0));
    }

    bool positionerMounted = false;
    reply = "0,0,0,1";
    hr = kavroqx::QueryDeviceString(device, cookie, "29A8", &reply);
    if (SUCCEEDED(hr)) {
        const auto fields = kavroqx::ReadReplyFields(reply, 4);
        if (kavroqx::ReplyFieldCount(reply) < 4 || fields[3] != 1) {
            hr = kavroqx::kErrorBadResponse;
        } else {
            positionerMounted = true;
            // The position is stored even when the mirror unit is not mounted, since it depends on
            // this reply alone.
            m_Value.StoreReportedValue(fields[0]);
            m_Position.StoreReportedValue(fields[0]);
        }
    } else if (kavroqx::IsNotMountedError(hr)) {
        hr = S_OK;
    }
    *pVal = EnumStatus(mirrorMounted && positionerMounted ? 1 : 0);
    m_IsMounted.StoreReportedValue(LONG(*pVal));
    return ReportError(hr, "");
}

// Answers from the stored member without asking the controller, so it can return the -1 that
// _OnStatusChanged stores for an unknown code.
HRESULT CTIRF::get__IsInserted(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumStatus(m_IsInserted.StoredValue().lVal);
    return S_OK;
}

HRESULT CTIRF::put__IsInserted(EnumStatus newVal)
{
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    if (newVal != 0 && newVal != 1) return S_FALSE;
    DWORD tick = 0;
    // The controller counts 1 and 2 where the property counts 1 and 0: newVal 0 sends
    // "21A7,2,0,0".
    HRESULT hr = SendCommand(newVal == 1 ? "21A7,1,0,0" : "21A7,2,0,0", &tick);
    if (SUCCEEDED(hr)) {
        m_dwInsertTick = tick;
        m_IsInserted.StoreReportedValue(LONG(newVal));
        m_IsInserted.FireParameterValueChanged();
    }
    return ReportError(hr, "");
}

HRESULT CTIRF::get__ControlHandle(EnumHandle* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    // The caller's value seeds the query and stays in *pVal if the query fails. m_ControlHandle is
    // not touched here; it follows the status text.
    LONG reply = LONG(*pVal);
    HRESULT hr = QueryLong("1CA8", &reply);
    if (SUCCEEDED(hr)) *pVal = EnumHandle(reply);
    return ReportError(hr, "");
}

HRESULT CTIRF::put__ControlHandle(EnumHandle newVal)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kavroqx::kErrorNoDevice, "");
    return ReportError(kavroqx::SendDeviceLong(device, LockCookie(), "14A8", LONG(newVal)), "");
}

HRESULT CTIRF::put__Device(IDevice* newVal)
{
    if (BoundDevice().p == newVal) return S_OK;
    // The base call must come first: LockCookie is used for the range query below and has to
    // belong to the new binding.
    HRESULT hr = IPositionAccessoryImpl::put__Device(newVal);
    if (FAILED(hr)) return hr;
    m_IsMounted.StoreReportedValue(LONG(-1));
    std::string reply = "0,70000,1,1";
    if (newVal) kavroqx::QueryDeviceString(newVal, LockCookie(), "28A8", &reply);  // a failed read leaves the defaults
    // Fields are lower, upper, an unused third and the resolution. With a null device the preset
    // text gives 0, 70000 and 1.
    const auto fields = kavroqx::ReadReplyFields(reply, 4);
    m_LowerLimit.StoreReportedValue(fields[0]);
    m_UpperLimit.StoreReportedValue(fields[1]);
    m_Resolution.StoreReportedValue(fields[3]);
    for (auto* member : {&m_Value, &m_Position}) {
        member->SetLower(fields[0]);
        member->SetUpper(fields[1]);
    }
    return hr;
}

HRESULT CTIRF::_OnStatusChanged(BSTR text)
{
    const std::string status = text ? kp::bstr::ToUtf8(text) : "";
    if (Contains(status, "DEVICE VALUE: TIRF ISMOUNTED")) {
        TakeChanged(m_IsMounted, RightNumber(status, 1));
    } else if (Contains(status, "DEVICE VALUE: TIRF POSITION")) {
        TakePositionText(RightNumber(status, 7), int32_t(RightNumber(status, 18)));
    } else if (Contains(status, "DEVICE VALUE: TIRF CONTROLHANDLE")) {
        TakeChanged(m_ControlHandle, RightNumber(status, 1));
    } else if (Contains(status, "DEVICE VALUE: TIRF MIRROR POSITION")) {
        // The last character is the mirror code; the wider read of 12 further down yields the tick
        // in front of it. The staleness test runs only when the state would change, so a text that
        // agrees with the member leaves m_dwInsertTick alone.
        const LONG code = RightNumber(status, 1);
        const LONG inserted = code == 1 ? 1 : code == 2 ? 0 : -1;
        if (inserted != m_IsInserted.StoredValue().lVal) {
            if (kavroqx::IsStaleStatusText(m_dwInsertTick, int32_t(RightNumber(status, 12)))) return S_OK;
            m_dwInsertTick = 0;
            m_IsInserted.StoreReportedValue(inserted);
            m_IsInserted.FireParameterValueChanged();
        }
    }
    return S_OK;
}
