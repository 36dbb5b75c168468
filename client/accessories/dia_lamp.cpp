/*
 * Drives a lamp in half-volt steps: a requested step or voltage becomes a raw control value in a
 * text command, and the count read back becomes a step or a voltage through m_calibration.
 * put__Value sends once and may then correct the calibration, while put__ControlVoltage closes in
 * on a target by measuring after each send. Status texts enter at _OnStatusChanged, which updates
 * the same stored members and fires change events. StepTick and SwitchTick link the two paths: a
 * text judged stale against them is dropped.
 */
#include "client/accessories/dia_lamp.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "client/accessories/device_calls.h"
#include "client/accessory_framework/accessory_text.h"
#include "platform/base/bstr.h"
#include "platform/text/c_numbers.h"

namespace kavroqx {

// Adds half a step and rounds down to a multiple of 0.5: 3.3 gives 3.55 / 0.5 = 7.1, so 7 steps or
// 3.5 V. Negative input gives 0, and input from 11.7 up gives 12.
double RoundLampVoltage(double volts)
{
    // The negated comparison is needed because a comparison with NaN is false; `volts < 0.25`
    // would let it through to floor.
    if (!(volts >= 0.25)) return 0.0;  // also not a number
    if (volts >= 11.7) return 12.0;
    if (volts >= 11.25) return 11.5;
    return std::floor((volts + 0.25) / 0.5) * 0.5;
}

}  // namespace kavroqx

namespace {

constexpr LONG kTopRaw = 247;

// The number at the start of the last `n` characters of a status text (its tick).
int32_t TickAt(const std::string& text, size_t n)
{
    return int32_t(DWORD(kp::text::ReadCLong(kavroqx::Right(text, n), 10)));
}

bool Near(double a, double b) { return std::fabs(a - b) <= 0.000001; }

const ParamEnumItem* ControlItems()
{
    // The closing entry repeats the -1 of the first one, so only its null name tells them apart.
    static const ParamEnumItem items[] = {
        {-1, "Mode Unknown"}, {0, "MainMode"}, {1, "RemoteMode"}, {-1, nullptr}};
    return items;
}

}  // namespace

CDiaLamp::CDiaLamp()
    : m_IsMounted(OwnerDispatch()),
      m_ControlVoltage(OwnerDispatch(), kavroqx::AccessoryDescriptor("ControlVoltage", 221, 0x8000),
                       ParamRangeDouble{0.0, 0.0, 12.0, 0.5}),
      m_MeasuredVoltage(OwnerDispatch(), kavroqx::AccessoryDescriptor("MeasuredVoltage", 223, 0x10010),
                        ParamRangeDouble{0.0, 0.0, 12.0, 0.5}),
      m_IsControlled(OwnerDispatch(), kavroqx::AccessoryDescriptor("IsControlled", 225, 0x18000), ControlItems())
{
    m_Value.SetRangeFields(0, kavroqx::LampCalibration::kTopStep, 1);
    m_Value.StoreReportedValue(LONG(0));
    m_calibration.Load();
}

// Also refreshes the stored on state and step, without firing events. A not-mounted error counts
// as a successful answer of 0; other failures are returned, but 0 is still stored and handed out.
HRESULT CDiaLamp::get__IsMounted(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    LONG mounted = 0;
    std::string reply;
    HRESULT hr = QueryString("29B5", "1,0,0,1", &reply);
    if (SUCCEEDED(hr)) {
        const std::vector<LONG> fields = kavroqx::ReadReplyFields(reply, 4);
        if (kavroqx::ReplyFieldCount(reply) >= 4) mounted = fields[3] == 1 ? 1 : 0;
        else hr = kavroqx::kErrorBadResponse;
        if (reply.find(',') != std::string::npos) m_IsOn.StoreReportedValue(LONG(fields[0] == 1 ? 1 : 0));
    } else if (kavroqx::IsNotMountedError(hr)) {
        hr = S_OK;
    }
    m_IsMounted.StoreReportedValue(mounted);
    *pVal = EnumStatus(mounted);
    LONG count = 0;
    // A failed count read leaves the stored step alone and does not affect the result, which
    // speaks for the mount query only.
    if (SUCCEEDED(ReadLampCount(&count))) m_Value.StoreReportedValue(LONG(m_calibration.StepOfCount(count)));
    return ReportError(hr, "");
}

