/*
 * Turns property calls on the focus hold into device commands and folds the device's status texts
 * back into the stored members. A setter sends its command first and notes the command's tick;
 * _OnStatusChanged later compares that tick with the one in an arriving text, so that an outdated
 * report does not undo the new value. The stored status decides whether the offset is shown, and
 * -1 marks an offset that has to be read again. While a recipe runs, status and on/off answers
 * come from the server's word and the last request instead of the status byte. SearchPosition is
 * built on top of these calls and runs synchronously in the caller's thread.
 */
#include "client/accessories/lyra.h"

#include <cstdio>
#include <cstdlib>

#include "client/accessories/device_calls.h"
#include "client/accessories/drive_support.h"
#include "client/accessory_framework/accessory_text.h"
#include "client/param/param_enum_lists.h"
#include "platform/base/process.h"

using kavroqx::AccessoryDescriptor;

namespace {

constexpr DWORD kSettleAfterStatusMs = 100;
// 100 polls 50 ms apart let a move wait about 5 s for the busy bit to clear; after that the
// command is sent anyway.
constexpr int kBusyPolls = 100;
constexpr DWORD kBusyPollMs = 50;
constexpr DWORD kStatusPollMs = 10;
// Stands in for a zero or negative timeout in SearchPosition. It limits each of the two waits
// there separately, not the search as a whole.
constexpr DWORD kDefaultSearchWaitMs = 10000;
constexpr HRESULT kErrorTimeout = HRESULT(0xE00004B7);
constexpr LONG kOffsetTravel = 40000;
// 40000 / 400 gives a scan of at most 100 offsets, from 0 to 39600.
constexpr LONG kScanStep = 400;
constexpr LONG kProbeStep = 50;
// Z readings up to 4 apart count as the same height; a difference of 5 starts a correction.
constexpr LONG kFocusTolerance = 4;

bool IsOnStatus(LONG status) { return status >= 4 && status <= 6; }

// The arguments must match the conversions in the format, which is why callers cast LONG and DWORD
// values to int or unsigned. Text beyond 159 characters is cut off, not written past the buffer.
std::string LyraFormat(const char* format, auto... values)
{
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

}  // namespace

CLyra::CLyra()
    : m_IsMounted(OwnerDispatch()),
      m_IsEnabled(OwnerDispatch(), AccessoryDescriptor("IsEnabled", 221, 0x18000), kParamEnumIsEnabled),
      m_IsHandleEnable(OwnerDispatch(), AccessoryDescriptor("IsHandleEnable", 223, 0x18000), kParamEnumIsHandleEnable),
      m_Status(OwnerDispatch(), AccessoryDescriptor("Status", 225, 0x10010), {0, 0, 7, 1})
{
    // Both members start at 0 and not at -1, because -1 would make the next usable status read the
    // offset back.
    for (auto* member : {&m_Value, &m_Position}) {
        member->SetRangeFields(0, kOffsetTravel, 1);
        member->StoreReportedValue(LONG(0));
    }
}

// The three strings belong to this method and are freed after the call whatever its result.
// SysFreeString accepts null, so a missing cookie or argument needs no test of its own.
HRESULT CLyra::SendText(const std::string& command, const char* argument)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return kavroqx::kErrorNoDevice;
    const std::string cookie = LockCookie();
    BSTR bcookie = cookie.empty() ? nullptr : kp::bstr::FromUtf8(cookie);
    BSTR text = kp::bstr::FromUtf8(command);
    BSTR arg = argument ? kp::bstr::FromUtf8(argument) : nullptr;
    HRESULT hr = device->SendStringData(bcookie, text, arg);
    SysFreeString(arg);
    SysFreeString(text);
    SysFreeString(bcookie);
    return hr;
}

LONG CLyra::ReadLyraStatus()
{
    LONG value = 0;
    if (FAILED(QueryLong("STL:21", &value))) return 0;
    // The status sits in bits 4 to 7: a byte of 0x52 gives 5.
    return (value >> 4) & 0x0F;
}

LONG CLyra::ReadZPosition()
{
    LONG value = -1;
    if (FAILED(QueryLong("STL:40", &value))) return -1;
    return value;
}

