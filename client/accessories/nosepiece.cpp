/*
 * Operates the nosepiece under whichever of two device codes, "A1" or "A0", answers as mounted.
 * The code found by the mount check or reported by a status text is kept under a lock, goes into
 * each move command, and is empty while no nosepiece is known. Binding a device therefore runs in
 * a fixed order: base class, objectives, mount check, then the range query that needs the code.
 * Status texts update the members and pass changes on to other clients and to the focus hold.
 */
#include "client/accessories/nosepiece.h"

#include <cstdio>

#include "client/accessories/device_calls.h"
#include "client/accessories/turret_replies.h"
#include "client/accessory_framework/accessory_text.h"
#include "client/param/param_enum_lists.h"
#include "platform/base/bstr.h"

namespace {

bool NosepieceStatusHas(const std::string& text, const char* token) { return text.find(token) != std::string::npos; }

}  // namespace

CNosepiece::CNosepiece()
    : m_IsMounted(OwnerDispatch()),
      m_ZLimited(OwnerDispatch(), kavroqx::AccessoryDescriptor("ZLimited", 221, 0x18000), kParamEnumZLimited),
      m_IsFocusCompensation(OwnerDispatch(), kavroqx::AccessoryDescriptor("IsFocusCompensation", 223, 0x18000),
                            kParamEnumIsFocusCompensation)
{
    // Six positions are assumed until put__Device reads the real range.
    m_Value.SetRangeFields(1, 6, 1);
    m_Position.SetRangeFields(1, 6, 1);
}

// Hands out a copy made under the lock, because a status text can replace the code while another
// thread is building a command. Callers take it once and use that copy throughout.
std::string CNosepiece::DeviceCode()
{
    std::lock_guard guard(m_codeLock);
    return m_deviceCode;
}

void CNosepiece::SetDeviceCode(const std::string& code)
{
    std::lock_guard guard(m_codeLock);
    m_deviceCode = code;
}

// Position 3 on code A1 becomes "21A1,3,0,0". Without a code there is nothing to address, so an
// unmounted nosepiece gives the same error as a missing device.
HRESULT CNosepiece::put__Position(LONG newVal)
{
    const std::string code = DeviceCode();
    if (!HasDevice() || code.empty()) return ReportError(kavroqx::kErrorNoDevice, "");
    char text[32];
    std::snprintf(text, sizeof text, "21%s,%d,0,0", code.c_str(), int(newVal));
    return RunCommand(text, [&] {
        m_Position.StoreReportedValue(newVal);
        m_Position.FireParameterValueChanged();
    });
}

HRESULT CNosepiece::Step(int direction)
{
    const std::string code = DeviceCode();
    if (!HasDevice() || code.empty()) return ReportError(kavroqx::kErrorNoDevice, "");
    char text[32];
    std::snprintf(text, sizeof text, "22%s,%d,0,0", code.c_str(), direction);
    // The resulting position is not known here, so nothing is stored; it arrives with the
    // NOSEPIECE POSITION text.
    return RunCommand(text, [] {});
}

// The collection is a member of this object; the caller gets a counted reference and has to
// release it.
HRESULT CNosepiece::get_Objectives(IObjectives** pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = &m_objectives;
    (*pVal)->AddRef();
    return S_OK;
}

HRESULT CNosepiece::MemorizeFocusPosition()
{
    DWORD tick = 0;
    return ReportError(SendCommand("11AB,1", &tick), "");
}

HRESULT CNosepiece::ReadSetting(const char* query, CKolParamImpl& member, EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    LONG value = -1;
    HRESULT hr = QueryLong(query, &value);
    if (SUCCEEDED(hr)) {
        // Only 0 and 1 are settings. Another number is reported as a bad response and leaves both
        // the caller's value and the member as they were.
        if (value == 0 || value == 1) {
            *pVal = EnumStatus(value);
            member.StoreReportedValue(value);
        } else {
            hr = kavroqx::kErrorBadResponse;
        }
    }
    return ReportError(hr, "");
}