HRESULT CDiaLamp::put__Value(LONG newVal)
{
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    // The unsigned comparison rejects negative steps too, since -1 becomes 4294967295.
    if (DWORD(newVal) > DWORD(kavroqx::LampCalibration::kTopStep)) return ReportError(E_INVALIDARG, "");
    LONG upper = m_UpperLimit.StoredValue().lVal;
    // The limit is the divisor below, so a stored 0 must not get through.
    if (upper <= 0) upper = kavroqx::LampCalibration::kTopStep;
    // With an upper limit of 24, step 12 gives 12 * 255 / 24 = 127 and step 23 gives 244. Step 24
    // would give 255, above kTopRaw, and so has its own case.
    const LONG raw = newVal == kavroqx::LampCalibration::kTopStep ? kTopRaw : LONG(int64_t(newVal) * 255 / upper);

    const DWORD settle = kavroqx::LampCalibration::SettleTime();
    // Set before sending, so that a voltage text arriving during the command is already checked
    // against it, and set again afterwards because the command itself takes time.
    SetStepTick(kavroqx::AccessoryTicks() + settle);
    char text[32];
    std::snprintf(text, sizeof text, "21B6,%d,0,0", int(raw));
    DWORD tick = 0;
    const HRESULT sent = SendCommand(text, &tick);
    if (FAILED(sent)) return ReportError(sent, "");
    SetStepTick(kavroqx::AccessoryTicks() + settle);

    // Bits 1, 2 and 3 (lamp on) of status byte 27 all set: the lamp can be measured.
    CComPtr<IDevice> device = BoundDevice();
    EnumStatus status = StatusTrue;
    if (kavroqx::QueryDeviceStatus(device, LockCookie(), "STS:01-27", &status) == S_OK && status == StatusFalse &&
        kavroqx::QueryDeviceStatus(device, LockCookie(), "STS:02-27", &status) == S_OK && status == StatusFalse &&
        kavroqx::QueryDeviceStatus(device, LockCookie(), "STS:03-27", &status) == S_OK && status == StatusTrue &&
        newVal != m_Value.StoredValue().lVal) {
        // Must run before the new step is stored, as the condition above compares newVal with the
        // previous one. Sending the same step again therefore skips the correction.
        RecalcValueArray(newVal);
    }
    m_Value.StoreReportedValue(newVal);
    m_Value.FireParameterValueChanged();
    return ReportError(sent, "");
}

// Blocks the caller for the settle time so that the count belongs to the new step. Without a reply
// the calibration stays as it was, and put__Value still succeeds.
void CDiaLamp::RecalcValueArray(LONG step)
{
    kavroqx::AccessorySleep(kavroqx::LampCalibration::SettleTime());
    std::string reply;
    if (FAILED(QueryString("29B6", "0", &reply))) return;
    if (reply.empty()) {
        DWORD tick = 0;
        SendCommand("DEBUG:RecalcValueArray Error", &tick);
        return;
    }
    m_calibration.Correct(int(step), kavroqx::ReadReplyFields(reply, 1)[0]);
}

