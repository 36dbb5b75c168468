/*
 * Runs the focus axis by combining direct commands with status texts that confirm or correct the
 * stored members. put__Device binds the device and loads the range before other calls are useful.
 * Absolute moves go through put__Position, which records the target and whether the move is still
 * out; _OnStatusChanged closes an outstanding move when the completion text arrives. Escape state
 * and upper limit are likewise only requested by their setters and stored when the matching text
 * comes back. m_Value and m_Position always receive the same position.
 */
#include "client/accessories/z_drive.h"

#include <cstdio>

#include "client/accessories/device_calls.h"
#include "client/accessories/drive_support.h"
#include "client/accessory_framework/accessory_text.h"
#include "client/param/param_enum_lists.h"

using kavroqx::AccessoryDescriptor;

namespace {

constexpr DWORD kSameTargetMs = 50;

}  // namespace

// Both position members start at 0 with the range 0 to 400000, so they are usable before
// put__Device has read the real range.
CZDrive::CZDrive()
    : m_IsMounted(OwnerDispatch()),
      m_ZUpperLimit(OwnerDispatch(), AccessoryDescriptor("UpperLimit", 197, 0x18000), {0, 40000, 400000, 1}),
      m_Speed(OwnerDispatch(), AccessoryDescriptor("Speed", 221, 0x18000), kParamEnumSpeedZ),
      m_Tolerance(OwnerDispatch(), AccessoryDescriptor("Tolerance", 223, 0x18000), kParamEnumToleranceZ),
      m_IsZEscape(OwnerDispatch(), AccessoryDescriptor("IsZEscape", 225, 0x18000), kParamEnumIsZEscape),
      m_DialSensitivity(OwnerDispatch(), AccessoryDescriptor("DialSensitivity", 227, 0x18000), {1, 1, 7, 1}),
      m_UseHandle(OwnerDispatch(), AccessoryDescriptor("UseHandle", 229, 0x18000), kParamEnumUseHandle)
{
    for (auto* member : {&m_Value, &m_Position}) {
        member->SetRangeFields(0, 400000, 1);
        member->StoreReportedValue(LONG(0));
    }
}

// Sends an absolute move, then settles two separate questions: whether the position can be stored
// at once (the OVERLAP query) and whether a completion text is still to be awaited
// (get_Overlapped). A failure of the OVERLAP query is returned to the caller, although the move
// has been accepted and is recorded as such.
HRESULT CZDrive::put__Position(LONG target)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kavroqx::kErrorNoDevice, "");
    const LONG speed = m_Speed.StoredValue().lVal;
    const LONG tolerance = m_Tolerance.StoredValue().lVal;
    // Stored values outside the codes fall back to speed 1 and tolerance 9. Target 1200 with speed
    // 0 and tolerance 3 sends "21AB,1200,1,3".
    const int speedCode = speed >= 1 && speed <= 9 ? int(speed) : 1;
    const int toleranceCode = tolerance >= 0 && tolerance <= 8 ? int(tolerance) : 9;
    // The drive is already there: the focus loop sends the same target again and again.
    if (target == m_lLastTarget && kavroqx::AccessoryTicks() - m_dwCompletionTick.load() < kSameTargetMs) return S_OK;

    char text[64];
    std::snprintf(text, sizeof text, "21AB,%d,%d,%d", int(target), speedCode, toleranceCode);
    DWORD tick = 0;
    HRESULT hr = SendCommand(text, &tick);
    if (FAILED(hr)) return ReportError(hr, "");
    // Starts at -1 so that only an explicit 0 from the device counts as a finished move.
    EnumStatus overlapped = EnumStatus(-1);
    hr = kavroqx::QueryDeviceStatus(device, LockCookie(), "OVERLAP", &overlapped);
    if (SUCCEEDED(hr) && overlapped == 0) TakeFinishedMove(target, tick);
    // Set only after the command was accepted; a target whose send failed must not be taken for a
    // repeat on the next try.
    m_lLastTarget = target;
    CComPtr<IKavroQxDevice> qx;
    // Starts at 1, so if the interface or the property is unavailable the move counts as
    // outstanding and waits for the MOVING COMPLETE text.
    LONG flag = 1;
    if (SUCCEEDED(device->QueryInterface(IID_IKavroQxDevice, reinterpret_cast<void**>(&qx))) &&
        SUCCEEDED(qx->get_Overlapped(&flag)) && flag == 0) {
        m_dwCompletionTick = kavroqx::AccessoryTicks();
        m_lMoveOutstanding = -1;
    } else {
        m_lMoveOutstanding = 0;
    }
    return ReportError(hr, "");
}