// Any recipe number other than 0 counts as running. The success test stands first, so the preset
// -1 of a failed read is not taken for a recipe.
bool CLyra::RecipeRuns()
{
    LONG recipe = -1;
    return SUCCEEDED(QueryLong("RECIPE:", &recipe)) && recipe != 0;
}

LONG CLyra::RecipeStatus(LONG* word)
{
    LONG all = 0;
    QueryLong("LYRA_ALL_STATUS:", &all);
    if (word) *word = all;
    // Bits 8 to 11 hold the status for a hold asked on, bits 0 to 3 the one for a hold asked off.
    // A word of 0x0502 gives 5 after a request for on and 2 after one for off.
    return m_bRequestFlag ? (all >> 8) & 0x0F : all & 0x0F;
}

// The text returns to the clients as a status text. Branches of _OnStatusChanged that broadcast a
// limit change therefore fire no info event themselves; the branch that receives the text does.
void CLyra::Broadcast(const char* text)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return;
    const std::string cookie = LockCookie();
    BSTR bcookie = cookie.empty() ? nullptr : kp::bstr::FromUtf8(cookie);
    BSTR broadcast = kp::bstr::FromUtf8(text);
    device->SendStatusData(bcookie, broadcast, EnumStatus(1));
    SysFreeString(broadcast);
    SysFreeString(bcookie);
}

// The value is stored before the event fires, so a listener that reads the status back gets the
// new one. The event fires even for an unchanged status; callers that want it only on a change
// compare first.
void CLyra::SetStatus(LONG status, const char* trace)
{
    m_Status.StoreReportedValue(status);
    Trace(LyraFormat("%s ThreadID=%d", trace, int(GetCurrentThreadId())));
    m_Status.FireParameterValueChanged();
}

// Follows a chain of three reads: the nosepiece byte gives the slot, the code list gives that
// slot's objective code, and the code selects the objective record. A break anywhere in the chain
// answers false, which makes IsUsableStatus treat status 3 as usable.
bool CLyra::IsObjectiveLyraCapable()
{
    LONG nosepiece = 0;
    if (FAILED(QueryLong("STL:06", &nosepiece)) || (nosepiece & 0x80)) return false;
    // Bits 2 to 4 carry the slot: 0x0C gives slot 3. A byte with bit 7 set has already been
    // refused.
    const LONG slot = (nosepiece >> 2) & 0x07;
    // Slots 0 and 7 name no objective position: there is no code to look up.
    if (slot < 1 || slot > 6) return false;
    std::string codes = "1,1,1,1,1,1";
    if (FAILED(kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), "19A0", &codes))) return false;
    // A list shorter than the slot number has no code for it, so it must not be indexed.
    if (kavroqx::ReplyFieldCount(codes) < size_t(slot)) return false;
    const LONG code = kavroqx::ReadReplyFields(codes, 6)[size_t(slot - 1)];
    // Codes from 300 up use a second query that counts from 1: 300 becomes "0BE0,1", while 45
    // becomes "09E0,45".
    const std::string query = code >= 300 ? LyraFormat("0BE0,%d", int(code - 299)) : LyraFormat("09E0,%d", int(code));
    std::string record;
    if (FAILED(kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), query.c_str(), &record))) return false;
    // The support field is the third from the end (identifier and version follow it).
    for (int i = 0; i < 2; ++i) {
        // Each pass cuts off the last field with its comma, so "5,1,77,2" ends as "5,1". A record
        // with fewer than two commas has no support field.
        const size_t comma = record.rfind(',');
        if (comma == std::string::npos) return false;
        record.resize(comma);
    }
    if (record.empty() || record.back() < '0' || record.back() > '9') return false;
    // The digits 0 and 1 mean the hold is supported, 2 to 9 that it is not.
    return record.back() - '0' < 2;
}