// Each round sends a raw value and compares the measured voltage with the rounded target. S_FALSE
// means that the search stopped early, because a raw value would exceed kTopRaw or no further
// estimate could be computed.
HRESULT CDiaLamp::put__ControlVoltage(double newVal)
{
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    const double v = kavroqx::RoundLampVoltage(newVal);
    // The first estimate assumes a linear lamp: 6 V gives 6 * 256 / 12 = 128.
    const LONG a = LONG(v * 256.0 / 12.0);
    if (a > kTopRaw) return S_FALSE;

    // Stores the rounded target, not the measured voltage, and only once the two agree.
    const auto reached = [&](double measured) {
        if (!Near(measured, v)) return false;
        m_ControlVoltage.StoreReportedValue(v);
        return true;
    };
    double m1 = 0.0;
    HRESULT hr = SetRawAndMeasure(a, &m1);
    if (FAILED(hr)) return ReportError(hr, "");
    if (reached(m1)) return S_OK;
    if (m1 == 0.0) return S_FALSE;  // no second estimate from a dark lamp

    // Scales the first raw value by target over measured: 128 sent for 6 V but measured as 4 V
    // gives 128 * 6 / 4 = 192. The zero check above protects this division.
    const LONG b = LONG(double(a) * v / m1);
    if (b > kTopRaw) return S_FALSE;
    double m2 = 0.0;
    hr = SetRawAndMeasure(b, &m2);
    if (FAILED(hr)) return ReportError(hr, "");
    if (reached(m2)) return S_OK;
    // Equal measurements would make the divisor of the third estimate zero.
    if (m2 == m1) return S_FALSE;

    const LONG c = LONG(double(a) + std::fabs(double(b - a)) * std::fabs(v - m1) / std::fabs(m2 - m1));
    if (c > kTopRaw) return S_FALSE;
    double m3 = 0.0;
    hr = SetRawAndMeasure(c, &m3);
    if (FAILED(hr)) return ReportError(hr, "");
    reached(m3);
    return S_OK;
}

// `*volts` is written only when both the send and the count read succeed, so callers must check
// the result before using it.
HRESULT CDiaLamp::SetRawAndMeasure(LONG raw, double* volts)
{
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    char text[32];
    std::snprintf(text, sizeof text, "21B6,%d,0,0", int(raw));
    DWORD tick = 0;
    HRESULT hr = SendCommand(text, &tick);
    LONG count = 0;
    if (SUCCEEDED(hr)) hr = ReadLampCount(&count);
    if (SUCCEEDED(hr)) *volts = m_calibration.CountToVoltage(count);
    return ReportError(hr, "");
}

HRESULT CDiaLamp::ReadLampCount(LONG* count)
{
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    return QueryLong("STL:34", count);
}

HRESULT CDiaLamp::get__MeasuredVoltage(double* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    LONG count = 0;
    HRESULT hr = ReadLampCount(&count);
    if (SUCCEEDED(hr)) *pVal = m_calibration.CountToVoltage(count);
    return ReportError(hr, "");
}

HRESULT CDiaLamp::get__IsControlled(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    // A stored mode other than 1, such as the unknown -1, goes into the query as 0.
    LONG mode = m_IsControlled.StoredValue().lVal == 1 ? 1 : 0;
    HRESULT hr = QueryLong("19B5", &mode);
    if (SUCCEEDED(hr)) {
        if (mode == 0 || mode == 1) *pVal = EnumStatus(mode);
        else hr = kavroqx::kErrorBadResponse;
    }
    return ReportError(hr, "");
}

HRESULT CDiaLamp::put__IsControlled(EnumStatus newVal)
{
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    if (newVal != StatusFalse && newVal != StatusTrue) return ReportError(E_INVALIDARG, "");
    HRESULT hr = kavroqx::SendDeviceLong(BoundDevice(), LockCookie(), "11B5", LONG(newVal));
    // Stored only after the controller accepted the command, so a failed send keeps the previous
    // mode.
    if (SUCCEEDED(hr)) m_IsControlled.StoreReportedValue(LONG(newVal));
    return ReportError(hr, "");
}

