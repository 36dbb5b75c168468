/*
 * Wraps the device's string-based calls so that callers can pass UTF-8 text. Each query or send
 * function goes through CallWithText, which makes the BSTRs, runs the given lambda and frees them
 * afterwards. A missing device is answered with kErrorNoDevice before anything is allocated.
 */
#include "client/accessories/device_calls.h"

#include "client/accessory_framework/scope_accessory_impl.h"
#include "platform/base/bstr.h"

namespace kavroqx {

namespace {

// `call(cookie, text)` with both as strings of the device's calls (no cookie when it is empty);
// E_OUTOFMEMORY where the text cannot be made.
template <class Call>
HRESULT CallWithText(IDevice* device, const std::string& cookie, const char* text, Call call)
{
    if (!device) return kErrorNoDevice;
    BSTR bcookie = cookie.empty() ? nullptr : kp::bstr::FromUtf8(cookie);
    BSTR btext = kp::bstr::FromUtf8(text);
    HRESULT hr = btext ? call(bcookie, btext) : E_OUTOFMEMORY;
    // Reached whether or not the call succeeded; SysFreeString accepts null, so the missing cookie
    // needs no test.
    SysFreeString(btext);
    SysFreeString(bcookie);
    return hr;
}

}  // namespace

HRESULT QueryDeviceString(IDevice* device, const std::string& cookie, const char* query, std::string* reply)
{
    return CallWithText(device, cookie, query, [&](BSTR bcookie, BSTR text) {
        // The caller's preset goes in as the initial value, and *reply is overwritten only on
        // success with a non-null string. On failure it still holds the preset.
        BSTR value = kp::bstr::FromUtf8(*reply);
        HRESULT hr = value ? device->GetStringData(bcookie, text, &value) : E_OUTOFMEMORY;
        if (SUCCEEDED(hr) && value) *reply = kp::bstr::ToUtf8(value);
        SysFreeString(value);
        return hr;
    });
}

HRESULT QueryDeviceStatus(IDevice* device, const std::string& cookie, const char* query, EnumStatus* status)
{
    return CallWithText(device, cookie, query,
                        [&](BSTR bcookie, BSTR text) { return device->GetStatusData(bcookie, text, status); });
}

HRESULT SendDeviceLong(IDevice* device, const std::string& cookie, const char* command, LONG value)
{
    return CallWithText(device, cookie, command,
                        [&](BSTR bcookie, BSTR text) { return device->SendLongData(bcookie, text, value); });
}

HRESULT SendDeviceStatus(IDevice* device, const std::string& cookie, const char* text, EnumStatus status)
{
    return CallWithText(device, cookie, text,
                        [&](BSTR bcookie, BSTR btext) { return device->SendStatusData(bcookie, btext, status); });
}

size_t ReplyFieldCount(const std::string& reply)
{
    if (reply.empty()) return 0;
    // Fields are one more than the commas: "1,0,0,1" has three commas and gives 4. Empty fields
    // count too, so "5," gives 2.
    size_t count = 1;
    for (char c : reply) count += c == ',';
    return count;
}

}  // namespace kavroqx