HRESULT CNosepiece::WriteSetting(const char* command, CKolParamImpl& member, EnumStatus value)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kavroqx::kErrorNoDevice, "");
    const HRESULT hr = kavroqx::SendDeviceLong(device, LockCookie(), command, LONG(value));
    // Stored only once the device has accepted the value, so the member does not run ahead of a
    // failed write.
    if (SUCCEEDED(hr)) member.StoreReportedValue(LONG(value));
    return ReportError(hr, "");
}

// Asks one code for its state and, if mounted, gives that code to the objectives. A not-mounted
// error returns S_OK with *mounted untouched, so the caller learns of absence from the flag and of
// real failures from the result.
HRESULT CNosepiece::CheckMounted(const char* code, EnumStatus* mounted)
{
    std::string reply = "6,1,0,1";
    HRESULT hr = kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), (std::string("29") + code).c_str(), &reply);
    if (FAILED(hr)) return kavroqx::IsNotMountedError(hr) ? S_OK : hr;
    const auto fields = kavroqx::ReadReplyFields(reply, 4);
    // The fourth field must be present and 1; a shorter reply does not count as mounted.
    if (kavroqx::ReplyFieldCount(reply) >= 4 && fields[3] == 1) {
        *mounted = EnumStatus(1);
        // One string serves all objectives and is freed after the loop.
        BSTR text = kp::bstr::FromUtf8(code);
        hr = ForEachObjective([&](IObjective* objective) { objective->put_DeviceCode(text); });
        ::SysFreeString(text);
    } else {
        hr = kavroqx::kErrorBadResponse;
    }
    m_Value.StoreReportedValue(fields[0]);
    m_Position.StoreReportedValue(fields[0]);
    return hr;
}

// Tries A1 first and A0 only if A1 is not confirmed; the result is then that of the A0 query
// alone. If neither answers, the stored code becomes empty, which blocks moves and steps.
HRESULT CNosepiece::get__IsMounted(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumStatus(0);
    std::string code;
    HRESULT hr = CheckMounted("A1", pVal);
    if (*pVal == 1) {
        code = "A1";
    } else {
        hr = CheckMounted("A0", pVal);
        if (*pVal == 1) code = "A0";
    }
    m_IsMounted.StoreReportedValue(LONG(*pVal));
    SetDeviceCode(code);
    return ReportError(hr, "");
}

HRESULT CNosepiece::put__Device(IDevice* newVal)
{
    if (BoundDevice().p == newVal) return S_OK;
    const HRESULT hr = ITurretAccessoryImpl::put__Device(newVal);
    if (FAILED(hr)) return hr;
    m_IsMounted.StoreReportedValue(LONG(-1));
    // The objectives need the device before the mount check, which sets their device code.
    ForEachObjective([&](IObjective* objective) { objective->put__Device(newVal); });
    EnumStatus mounted = EnumStatus(0);
    get__IsMounted(&mounted);
    const std::string code = DeviceCode();
    // Without a code there is no unit to ask, and the range stays as it was.
    if (!code.empty()) {
        std::string reply = "1,6,1,1";
        // A failed read leaves the preset, which then stands for the answer.
        kavroqx::QueryDeviceString(newVal, LockCookie(), ("28" + code).c_str(), &reply);
        const kavroqx::RangeReply range = kavroqx::ReadRangeReply(reply);
        TakeRange(range.lower, range.upper, range.resolution);
    }
    return ReportError(hr, "");
}

// The objectives follow only after the base class has accepted the cookie, so they do not end up
// with one that this object refused.
HRESULT CNosepiece::put__LockCookie(BSTR newVal)
{
    if (kp::bstr::ToUtf8(newVal) == LockCookie()) return S_OK;
    const HRESULT hr = ITurretAccessoryImpl::put__LockCookie(newVal);
    if (SUCCEEDED(hr)) ForEachObjective([&](IObjective* objective) { objective->put__LockCookie(newVal); });
    return ReportError(hr, "");
}

