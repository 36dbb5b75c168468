/*
 * Drives one of two cassettes by joining a two-digit command head to the unit code that the stored
 * port selects. Without a port or a device UnitText fails, so both must be set before the unit can
 * be queried or moved. Position and Value hold the same number and are stored together. Queries
 * refresh the stored members silently, while _OnStatusChanged compares each text with them and
 * fires events for real changes. A new port, device or lock cookie is also handed on to each
 * filter block.
 */
#include "client/accessories/filter_block_cassette.h"

#include <cstdio>
#include <cstdlib>

#include "client/accessories/device_calls.h"
#include "client/accessories/turret_replies.h"
#include "client/accessory_framework/accessory_text.h"
#include "client/param/param_enum_lists.h"
#include "platform/base/bstr.h"
#include "platform/text/c_numbers.h"

namespace {

bool CassetteStatusHas(const std::string& text, const std::string& token) { return text.find(token) != std::string::npos; }

size_t CommaCount(const std::string& text)
{
    size_t count = 0;
    for (char c : text) count += c == ',';
    return count;
}

}  // namespace

CFilterBlockCassette::CFilterBlockCassette()
    : m_IsMounted(OwnerDispatch()),
      m_MountedPosition(OwnerDispatch(), kavroqx::AccessoryDescriptor("MountedPosition", 221, 0x18000),
                        kParamEnumMountedPosition),
      m_Port(OwnerDispatch(), kavroqx::AccessoryDescriptor("Port", 223, 0x18000), kParamEnumPortFilterBlockCassette)
{
    // Starting figures for six positions; ReadLimit asks the device for its own.
    m_Value.SetRangeFields(1, 6, 1);
    m_Position.SetRangeFields(1, 6, 1);
    m_LowerLimit.SetRangeFields(1, 1, 1);
    m_UpperLimit.SetRangeFields(6, 6, 1);
    m_UpperLimit.StoreReportedValue(LONG(6));
    m_Resolution.SetRangeFields(1, 1, 1);
}

const char* CFilterBlockCassette::Unit()
{
    // The null for other ports is what keeps an unselected cassette silent, so callers must test
    // it before use.
    switch (m_Port.StoredValue().lVal) {
    case 1: return "A3";
    case 2: return "A4";
    default: return nullptr;
    }
}

HRESULT CFilterBlockCassette::UnitText(const char* head, std::string* text)
{
    const char* unit = Unit();
    // On failure the caller's string is left as it was.
    if (!HasDevice() || !unit) return kavroqx::kErrorNoDevice;
    *text = std::string(head) + unit;
    return S_OK;
}

HRESULT CFilterBlockCassette::put__Position(LONG newVal)
{
    std::string command;
    HRESULT hr = UnitText("21", &command);
    if (FAILED(hr)) return ReportError(hr, "");
    // Port 1 and position 4 give "21A3,4,0,0".
    command += "," + std::to_string(newVal) + ",0,0";
    DWORD tick = 0;
    hr = SendCommand(command, &tick);
    // Both members change as soon as the command is accepted. The status text that follows with
    // the same number finds them equal and fires no second event.
    if (SUCCEEDED(hr)) {
        for (auto* member : {&m_Position, &m_Value}) {
            member->StoreReportedValue(newVal);
            member->FireParameterValueChanged();
        }
    }
    return ReportError(hr, "");
}

HRESULT CFilterBlockCassette::Step(int direction)
{
    std::string command;
    HRESULT hr = UnitText("22", &command);
    if (FAILED(hr)) return ReportError(hr, "");
    // A relative move: Reverse on port 2 sends "22A4,-1,0,0".
    command += "," + std::to_string(direction) + ",0,0";
    DWORD tick = 0;
    // Nothing is stored here, since the new position is not known yet; it arrives with the
    // POSITION status text.
    return ReportError(SendCommand(command, &tick), "");
}