// The first matching phrase decides the branch, and a value equal to the stored one fires nothing.
// A null text matches no branch and returns S_OK.
HRESULT CDiaLamp::_OnStatusChanged(BSTR bstr)
{
    const std::string text = bstr ? kp::bstr::ToUtf8(bstr) : "";
    const auto has = [&](const char* words) { return text.find(words) != std::string::npos; };
    const LONG last = kavroqx::ReadReplyFields(kavroqx::Right(text, 1), 1)[0];
    if (has("DEVICE VALUE: DIALAMP ISMOUNTED")) {
        if (last != m_IsMounted.StoredValue().lVal) StoreLong(m_IsMounted, last, true);
    } else if (has("DEVICE VALUE: DIALAMP ISON")) {
        if (last != m_IsOn.StoredValue().lVal) {
            // The tick starts 11 characters before the value in both kinds of text: 12 - 1 here,
            // and 15 - 4 for the voltage text with its four-character count.
            if (kavroqx::IsStaleStatusText(SwitchTick(), TickAt(text, 12))) return S_OK;
            SetSwitchTick(0);
            StoreLong(m_IsOn, last, true);
        }
    } else if (has("DEVICE VALUE: DIALAMP VOLTAGE")) {
        const LONG count = kavroqx::ReadReplyFields(kavroqx::Right(text, 4), 1)[0];
        // Comparing steps rather than counts means that a count change within one step raises no
        // event.
        const int step = m_calibration.StepOfCount(count);
        if (step != m_Value.StoredValue().lVal) {
            if (kavroqx::IsStaleStatusText(StepTick(), TickAt(text, 15))) return S_OK;
            SetStepTick(0);
            StoreLong(m_Value, step, true);
            // Step 13 is stored as 6.5 V, which keeps both members in line without another query.
            m_MeasuredVoltage.StoreReportedValue(step * 0.5);
            m_MeasuredVoltage.FireParameterValueChanged();
        }
    } else if (has("DEVICE VALUE: DIALAMP SETTING IS MODIFIED")) {
        // The text carries no mode, so the mode is queried from the controller.
        if (!text.empty() && text.back() == '1') {
            LONG mode = 0;
            const HRESULT hr = QueryLong("19B5", &mode);
            if (FAILED(hr)) return ReportError(hr, "");
            if (mode != m_IsControlled.StoredValue().lVal) StoreLong(m_IsControlled, mode, true);
        }
    } else if (has("DEVICE VALUE: DIALAMP ISCONTROLLED")) {
        if (last != m_IsControlled.StoredValue().lVal) StoreLong(m_IsControlled, last, true);
    }
    return S_OK;
}

HRESULT CDiaLamp::put__Device(IDevice* newVal)
{
    // Binding the same device again must not reset the stored state below.
    if (BoundDevice().p == newVal) return S_OK;
    HRESULT hr = IVolumeAccessoryImpl::put__Device(newVal);
    if (SUCCEEDED(hr)) {
        m_IsMounted.StoreReportedValue(LONG(StatusUnknown));
        m_LowerLimit.StoreReportedValue(LONG(0));
        m_Value.SetLower(0);
        // put__Value divides by this limit, so it has to match the full step range.
        m_UpperLimit.StoreReportedValue(LONG(kavroqx::LampCalibration::kTopStep));
        m_Value.SetUpper(kavroqx::LampCalibration::kTopStep);
        m_Resolution.StoreReportedValue(LONG(500));
    }
    return ReportError(hr, "");
}

// Overwrites `*reply` with the preset before the query, so its content counts as an answer only
// when the call succeeds.
HRESULT CDiaLamp::QueryString(const char* query, const char* prefill, std::string* reply)
{
    *reply = prefill;
    return kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), query, reply);
}

void CDiaLamp::StoreLong(CKolParamImpl& member, LONG value, bool fire)
{
    // Stored before firing, so a listener that reads the member back gets the new value.
    member.StoreReportedValue(value);
    if (fire) member.FireParameterValueChanged();
}