// The number in the text is parsed once and read differently by each branch: a mount code, a
// position, or 1 for a modified setting. No phrase contains another, so the order of the tests
// does not matter.
HRESULT CNosepiece::_OnStatusChanged(BSTR text)
{
    const std::string status = text ? kp::bstr::ToUtf8(text) : "";
    const LONG value = kavroqx::StatusTextValue(status);
    CComPtr<IDevice> device = BoundDevice();
    const std::string cookie = LockCookie();
    auto broadcastInfoChanged = [&] {
        kavroqx::SendDeviceStatus(device, cookie, "NOSEPIECE DRIVE: INFO CHANGED", EnumStatus(1));
    };
    if (NosepieceStatusHas(status, "DEVICE VALUE: NOSEPIECE ISMOUNTED")) {
        const LONG state = value == 1 || value == 2 ? 1 : value == 0 ? 0 : -1;
        // Set even when the mounted state is unchanged: a text of 1 followed by one of 2 keeps the
        // state at 1 but moves the code from A0 to A1. Numbers other than 0, 1 and 2 give the
        // state -1 and an empty code.
        SetDeviceCode(value == 1 ? "A0" : value == 2 ? "A1" : "");
        if (state != m_IsMounted.StoredValue().lVal) {
            m_IsMounted.StoreReportedValue(state);
            m_IsMounted.FireParameterValueChanged();
        }
    } else if (NosepieceStatusHas(status, "DEVICE VALUE: NOSEPIECE POSITION")) {
        const int32_t tick = kavroqx::StatusTextTick12(status);
        // Position and value are compared separately, because put__Position stores its target in
        // the position only; the value may still differ when the position already matches.
        if (value != m_Position.StoredValue().lVal) {
            if (kavroqx::IsStaleStatusText(LastCommandTick(), tick)) return S_OK;
            SetLastCommandTick(0);
            m_Position.StoreReportedValue(value);
            m_Position.FireParameterValueChanged();
            // The focus hold's range depends on the objective in place.
            if (value != 0)
                kavroqx::SendDeviceStatus(device, cookie, "DEVICE VALUE: LYRA INFO CHANGED", EnumStatus(1));
        }
        if (value != m_Value.StoredValue().lVal) {
            if (kavroqx::IsStaleStatusText(LastCommandTick(), tick)) return S_OK;
            SetLastCommandTick(0);
            m_Value.StoreReportedValue(value);
            m_Value.FireParameterValueChanged();
        }
    } else if (NosepieceStatusHas(status, "DEVICE VALUE: NOSEPIECE SETTING IS MODIFIED")) {
        // The replies are not used here. The broadcast afterwards makes the clients that receive
        // it fire their info event in the last branch.
        if (value == 1) {
            std::string reply = "0";
            kavroqx::QueryDeviceString(device, cookie, "19A0", &reply);
            broadcastInfoChanged();
            // The string carries the preset into the query, so the previous reply is removed
            // first.
            reply.clear();
            kavroqx::QueryDeviceString(device, cookie, "1BA0", &reply);
            broadcastInfoChanged();
        }
    } else if (NosepieceStatusHas(status, "DEVICE VALUE: NOSEPIECE FOCUSCOMPENSATION SETTING IS MODIFIED")) {
        if (value == 1) {
            std::string reply = "0";
            kavroqx::QueryDeviceString(device, cookie, "1AAB", &reply);
            broadcastInfoChanged();
        }
    } else if (NosepieceStatusHas(status, "DEVICE VALUE: NOSEPIECE ZLIMITED SETTING IS MODIFIED")) {
        if (value == 1) {
            std::string reply = "0";
            kavroqx::QueryDeviceString(device, cookie, "1AA0", &reply);
            broadcastInfoChanged();
        }
    } else if (NosepieceStatusHas(status, "NOSEPIECE DRIVE: INFO CHANGED")) {
        // Receiving end of the broadcasts above; it sends nothing on, so the texts do not
        // circulate.
        m_Position.FireParameterInfoChanged();
    }
    return S_OK;
}