// Refreshes the position through get__IsMounted, whose 29AB reply carries both. After a successful
// read the command tick is advanced, so that position texts sent before the read cannot overwrite
// it. On failure *pVal still gets the last stored position along with the error, which
// get__IsMounted has already reported.
HRESULT CZDrive::get__Position(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    EnumStatus mounted;
    HRESULT hr = get__IsMounted(&mounted);
    if (SUCCEEDED(hr)) SetLastCommandTick(kavroqx::AccessoryTicks());
    *pVal = m_Position.StoredValue().lVal;
    return hr;
}

// Uses the same fallback codes as put__Position but has no repeat check, because equal distances
// are separate moves. Distance -50 with speed 2 and tolerance 3 sends "22AB,-50,2,3".
HRESULT CZDrive::MoveRelative(LONG distance)
{
    const LONG speed = m_Speed.StoredValue().lVal;
    const LONG tolerance = m_Tolerance.StoredValue().lVal;
    char text[64];
    std::snprintf(text, sizeof text, "22AB,%d,%d,%d", int(distance), speed >= 1 && speed <= 9 ? int(speed) : 1,
                  tolerance >= 0 && tolerance <= 8 ? int(tolerance) : 9);
    return RunCommand(text, [] {});
}

// The reply holds the position first and the mounted flag fourth. A not-mounted error becomes
// success with 0; a reply with fewer than four fields is an error and leaves the position alone.
HRESULT CZDrive::get__IsMounted(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumStatus(0);
    std::string reply = "400000,1,1,1";
    HRESULT hr = kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), "29AB", &reply);
    if (SUCCEEDED(hr)) {
        const auto fields = kavroqx::ReadReplyFields(reply, 4);
        if (kavroqx::ReplyFieldCount(reply) < 4) {
            hr = kavroqx::kErrorBadResponse;
        } else {
            if (fields[3] == 1) *pVal = EnumStatus(1);
            else hr = kavroqx::kErrorBadResponse;
            // Stored whatever the flag says: "1200,1,1,0" sets the position to 1200, yet returns
            // kErrorBadResponse with mounted 0.
            m_Value.StoreReportedValue(fields[0]);
            m_Position.StoreReportedValue(fields[0]);
        }
    } else if (kavroqx::IsNotMountedError(hr)) {
        hr = S_OK;
    }
    m_IsMounted.StoreReportedValue(LONG(*pVal));
    return ReportError(hr, "");
}

// The controller takes both limits in one command, so the stored lower limit is sent along
// unchanged. m_ZUpperLimit is not set here; _OnStatusChanged does that when the text arrives. The
// %07d padding matters, as the receiver reads the last 7 characters: 350000 travels as "0350000".
HRESULT CZDrive::put__UpperLimit(LONG upper)
{
    char text[64];
    std::snprintf(text, sizeof text, "16AB,%d,%d", int(m_LowerLimit.StoredValue().lVal), int(upper));
    DWORD tick = 0;
    HRESULT hr = SendCommand(text, &tick);
    if (SUCCEEDED(hr)) {
        // Every client, this one included, takes the limit from the broadcast.
        std::snprintf(text, sizeof text, "DEVICE INFO: ZDRIVE LIMIT %07d %07d", int(m_LowerLimit.StoredValue().lVal),
                      int(upper));
        BSTR broadcast = kp::bstr::FromUtf8(text);
        std::string cookie = LockCookie();
        // An empty cookie is passed as a null BSTR, which SysFreeString accepts. Both strings
        // remain owned here and are freed whatever SendStatusData returns.
        BSTR bcookie = cookie.empty() ? nullptr : kp::bstr::FromUtf8(cookie);
        hr = BoundDevice()->SendStatusData(bcookie, broadcast, EnumStatus(1));
        SysFreeString(bcookie);
        SysFreeString(broadcast);
    }
    return ReportError(hr, "");
}