// Waits until the unit can take a move, sends it, then asks the device whether it is still under
// way. The answer 0 passes the target and the command's tick to TakeFinishedMove; with another
// answer the new position is left to the LYRA POSITION status text.
HRESULT CLyra::put__Position(LONG target)
{
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms, so the move sleeps the remaining 68.
    const DWORD since = kavroqx::AccessoryTicks() - m_dwStatusTick.load();
    if (since < kSettleAfterStatusMs) kavroqx::AccessorySleep(kSettleAfterStatusMs - since);
    for (int i = 0; i < kBusyPolls; ++i) {
        // Reset on each pass, so a busy bit from an earlier poll cannot linger.
        LONG busy = 0;
        QueryLong("STL:17", &busy);
        if (!(busy & 0x80)) break;
        kavroqx::AccessorySleep(kBusyPollMs);
    }
    DWORD tick = 0;
    HRESULT hr = SendCommand(LyraFormat("21AF,%d,0,0", int(target)), &tick);
    if (FAILED(hr)) return ReportError(hr, "");
    EnumStatus overlapped = EnumStatus(-1);
    hr = kavroqx::QueryDeviceStatus(BoundDevice(), LockCookie(), "OVERLAP", &overlapped);
    if (SUCCEEDED(hr) && overlapped == 0) TakeFinishedMove(target, tick);
    return ReportError(hr, "");
}

HRESULT CLyra::put__IsEnabled(EnumStatus newVal)
{
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    // The device takes 1 for on and 2 for off; get__IsMounted translates the same two codes back.
    const int code = newVal == 1 ? 1 : newVal == 0 ? 2 : 0;
    DWORD tick = 0;
    HRESULT hr = SendCommand(LyraFormat("21B0,%d,0,0", code), &tick);
    if (FAILED(hr)) return ReportError(hr, "");
    if (newVal == 0 || newVal == 1) {
        // Must be set before the packed word is read below, because the flag selects the nibble.
        // Values other than on and off leave the last request standing.
        m_bRequestFlag = BYTE(newVal);
        SendText("LYRA_ON", newVal == 1 ? "1" : "0");  // the server's own record; its result does not matter here
    }
    // Lets _OnStatusChanged drop status texts that predate this command.
    m_dwEnableTick = tick;
    m_IsEnabled.StoreReportedValue(LONG(newVal));
    m_IsEnabled.FireParameterValueChanged();

    const LONG status = m_Status.StoredValue().lVal;
    // Anticipates the status without waiting for the device's text: a hold at 1 or 2 goes to 4, or
    // to the recipe's own status while one runs. Switching off takes 4, 5 or 6 back to 1. From
    // other states the status stays until the device reports.
    if (newVal == 1 && (status == 1 || status == 2)) {
        LONG recipe = -1;
        hr = QueryLong("RECIPE:", &recipe);
        LONG next = 4;
        if (SUCCEEDED(hr) && recipe != 0) {
            LONG all = 0;
            hr = QueryLong("LYRA_ALL_STATUS:", &all);
            next = m_bRequestFlag ? (all >> 8) & 0x0F : all & 0x0F;
        }
        SetStatus(next, "DEBUG:Lyra::Put__IsEnabled ON");
    } else if (newVal != 1 && IsOnStatus(status)) {
        SetStatus(1, "DEBUG:Lyra::Put__IsEnabled OFF");
    }
    return ReportError(hr, "");
}

// During a recipe the answer is the last request, since the status byte is not consulted then.
// Otherwise it is derived from a fresh reading, and the stored member is left alone.
HRESULT CLyra::get__IsEnabled(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    if (RecipeRuns()) {
        *pVal = EnumStatus(m_bRequestFlag ? 1 : 0);
        return S_OK;
    }
    LONG value = 0;
    HRESULT hr = QueryLong("STL:21", &value);
    if (SUCCEEDED(hr)) *pVal = EnumStatus(IsOnStatus((value >> 4) & 0x0F) ? 1 : 0);
    return ReportError(hr, "");
}

HRESULT CLyra::get__Status(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (!RecipeRuns()) {
        *pVal = m_Status.StoredValue().lVal;
        return S_OK;
    }
    LONG word = 0;
    *pVal = RecipeStatus(&word);
    Trace(LyraFormat("DEBUG:LYRA_STATUS during Recipe return %d, All %08x IsOn = %d, (true = %d), ThID = %d", int(*pVal),
                 unsigned(word), int(m_bRequestFlag.load()), 1, int(GetCurrentThreadId())));
    // Stored without an event; the caller receives the value as the result.
    m_Status.StoreReportedValue(*pVal);
    return S_OK;
}

HRESULT CLyra::get__IsHandleEnable(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    LONG value = -1;
    HRESULT hr = QueryLong("1CAF", &value);
    if (SUCCEEDED(hr)) *pVal = EnumStatus(value);
    return ReportError(hr, "");
}

