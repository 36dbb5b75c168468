#include "client/accessories/device_calls.h"

#include "client/accessory_framework/scope_accessory_impl.h"
#include "platform/base/bstr.h"

namespace kavroqx {

HRESULT QueryDeviceString(IDevice* device, const std::string& cookie, const char* query, std::string* reply)
{
    if (!device) return kErrorNoDevice;
    BSTR bcookie = cookie.empty() ? nullptr : kp::bstr::FromUtf8(cookie);
    BSTR text = kp::bstr::FromUtf8(query);
    BSTR value = kp::bstr::FromUtf8(*reply);
    HRESULT hr = text && value ? device->GetStringData(bcookie, text, &value) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr) && value) *reply = kp::bstr::ToUtf8(value);
    SysFreeString(value);
    SysFreeString(text);
    SysFreeString(bcookie);
    return hr;
}

HRESULT QueryDeviceStatus(IDevice* device, const std::string& cookie, const char* query, EnumStatus* status)
{
    if (!device) return kErrorNoDevice;
    BSTR bcookie = cookie.empty() ? nullptr : kp::bstr::FromUtf8(cookie);
    BSTR text = kp::bstr::FromUtf8(query);
    HRESULT hr = text ? device->GetStatusData(bcookie, text, status) : E_OUTOFMEMORY;
    SysFreeString(text);
    SysFreeString(bcookie);
    return hr;
}

HRESULT SendDeviceLong(IDevice* device, const std::string& cookie, const char* command, LONG value)
{
    if (!device) return kErrorNoDevice;
    BSTR bcookie = cookie.empty() ? nullptr : kp::bstr::FromUtf8(cookie);
    BSTR text = kp::bstr::FromUtf8(command);
    HRESULT hr = text ? device->SendLongData(bcookie, text, value) : E_OUTOFMEMORY;
    SysFreeString(text);
    SysFreeString(bcookie);
    return hr;
}

size_t ReplyFieldCount(const std::string& reply)
{
    if (reply.empty()) return 0;
    size_t count = 1;
    for (char c : reply) count += c == ',';
    return count;
}

}  // namespace kavroqx

namespace kavroqx {

HRESULT SendDeviceStatus(IDevice* device, const std::string& cookie, const char* text, EnumStatus status)
{
    if (!device) return kErrorNoDevice;
    BSTR bcookie = cookie.empty() ? nullptr : kp::bstr::FromUtf8(cookie);
    BSTR btext = kp::bstr::FromUtf8(text);
    HRESULT hr = btext ? device->SendStatusData(bcookie, btext, status) : E_OUTOFMEMORY;
    SysFreeString(btext);
    SysFreeString(bcookie);
    return hr;
}

}  // namespace kavroqx