HRESULT CZDrive::get__Speed(EnumSpeed* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumSpeed(m_Speed.StoredValue().lVal);
    return S_OK;
}

HRESULT CZDrive::get__Tolerance(EnumTolerance* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumTolerance(m_Tolerance.StoredValue().lVal);
    return S_OK;
}

HRESULT CZDrive::get__IsZEscape(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumStatus(m_IsZEscape.StoredValue().lVal);
    return S_OK;
}

HRESULT CZDrive::put__IsZEscape(EnumStatus newVal)
{
    if (newVal != 0 && newVal != 1) return ReportError(E_INVALIDARG, "");
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kavroqx::kErrorNoDevice, "");
    // Taken before the send, so that a confirmation stamped while the call is still running does
    // not count as older than the command.
    const DWORD tick = kavroqx::AccessoryTicks();
    HRESULT hr = kavroqx::SendDeviceLong(device, LockCookie(), "23AB", LONG(newVal));
    // The member follows the controller's confirmation, not the command.
    if (SUCCEEDED(hr)) m_dwEscapeTick = tick;
    return ReportError(hr, "");
}

// The stored value only seeds the query; *pVal and the member are written on success alone, so
// after an error the caller's variable is unchanged.
HRESULT CZDrive::get__DialSensitivity(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    LONG value = m_DialSensitivity.StoredValue().lVal;
    HRESULT hr = QueryLong("1DAB", &value);
    if (SUCCEEDED(hr)) {
        *pVal = value;
        m_DialSensitivity.StoreReportedValue(value);
    }
    return ReportError(hr, "");
}

HRESULT CZDrive::put__DialSensitivity(LONG newVal)
{
    HRESULT hr = kavroqx::SendDeviceLong(BoundDevice(), LockCookie(), "15AB", newVal);
    if (SUCCEEDED(hr)) m_DialSensitivity.StoreReportedValue(newVal);
    return ReportError(hr, "");
}

// *pVal begins as the stored value and is replaced only by a reply from 1 to 3. With 2 stored, a
// reply of 5 returns kErrorBadResponse and leaves 2 in both places.
HRESULT CZDrive::get__UseHandle(EnumUseHandle* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumUseHandle(m_UseHandle.StoredValue().lVal);
    LONG reply = -1;
    HRESULT hr = QueryLong("1CAB", &reply);
    if (SUCCEEDED(hr)) {
        if (reply >= 1 && reply <= 3) *pVal = EnumUseHandle(reply);
        else hr = kavroqx::kErrorBadResponse;
        m_UseHandle.StoreReportedValue(LONG(*pVal));
    }
    return ReportError(hr, "");
}

// Does not store the new value; the member catches up at the next successful get__UseHandle.
HRESULT CZDrive::put__UseHandle(EnumUseHandle newVal)
{
    if (newVal < 1 || newVal > 3) return ReportError(E_INVALIDARG, "");
    return ReportError(kavroqx::SendDeviceLong(BoundDevice(), LockCookie(), "14AB", LONG(newVal)), "");
}

// Hands the wait to the device and takes over the position it returns. *plVal is cleared first, so
// it reads 0 when no device is bound; *plStatus is written only by WaitForLyra.
HRESULT CZDrive::ZPositionAfterLyra(LONG lWaitTime, LONG* plVal, LONG* plStatus)
{
    if (!plVal || !plStatus) return ReportError(E_POINTER, "");
    *plVal = 0;
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kavroqx::kErrorNoDevice, "");
    CComPtr<IKavroQxDevice> qx;
    HRESULT hr = device->QueryInterface(IID_IKavroQxDevice, reinterpret_cast<void**>(&qx));
    if (SUCCEEDED(hr)) hr = qx->WaitForLyra(lWaitTime, plVal, plStatus);
    // Without a reading the members keep what they showed: 0 is not a focus position.
    if (FAILED(hr)) return ReportError(hr, "");
    // Advanced before the members are stored, so that older position texts are dropped instead of
    // replacing this reading.
    SetLastCommandTick(kavroqx::AccessoryTicks());
    m_Position.StoreReportedValue(*plVal);
    m_Value.StoreReportedValue(*plVal);
    return S_OK;
}