HRESULT CLyra::put__IsHandleEnable(EnumStatus newVal)
{
    HRESULT hr = kavroqx::SendDeviceLong(BoundDevice(), LockCookie(), "14AF", LONG(newVal));
    // A refused command leaves the old value in place and fires nothing.
    if (SUCCEEDED(hr)) {
        m_IsHandleEnable.StoreReportedValue(LONG(newVal));
        m_IsHandleEnable.FireParameterValueChanged();
    }
    return ReportError(hr, "");
}

// The status is read before the clock is checked, so it is sampled at least once and a settled
// hold wins over an expired timeout.
HRESULT CLyra::WaitForSettledStatus(DWORD timeout)
{
    const DWORD start = kavroqx::AccessoryTicks();
    for (;;) {
        const LONG status = ReadLyraStatus();
        if (status == 0 || status == 5) return S_OK;
        if (kavroqx::AccessoryTicks() - start >= timeout) return kErrorTimeout;
        kavroqx::AccessorySleep(kStatusPollMs);
    }
}

// Finds the offset at which the hold keeps the present Z. The scan gives a first offset x0,
// holding there gives height f, and holding at a probe offset x1 gives height l; the line through
// both leads to the offset for the wanted height d. Each Enable is followed by a wait, because the
// heights mean something only once the hold has settled.
HRESULT CLyra::SearchPosition(LONG lTimeout)
{
    const DWORD timeout = lTimeout > 0 ? DWORD(lTimeout) : kDefaultSearchWaitMs;
    HRESULT hr = Disable();
    if (FAILED(hr)) return hr;
    // Scan the offset for the status that says the reflection is in range.
    LONG x0 = 100;
    for (LONG offset = 0; offset < kOffsetTravel; offset += kScanStep) {
        put__Position(offset);
        if (ReadLyraStatus() == 2) {
            x0 = offset;
            break;
        }
    }
    // Read before the hold is switched on, as the hold may move Z. All later heights are compared
    // with this one.
    const LONG d = ReadZPosition();

    hr = Enable();
    if (FAILED(hr)) return hr;
    hr = WaitForSettledStatus(timeout);
    if (FAILED(hr)) return ReportError(hr, "");
    const LONG f = ReadZPosition();
    // The probe goes up when the hold settled below d and down otherwise.
    const LONG x1 = f < d ? x0 + kProbeStep : x0 - kProbeStep;
    if (std::abs(f - d) > kFocusTolerance) put__Position(x1);

    hr = Enable();
    if (FAILED(hr)) return hr;
    hr = WaitForSettledStatus(timeout);
    if (FAILED(hr)) return ReportError(hr, "");
    const LONG l = ReadZPosition();
    // The straight line through the two probes, taken to the Z to keep; two equal probes give
    // no line.
    if (std::abs(l - d) > kFocusTolerance && l != f) put__Position(x1 + (d - l) * (x1 - x0) / (l - f));
    return Enable();
}

void CLyra::ClearOffset()
{
    kavroqx::TakeChanged(m_Position, -1);
    kavroqx::TakeChanged(m_Value, -1);
}

// Called while the position shows -1. The value is replaced only if it is -1 too, so a newer one
// survives. After a failed read the -1 remains, and the next change to a usable status tries
// again.
void CLyra::ReadOffsetBack()
{
    std::string reply = "400000,1,1,1";
    if (FAILED(kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), "29AF", &reply))) return;
    m_Position.StoreReportedValue(kavroqx::ReadReplyFields(reply, 1)[0]);
    m_Position.FireParameterValueChanged();
    if (m_Value.StoredValue().lVal == -1) {
        m_Value.StoreReportedValue(m_Position.StoredValue().lVal);
        m_Value.FireParameterValueChanged();
    }
}