// One query brings the whole range and `field` picks the part wanted: 1 the lower limit, 2 the
// upper, 3 the resolution.
HRESULT CFilterBlockCassette::ReadLimit(LONG* pVal, CKolParamImpl& member, int field)
{
    if (!pVal) return ReportError(E_POINTER, "");
    std::string query;
    HRESULT hr = UnitText("28", &query);
    if (SUCCEEDED(hr)) {
        std::string reply = "1,6,1,1";
        hr = kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), query.c_str(), &reply);
        if (SUCCEEDED(hr)) {
            const kavroqx::RangeReply range = kavroqx::ReadRangeReply(reply);
            // Just the bound asked for is passed on, the others going as nullopt. If that part is
            // missing from the reply, the branches end in a bad response.
            if (field == 1 && range.lower) {
                TakeRange(range.lower, std::nullopt, std::nullopt);
            } else if (field == 2 && range.upper) {
                TakeRange(std::nullopt, range.upper, std::nullopt);
            } else if (field == 3 && CommaCount(reply) >= 3) {
                // The resolution is whatever follows the last comma. Three commas are required, or
                // a shorter reply would have another field read as the resolution.
                member.StoreReportedValue(LONG(kp::text::ReadCLong(std::string_view(reply).substr(reply.rfind(',') + 1), 10)));
            } else {
                hr = kavroqx::kErrorBadResponse;
            }
        }
    }
    *pVal = member.StoredValue().lVal;
    // The caller has been given the stored value even if hr is a failure, so it sees the last
    // known limit together with the error.
    return ReportError(hr, "");
}

HRESULT CFilterBlockCassette::get__IsMounted(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
    *pVal = EnumStatus(0);
    // Cleared before the query, so that a failed one or a cassette that is not mounted does not
    // leave the old place behind.
    m_MountedPosition.StoreReportedValue(LONG(0));
    std::string query;
    HRESULT hr = UnitText("29", &query);
    if (FAILED(hr)) return ReportError(hr, "");
    std::string reply = "6,1,0,1";
    hr = kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), query.c_str(), &reply);
    if (SUCCEEDED(hr)) {
        const auto fields = kavroqx::ReadReplyFields(reply, 4);
        if (kavroqx::ReplyFieldCount(reply) < 4) {
            hr = kavroqx::kErrorBadResponse;
        } else if (fields[3] == 1 || fields[3] == 2) {
            // The state reply's 1 is the lower place, 2 the upper.
            *pVal = EnumStatus(1);
            // Turned round to match the status texts, against which the stored place is later
            // compared: a reply of 1 is stored as 2.
            m_MountedPosition.StoreReportedValue(LONG(fields[3] == 1 ? 2 : 1));
        } else {
            hr = kavroqx::kErrorBadResponse;
        }
        m_Value.StoreReportedValue(fields[0]);
        m_Position.StoreReportedValue(fields[0]);
    } else if (kavroqx::IsNotMountedError(hr)) {
        // "Not mounted" is a valid answer, so the call succeeds with 0.
        hr = S_OK;
    }
    m_IsMounted.StoreReportedValue(LONG(*pVal));
    return ReportError(hr, "");
}

// The collection is a member of the cassette; the caller gets a counted reference and must release
// it.
HRESULT CFilterBlockCassette::get_FilterBlocks(IFilterBlocks** pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = &m_filterBlocks;
    (*pVal)->AddRef();
    return S_OK;
}

HRESULT CFilterBlockCassette::get__MountedPosition(EnumMountedPosition* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    std::string query;
    HRESULT hr = UnitText("29", &query);
    if (SUCCEEDED(hr)) {
        std::string reply = "6,1,0,1";
        hr = kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), query.c_str(), &reply);
        if (SUCCEEDED(hr)) {
            const auto fields = kavroqx::ReadReplyFields(reply, 4);
            LONG place = 0;
            // A state other than 1 or 2 gives place 0, and so does a reply that is too short. If
            // the query itself fails, the stored place is kept and returned along with the error.
            if (kavroqx::ReplyFieldCount(reply) < 4) hr = kavroqx::kErrorBadResponse;
            else place = fields[3] == 1 ? 2 : fields[3] == 2 ? 1 : 0;
            m_MountedPosition.StoreReportedValue(place);
        }
    }
    *pVal = EnumMountedPosition(m_MountedPosition.StoredValue().lVal);
    return ReportError(hr, "");
}

HRESULT CFilterBlockCassette::put__MountedPosition(EnumMountedPosition newVal)
{
    EnumMountedPosition current = EnumMountedPosition(-1);
    // Asks the device instead of trusting the stored place. The command below is a swap, so
    // sending it when the cassette is already in the wanted place would move it away.
    HRESULT hr = get__MountedPosition(&current);
    if (FAILED(hr)) return hr;
    if (current == newVal) return S_OK;
    // One command swaps the places of both cassettes, whichever unit asks.
    DWORD tick = 0;
    hr = SendCommand("12A3", &tick);
    if (SUCCEEDED(hr)) m_MountedPosition.StoreReportedValue(LONG(newVal));
    return ReportError(hr, "");
}