HRESULT CZDrive::put__Device(IDevice* newVal)
{
    if (BoundDevice().p == newVal) return S_OK;
    HRESULT hr = IPositionAccessoryImpl::put__Device(newVal);
    if (FAILED(hr)) return hr;
    m_IsMounted.StoreReportedValue(LONG(-1));
    // Has to follow the base call, which sets the device that BoundDevice returns. The last
    // argument supplies the range to fall back on.
    const kavroqx::DriveRange range = kavroqx::QueryDriveRange(BoundDevice(), LockCookie(), "28AB", "0,400000,1,0.025");
    m_LowerLimit.StoreReportedValue(range.lower);
    m_ZUpperLimit.StoreReportedValue(range.upper);
    kavroqx::TakeDriveRange(range, m_Value, m_Position, m_Resolution);
    if (newVal) {
        // Only the success of this query counts, not its text: a controller that cannot answer it
        // gets a read-only upper limit.
        std::string limits = "0,400000";
        if (FAILED(kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), "1EAB", &limits)))
            m_ZUpperLimit.put_IsReadOnly(VARIANT_TRUE);
    }
    return S_OK;
}

HRESULT CZDrive::_OnStatusChanged(BSTR text)
{
    using kavroqx::Contains;
    using kavroqx::RightNumber;
    const std::string status = text ? kp::bstr::ToUtf8(text) : "";
    if (Contains(status, "DEVICE VALUE: ZDRIVE ISMOUNTED")) {
        kavroqx::TakeChanged(m_IsMounted, RightNumber(status, 1));
    } else if (Contains(status, "DEVICE VALUE: ZDRIVE ISESCAPED")) {
        // As the member changes only here, a text that differs from it is either the awaited
        // confirmation or an outdated one, and the tick decides which.
        const LONG escaped = RightNumber(status, 1);
        if (escaped != m_IsZEscape.StoredValue().lVal) {
            if (kavroqx::IsStaleStatusText(m_dwEscapeTick, int32_t(RightNumber(status, 12)))) return S_OK;
            m_dwEscapeTick = 0;
            m_IsZEscape.StoreReportedValue(escaped);
            m_IsZEscape.FireParameterValueChanged();
        }
    } else if (Contains(status, "DEVICE VALUE: ZDRIVE ZPOSITION")) {
        TakePositionText(RightNumber(status, 7), int32_t(RightNumber(status, 18)));
    } else if (Contains(status, "DEVICE VALUE: ZDRIVE MOVING COMPLETE")) {
        // A completion counts only while an own move is outstanding; otherwise moves started
        // elsewhere would restart the repeat window of put__Position.
        if (m_lMoveOutstanding == 0) {
            m_dwCompletionTick = kavroqx::AccessoryTicks();
            m_lMoveOutstanding = -1;
        }
    } else if (Contains(status, "DEVICE VALUE: ZDRIVE LYRA STATUS")) {
        // The focus hold's own object follows it.
    } else if (Contains(status, "DEVICE INFO: ZDRIVE LIMIT")) {
        // Takes the second number of the text; the lower limit in front of it is ignored. The
        // range of both position members must move with the limit, and listeners are told about
        // each.
        const LONG upper = RightNumber(status, 7);
        if (upper != m_ZUpperLimit.StoredValue().lVal) {
            m_ZUpperLimit.StoreReportedValue(upper);
            m_ZUpperLimit.FireParameterValueChanged();
            for (auto* member : {&m_Value, &m_Position}) {
                member->SetUpper(upper);
                member->FireParameterInfoChanged();
            }
        }
    }
    return S_OK;
}
