/*
 * Plays a device in memory, so a test can decide the answers and later read back what was asked.
 * GetLongData logs a query, checks for a scripted result, then answers from the status page, the
 * number table or the replies; GetStatusData builds on it for texts without OVERLAP. Status texts
 * move in two steps: SendStatusData queues them, and they reach the registered objects when the
 * test calls Pump. One non-recursive mutex guards scripts, log, queue and registrations, so a
 * method that holds it must not call a helper that locks it again.
 */
#include "tests/client/support/scripted_device.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/bstr.h"

namespace kp::testing {

namespace {

// A null BSTR becomes a visible marker, which keeps it apart from an empty string in the log.
std::string Text(BSTR text) { return text ? kp::bstr::ToUtf8(text) : "<null>"; }

}  // namespace

CComPtr<ScriptedDevice> ScriptedDevice::Make()
{
    CComObject<ScriptedDevice>* made = nullptr;
    CComObject<ScriptedDevice>::CreateInstance(&made);
    // CreateInstance hands back an object with a reference count of zero; the CComPtr takes the
    // first reference, so the object lives as long as its holders.
    return CComPtr<ScriptedDevice>(made);
}

void ScriptedDevice::SetReply(const std::string& text, const std::string& reply)
{
    std::lock_guard guard(lock_);
    replies_[text] = reply;
}

void ScriptedDevice::SetResult(const std::string& text, HRESULT hr)
{
    std::lock_guard guard(lock_);
    results_[text] = hr;
}

void ScriptedDevice::SetLong(const std::string& query, LONG value)
{
    std::lock_guard guard(lock_);
    longs_[query] = value;
}

void ScriptedDevice::SetStatusByte(int index, uint8_t value)
{
    std::lock_guard guard(lock_);
    // The checked at() throws std::out_of_range for an index outside 0 to 63, so a mistyped index
    // stops the test instead of writing elsewhere.
    page_.at(size_t(index)) = value;
}

void ScriptedDevice::SetLastError(int code, LONG value)
{
    std::lock_guard guard(lock_);
    lastErrors_.at(size_t(code)) = value;
}

std::vector<DeviceCall> ScriptedDevice::Calls()
{
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<DeviceCall> ScriptedDevice::CallsOf(const std::string& method)
{
    std::vector<DeviceCall> all = Calls();
    // Filters a copy, so the log itself keeps its entries and the lock is already free here.
    std::erase_if(all, [&](const DeviceCall& c) { return c.method != method; });
    return all;
}

void ScriptedDevice::ClearCalls()
{
    std::lock_guard guard(lock_);
    calls_.clear();
}

void ScriptedDevice::Register(_IDeviceLink* object)
{
    std::lock_guard guard(lock_);
    // The list holds a reference until Unregister. An object registered twice is stored twice and
    // gets each text twice, while one Unregister removes both entries.
    registered_.emplace_back(object);
}

void ScriptedDevice::Unregister(_IDeviceLink* object)
{
    std::lock_guard guard(lock_);
    std::erase_if(registered_, [&](const CComPtr<_IDeviceLink>& p) { return p.p == object; });
}

int ScriptedDevice::Pump()
{
    std::vector<std::string> texts;
    std::vector<CComPtr<_IDeviceLink>> targets;
    {
        std::lock_guard guard(lock_);
        // Taking the queue and a copy of the targets lets delivery run without the lock, so a
        // target may call back into the device. Texts queued meanwhile wait for the next Pump, and
        // a target unregistered meanwhile still gets the rest of this batch.
        texts.swap(queued_);
        targets = registered_;
    }
    for (const std::string& text : texts) {
        for (auto& target : targets) {
            BSTR b = kp::bstr::FromUtf8(text);
            target->_OnStatusChanged(b);
            SysFreeString(b);
        }
    }
    // Counts texts, not deliveries: 3 texts for 2 objects make 6 calls and return 3. With no
    // object registered the texts are still used up.
    return int(texts.size());
}

void ScriptedDevice::Log(const DeviceCall& call)
{
    {
        std::lock_guard guard(lock_);
        calls_.push_back(call);
    }
    // Runs after the lock is released, so the callback can use SetReply or Calls without deadlock,
    // and a reply it sets applies to the call in progress.
    if (onCall) onCall(call);
}

HRESULT ScriptedDevice::ResultOf(const std::string& text)
{
    std::lock_guard guard(lock_);
    auto it = results_.find(text);
    return it == results_.end() ? S_OK : it->second;
}

bool ScriptedDevice::PseudoQuery(const std::string& text, LONG* value, HRESULT* hr)
{
    std::lock_guard guard(lock_);
    *hr = S_OK;
    if (text.rfind("STL:", 0) == 0) {
        // Text after the colon that is not a number gives 0 from atoi, and so reads byte 0.
        const int nn = std::atoi(text.c_str() + 4);
        if (nn < 0 || nn > 63) {
            *hr = HRESULT(0xE00004BB);
            return true;
        }
        auto byte = [&](int i) { return uint32_t(i < 64 ? page_[size_t(i)] : 0); };
        // These entries span several bytes, high byte first: with 0x01 at 34 and 0x02 at 35,
        // "STL:34" gives 0x0102, which is 258.
        if (nn == 34 || nn == 56) {
            *value = LONG(byte(nn) << 8 | byte(nn + 1));
        } else if (nn == 36 || nn == 40 || nn == 44 || nn == 48 || nn == 52) {
            *value = LONG(byte(nn) << 24 | byte(nn + 1) << 16 | byte(nn + 2) << 8 | byte(nn + 3));
        } else {
            *value = LONG(byte(nn));
        }
        return true;
    }
    // The first two bits are inverted and the third is not: with 0x0A in byte 27 the three queries
    // give 0, 1 and 1.
    if (text == "STS:01-27") return *value = (page_[27] & 0x02) ? 0 : 1, true;
    if (text == "STS:02-27") return *value = (page_[27] & 0x04) ? 0 : 1, true;
    if (text == "STS:03-27") return *value = (page_[27] >> 3) & 1, true;
    if (text == "RECIPE:") return *value = recipe, true;
    if (text == "LYRA_ALL_STATUS:") return *value = lyraAllStatus, true;
    // Comes last, so a number set with SetLong cannot replace the computed answers above.
    auto it = longs_.find(text);
    if (it != longs_.end()) return *value = it->second, true;
    return false;
}

HRESULT ScriptedDevice::get_Address(BSTR* pVal)
{
    *pVal = kp::bstr::FromUtf8("scripted");
    return S_OK;
}

HRESULT ScriptedDevice::get_LastResponse(BSTR* pVal)
{
    *pVal = kp::bstr::FromUtf8("");
    return S_OK;
}

HRESULT ScriptedDevice::GetStringData(BSTR cookie, BSTR text, BSTR* pVal)
{
    const std::string query = Text(text);
    Log({"GetStringData", Text(cookie), query, ""});
    HRESULT hr = ResultOf(query);
    if (hr != S_OK || !pVal) return pVal ? hr : E_POINTER;
    std::lock_guard guard(lock_);
    auto it = replies_.find(query);
    if (it != replies_.end()) {
        // The caller's preset string is freed before it is replaced, so *pVal must hold null or a
        // valid BSTR on entry. Without a scripted reply it stays as it was.
        SysFreeString(*pVal);
        *pVal = kp::bstr::FromUtf8(it->second);
    }
    return S_OK;
}

HRESULT ScriptedDevice::GetLongData(BSTR cookie, BSTR text, LONG* pVal)
{
    const std::string query = Text(text);
    Log({"GetLongData", Text(cookie), query, ""});
    if (!pVal) return E_POINTER;
    HRESULT hr = ResultOf(query);
    if (hr != S_OK) return hr;
    LONG value = 0;
    // True means the query was recognised, even when hr carries a range error; in that case the
    // output is left alone.
    if (PseudoQuery(query, &value, &hr)) {
        if (hr == S_OK) *pVal = value;
        return hr;
    }
    std::string reply;
    {
        std::lock_guard guard(lock_);
        auto it = replies_.find(query);
        if (it == replies_.end()) return S_OK;  // the client-check and other unscripted queries
        reply = it->second;
    }
    *pVal = LONG(std::strtol(reply.c_str(), nullptr, 10));
    return S_OK;
}

HRESULT ScriptedDevice::GetStatusData(BSTR cookie, BSTR text, EnumStatus* pVal)
{
    if (!pVal) return E_POINTER;
    const std::string query = Text(text);
    if (query.find("OVERLAP") != std::string::npos) {
        Log({"GetStatusData", Text(cookie), query, ""});
        std::lock_guard guard(lock_);
        *pVal = overlapped ? StatusTrue : StatusFalse;
        return S_OK;
    }
    LONG value = 0;
    // Passes through GetLongData, so the log shows this call under that name;
    // CallsOf("GetStatusData") finds just the OVERLAP queries.
    HRESULT hr = GetLongData(cookie, text, &value);
    if (hr != S_OK) {
        *pVal = StatusUnknown;
        return hr;
    }
    if (query.find("STS:") != std::string::npos) *pVal = value ? StatusTrue : StatusFalse;
    else *pVal = EnumStatus(value);
    return S_OK;
}

HRESULT ScriptedDevice::SendStringData(BSTR cookie, BSTR text, BSTR argument)
{
    const std::string command = Text(text);
    Log({"SendStringData", Text(cookie), command, Text(argument)});
    return ResultOf(command);
}

HRESULT ScriptedDevice::SendStatusData(BSTR cookie, BSTR text, EnumStatus status)
{
    Log({"SendStatusData", Text(cookie), Text(text), std::to_string(int(status))});
    // Checked after logging, so a refused call still shows in the log but queues nothing. Results
    // set with SetResult are not consulted here.
    if (status == StatusUnknown) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    queued_.push_back(Text(text));
    return S_OK;
}

HRESULT ScriptedDevice::SendLongData(BSTR cookie, BSTR text, LONG argument)
{
    const std::string command = Text(text);
    Log({"SendLongData", Text(cookie), command, std::to_string(argument)});
    return ResultOf(command);
}

HRESULT ScriptedDevice::get__LockCookie(BSTR* pVal)
{
    *pVal = nullptr;
    return S_OK;
}

HRESULT ScriptedDevice::get_Overlapped(LONG* pVal)
{
    std::lock_guard guard(lock_);
    *pVal = overlapped;
    return S_OK;
}

HRESULT ScriptedDevice::put_Overlapped(LONG newVal)
{
    Log({"put_Overlapped", "", "", std::to_string(newVal)});
    std::lock_guard guard(lock_);
    // Any nonzero value is stored as 1, while the log keeps the number as passed: -1 is logged as
    // "-1" and stored as 1.
    overlapped = newVal ? 1 : 0;
    return S_OK;
}

HRESULT ScriptedDevice::WaitForDevice(LONG maxMs, LONG* pVal)
{
    // Does not wait: the time is just logged and the pending count comes back at once.
    Log({"WaitForDevice", "", "", std::to_string(maxMs)});
    std::lock_guard guard(lock_);
    *pVal = pending;
    return S_OK;
}

HRESULT ScriptedDevice::get_ControllerType(LONG* pVal)
{
    std::lock_guard guard(lock_);
    *pVal = controllerType;
    return S_OK;
}

HRESULT ScriptedDevice::get_LastError(LONG code, LONG* pVal)
{
    if (!pVal) return E_POINTER;
    if (code < 0 || code > 26) return HRESULT(0xE00004BB);
    std::lock_guard guard(lock_);
    // Stored values from 16 up are reported less 16, so 18 reads as 2 and 15 stays 15.
    LONG stored = lastErrors_[size_t(code)];
    *pVal = stored >= 16 ? stored - 16 : stored;
    return S_OK;
}

HRESULT ScriptedDevice::WaitForLyra(LONG waitTime, LONG* plVal, LONG* plStatus)
{
    Log({"WaitForLyra", "", "", std::to_string(waitTime)});
    if (!plVal || !plStatus) return E_POINTER;
    std::lock_guard guard(lock_);
    if (lyraWaitResult != S_OK) return lyraWaitResult;
    *plVal = lyraPosition;
    *plStatus = lyraStatus;
    return S_OK;
}

}  // namespace kp::testing
