#include "server/mirror/device_controller_link.h"

#include "platform/base/bstr.h"
#include "server/device/kavro_qx_device.h"
#include "server/log/debug_log.h"
#include "server/device/device_calls.h"
#include "server/mirror/element_text.h"
#include "server/mirror/send_byte_data2.h"

namespace qxs {

namespace {

// The device's own read or bare read, with its held lock cookie.
template <typename Call>
HRESULT ReadWith(CKavroQxDevice& device, const std::string& command, std::string& reply, Call call)
{
    BSTR cookie = kp::bstr::FromUtf8(device.m_strLockCookie);
    BSTR c = kp::bstr::FromUtf8(command);
    BSTR r = kp::bstr::FromUtf8(reply);
    const HRESULT hr = call(cookie, c, &r);
    if (SUCCEEDED(hr)) reply = mirror::NarrowBstr(r);
    SysFreeString(r);
    SysFreeString(c);
    SysFreeString(cookie);
    return hr;
}

}  // namespace

HRESULT DeviceControllerLink::Query(const std::string& command, std::string& reply)
{
    return ReadWith(m_device, command, reply, [this](BSTR k, BSTR c, BSTR* r) { return m_device._GetStringData(k, c, r); });
}

HRESULT DeviceControllerLink::Read(const std::string& command, std::string& reply)
{
    return ReadWith(m_device, command, reply, [this](BSTR k, BSTR c, BSTR* r) { return m_device.GetStringData(k, c, r); });
}

HRESULT DeviceControllerLink::SendDirect(const std::string& command, const std::string& argument)
{
    return SendByteData2(m_device, command, argument);
}

HRESULT DeviceControllerLink::Send(const std::string& command, const std::string& argument)
{
    return m_device.SendStringDataWithCookie(command.c_str(), argument.c_str());
}

void DeviceControllerLink::PostText(const std::string& text) { PostDeferredText(m_device, kDeferredFireText, text); }

void DeviceControllerLink::PostDeferredSend(const std::string& command)
{
    PostDeferredText(m_device, kDeferredSendCommand, command);
}

std::string DeviceControllerLink::Cached(const std::string& code)
{
    const std::string* text = m_device.CachedText(code);
    return text ? *text : std::string();
}

void DeviceControllerLink::SetCached(const std::string& code, const std::string& text) { m_device.SetCachedText(code, text); }

std::string& DeviceControllerLink::LoadedMarker(int table) { return m_markers[size_t(table)]; }

int DeviceControllerLink::LyraUnitType() { return m_device.Features().lyraUnitType; }

bool DeviceControllerLink::FirmwareV510() { return m_device.Features().firmwareV510 != 0; }

bool DeviceControllerLink::SecondCassette() { return (m_device.KeptPage()[9] & 3) != 0; }

void DeviceControllerLink::Log(const char* tag, const std::string& text)
{
    WriteDebugLog(tag, text.c_str(), 0, m_device.Slot());
}

}  // namespace qxs