// Asks the offset lens and the switch separately and refreshes offset, on/off state and status
// from their replies. Not mounted from either unit gives 0, mounted from both gives 1, and
// anything else stays -1.
HRESULT CLyra::get__IsMounted(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumStatus(-1);
    int offsetAnswer = -1;  // -1 undecided
    std::string reply = "0,0,0,1";
    HRESULT hr = kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), "29AF", &reply);
    if (SUCCEEDED(hr)) {
        const size_t count = kavroqx::ReplyFieldCount(reply);
        const auto fields = kavroqx::ReadReplyFields(reply, 4);
        if (count >= 4 && fields[3] == 1) offsetAnswer = 1;
        if (count >= 2) {
            m_Value.StoreReportedValue(fields[0]);
            m_Position.StoreReportedValue(fields[0]);
        }
    } else if (kavroqx::IsNotMountedError(hr)) {
        offsetAnswer = 0;
    }

    int switchAnswer = -1;
    reply = "2,0,0,1";
    hr = kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), "29B0", &reply);
    if (SUCCEEDED(hr)) {
        const size_t count = kavroqx::ReplyFieldCount(reply);
        const auto fields = kavroqx::ReadReplyFields(reply, 4);
        if (count >= 4 && fields[3] == 1) switchAnswer = 1;
        else hr = kavroqx::kErrorBadResponse;
        if (count >= 2) {
            if (fields[0] == 1 || fields[0] == 2) {
                const LONG on = fields[0] == 1 ? 1 : 0;
                m_IsEnabled.StoreReportedValue(on);
                m_bRequestFlag = BYTE(on);
            }
            m_Status.StoreReportedValue(fields[1]);
            // Overrides the offset stored from the first reply, since this status says it is not
            // worth showing.
            if (!IsUsableStatus(fields[1])) {
                for (auto* member : {&m_Position, &m_Value}) {
                    member->StoreReportedValue(LONG(-1));
                    member->FireParameterValueChanged();
                }
            }
        }
    } else if (kavroqx::IsNotMountedError(hr)) {
        switchAnswer = 0;
        // Not mounted is a valid answer here and not a failure of the call.
        hr = S_OK;
    }
    if (offsetAnswer == 0 || switchAnswer == 0) *pVal = EnumStatus(0);
    else if (offsetAnswer == 1 && switchAnswer == 1) *pVal = EnumStatus(1);
    m_IsMounted.StoreReportedValue(LONG(*pVal));
    return ReportError(hr, "");
}

// Value and position share the limits of the drive, so both ranges move together with the limit
// members. No event fires here.
void CLyra::ReadRange()
{
    const kavroqx::DriveRange range = kavroqx::QueryDriveRange(BoundDevice(), LockCookie(), "28AF", "0,40000,1,1");
    m_LowerLimit.StoreReportedValue(range.lower);
    m_UpperLimit.StoreReportedValue(range.upper);
    for (auto* member : {&m_Value, &m_Position}) {
        member->SetLower(range.lower);
        member->SetUpper(range.upper);
    }
    m_Resolution.StoreReportedValue(LONG(range.resolution));
}

HRESULT CLyra::put__Device(IDevice* newVal)
{
    if (BoundDevice().p == newVal) return S_OK;
    // The base class has to take the device first, because ReadRange asks the bound one. The
    // mounted state goes back to -1, as the old answer belonged to the previous device.
    HRESULT hr = IPositionAccessoryImpl::put__Device(newVal);
    if (FAILED(hr)) return hr;
    m_IsMounted.StoreReportedValue(LONG(-1));
    if (newVal) ReadRange();
    return hr;
}