HRESULT CFilterBlockCassette::get__Port(EnumPort* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumPort(m_Port.StoredValue().lVal);
    return S_OK;
}

HRESULT CFilterBlockCassette::put__Port(EnumPort newVal)
{
    // Stored first, because Unit reads it: from here on commands and status texts concern the
    // newly selected unit.
    m_Port.StoreReportedValue(LONG(newVal));
    return ForEachBlock([&](IFilterBlock* block) { block->put_Port(newVal); });
}

HRESULT CFilterBlockCassette::put__Device(IDevice* newVal)
{
    if (BoundDevice().p == newVal) return S_OK;
    // The blocks follow only after the base has accepted the device, so on failure they keep the
    // former one.
    const HRESULT hr = ITurretAccessoryImpl::put__Device(newVal);
    if (SUCCEEDED(hr)) {
        // Unknown until get__IsMounted asks the new device.
        m_IsMounted.StoreReportedValue(LONG(-1));
        ForEachBlock([&](IFilterBlock* block) { block->put__Device(newVal); });
    }
    return ReportError(hr, "");
}

HRESULT CFilterBlockCassette::put__LockCookie(BSTR newVal)
{
    // An unchanged cookie is not passed on again.
    if (kp::bstr::ToUtf8(newVal) == LockCookie()) return S_OK;
    const HRESULT hr = ITurretAccessoryImpl::put__LockCookie(newVal);
    if (SUCCEEDED(hr)) ForEachBlock([&](IFilterBlock* block) { block->put__LockCookie(newVal); });
    return ReportError(hr, "");
}

HRESULT CFilterBlockCassette::_OnStatusChanged(BSTR text)
{
    const char* unit = Unit();
    if (!unit) return S_OK;
    // The texts number the cassettes 1 and 2, so the digit of the unit is translated: "A3" listens
    // for FILTERBLOCKCASSETTE1, "A4" for FILTERBLOCKCASSETTE2.
    const std::string name = std::string("FILTERBLOCKCASSETTE") + (unit[1] == '3' ? "1" : "2");
    const std::string prefix = "DEVICE VALUE: " + name;
    // Unlike the device's own texts this one has no "DEVICE VALUE: " in front. It is sent from two
    // branches below and handled by the last.
    const std::string infoChanged = name + " DRIVE: INFO CHANGED";
    const std::string status = text ? kp::bstr::ToUtf8(text) : "";
    const LONG value = kavroqx::StatusTextValue(status);
    auto takeChanged = [](CKolParamImpl& member, LONG taken) {
        // An equal value stays silent, which keeps the echo of an own command from raising its
        // event twice.
        if (taken == member.StoredValue().lVal) return;
        member.StoreReportedValue(taken);
        member.FireParameterValueChanged();
    };
    if (CassetteStatusHas(status, prefix + " ISMOUNTED")) {
        // The texts' 1 is the upper place, 2 the lower; 3 is both cassettes in one place.
        const LONG state = value == 1 || value == 2 ? 1 : value == 0 || value == 3 ? 0 : -1;
        // A value of 1 gives state 1 and place 1, and 3 gives state 0 but keeps place 3. A value
        // outside 0 to 3 makes both -1.
        const LONG place = state == -1 ? -1 : value;
        takeChanged(m_IsMounted, state);
        takeChanged(m_MountedPosition, place);
    } else if (CassetteStatusHas(status, prefix + " POSITION")) {
        takeChanged(m_Position, value);
        takeChanged(m_Value, value);
    } else if (CassetteStatusHas(status, prefix + " SETTING IS MODIFIED")) {
        if (value == 1) {
            std::string reply = "0";
            // The query goes out before the info text, so it is done by the time anyone reacts to
            // that text. Its reply is not read.
            kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), (std::string("19") + unit).c_str(), &reply);
            kavroqx::SendDeviceStatus(BoundDevice(), LockCookie(), infoChanged.c_str(), EnumStatus(1));
        }
    } else if (CassetteStatusHas(status, prefix + " UPDOWN SETTING IS MODIFIED")) {
        // Announces the change in the same way, but without a query first.
        if (value == 1) kavroqx::SendDeviceStatus(BoundDevice(), LockCookie(), infoChanged.c_str(), EnumStatus(1));
    } else if (CassetteStatusHas(status, infoChanged)) {
        m_Position.FireParameterInfoChanged();
        m_Value.FireParameterValueChanged();
    }
    return S_OK;
}