// Handles one status text by the first branch whose phrase it contains. The lock phrase is tested
// apart from that chain, so a text may pass through both.
HRESULT CLyra::_OnStatusChanged(BSTR text)
{
    using kavroqx::Contains;
    using kavroqx::RightNumber;
    const std::string status = text ? kp::bstr::ToUtf8(text) : "";
    if (Contains(status, "DEVICE VALUE: LYRA ISMOUNTED")) {
        kavroqx::TakeChanged(m_IsMounted, RightNumber(status, 1));
    } else if (Contains(status, "DEVICE VALUE: LYRA POSITION")) {
        const LONG s = ReadLyraStatus();
        const LONG position = RightNumber(status, 7);
        if (position != m_Position.StoredValue().lVal) {
            // A stale text is dropped whole, leaving m_Value untouched as well. The first accepted
            // one clears the command tick.
            if (kavroqx::IsStaleStatusText(LastCommandTick(), int32_t(RightNumber(status, 18)))) return S_OK;
            SetLastCommandTick(0);
            // An offset reported under an unusable status is ignored, so the -1 on display stays.
            if (IsUsableStatus(s)) {
                m_Position.StoreReportedValue(position);
                m_Position.FireParameterValueChanged();
            }
        }
        if (position != m_Value.StoredValue().lVal && IsUsableStatus(s)) {
            m_Value.StoreReportedValue(position);
            m_Value.FireParameterValueChanged();
        }
    } else if (Contains(status, "DEVICE VALUE: LYRA STATUS")) {
        if (RecipeRuns()) {
            // The number in the text is ignored during a recipe; the packed word decides.
            const LONG st = RecipeStatus();
            if (st != m_Status.StoredValue().lVal) {
                SetStatus(st, "DEBUG:Lyra::_OnStatusChanged<3>");
                if (!IsUsableStatus(st)) ClearOffset();
            }
        } else {
            const LONG st = RightNumber(status, 1);
            const LONG current = m_Status.StoredValue().lVal;
            if (st != current) {
                // Starts the 100 ms pause that put__Position observes. It is noted before the
                // stale check, so even a dropped text delays the next move.
                if (current != 0) m_dwStatusTick = kavroqx::AccessoryTicks();
                if (kavroqx::IsStaleStatusText(m_dwEnableTick, int32_t(RightNumber(status, 12)))) return S_OK;
                m_dwEnableTick = 0;
                SetStatus(st, "DEBUG:Lyra::_OnStatusChanged");
                m_IsEnabled.StoreReportedValue(LONG(IsOnStatus(st) ? 1 : 0));
                m_IsEnabled.FireParameterValueChanged();
                // An unusable status hides the offset. A usable one other than 0 reads it back,
                // but only if it was hidden.
                if (!IsUsableStatus(st)) ClearOffset();
                else if (m_Position.StoredValue().lVal == -1 && st != 0) ReadOffsetBack();
            }
        }
    } else if (Contains(status, "DEVICE VALUE: LYRA LIMIT STATUS")) {
        // 1 means the lower and 2 the upper limit, and the last known position becomes that limit.
        const LONG which = RightNumber(status, 1);
        const LONG position = m_Position.StoredValue().lVal;
        if (which == 1 || which == 2) {
            (which == 1 ? m_LowerLimit : m_UpperLimit).StoreReportedValue(position);
            for (auto* member : {&m_Value, &m_Position}) {
                if (which == 1) member->SetLower(position);
                else member->SetUpper(position);
            }
            Broadcast(which == 1 ? "DEVICE VALUE: LYRA LOWER LIMIT INFO CHANGED" : "DEVICE VALUE: LYRA UPPER LIMIT INFO CHANGED");
        }
    } else if (Contains(status, "DEVICE VALUE: LYRA UPPER LIMIT INFO CHANGED")) {
        // All three parameters announce the change, since value and position carry the limit in
        // their own ranges.
        for (CKolParamImpl* member : {static_cast<CKolParamImpl*>(&m_UpperLimit), static_cast<CKolParamImpl*>(&m_Value),
                                      static_cast<CKolParamImpl*>(&m_Position)})
            member->FireParameterInfoChanged();
    } else if (Contains(status, "DEVICE VALUE: LYRA LOWER LIMIT INFO CHANGED")) {
        for (CKolParamImpl* member : {static_cast<CKolParamImpl*>(&m_LowerLimit), static_cast<CKolParamImpl*>(&m_Value),
                                      static_cast<CKolParamImpl*>(&m_Position)})
            member->FireParameterInfoChanged();
    } else if (Contains(status, "DEVICE VALUE: LYRA INFO CHANGED")) {
        ReadRange();
        Broadcast("DEVICE VALUE: LYRA UPPER LIMIT INFO CHANGED");
        // The nosepiece sends this text after an objective change. Status 3 is the one whose
        // meaning depends on the objective, so the offset is hidden or read back without waiting
        // for a new status.
        if (m_Status.StoredValue().lVal == 3) {
            if (IsObjectiveLyraCapable()) ClearOffset();
            else if (m_Position.StoredValue().lVal == -1) ReadOffsetBack();
        }
    }
    if (Contains(status, "LOCKED_ACC ")) SetStatus(RightNumber(status, 1), "DEBUG:Lyra::_OnStatusChanged<2>");
    return S_OK;
}
