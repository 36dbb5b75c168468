/*
 * Adapts the mirror's narrow-string requests to the device's BSTR calls and passes its results
 * back. Query and Read share ReadWith and differ only in the device interface they call, while
 * SendDirect hands the exchange, mutex, cache and reports to SendByteData2 instead of going
 * through the requests object. The rest forwards to the posts, the setting cache, the controller's
 * findings and the kept page.
 */
#include "server/mirror/device_controller_link.h"

#include "platform/base/bstr.h"
#include "platform/com/atl/com_bstr.h"
#include "server/mirror/mirror_device.h"
#include "server/log/debug_log.h"
#include "server/device/device_calls.h"
#include "server/mirror/element_text.h"
#include "server/mirror/send_byte_data2.h"

namespace qxs {

namespace {

// The device's own read or bare read; the reply's characters narrowed as the database files
// hold them.
template <typename Call>
HRESULT ReadWith(const std::string& command, std::string& reply, Call call)
{
    // The caller's text goes in as the BSTR's starting value; reply is replaced only on success,
    // so after a failure it still holds what the caller put there.
    CComBSTR r = CComBSTR::FromUtf8(reply);
    const HRESULT hr = call(CComBSTR::FromUtf8(command), &r);
    if (SUCCEEDED(hr)) reply = mirror::NarrowBstr(r);
    return hr;
}

}  // namespace

HRESULT DeviceControllerLink::Query(const std::string& command, std::string& reply)
{
    return ReadWith(command, reply, [this](BSTR c, BSTR* r) { return dev_.reads.GetControllerString(c, r); });
}

HRESULT DeviceControllerLink::Read(const std::string& command, std::string& reply)
{
    return ReadWith(command, reply, [this](BSTR c, BSTR* r) { return dev_.requests.GetString(c, r); });
}

HRESULT DeviceControllerLink::SendDirect(const std::string& command, const std::string& argument)
{
    return SendByteData2(dev_.exchange, dev_.mutex, dev_.cache, dev_.reports, command, argument);
}

HRESULT DeviceControllerLink::Send(const std::string& command, const std::string& argument)
{
    // The qualification is needed: a plain Send would find this member function instead of the
    // free one.
    return qxs::Send(dev_.requests, command, argument);
}

void DeviceControllerLink::PostText(const std::string& text) { dev_.posts.PostText(text); }

void DeviceControllerLink::PostDeferredSend(const std::string& command)
{
    dev_.posts.PostCommand(command);
}

std::string DeviceControllerLink::Cached(const std::string& code)
{
    // A setting that is not cached reads as empty text, so callers can't tell it from one cached
    // as empty.
    const std::string* text = dev_.cache.CachedText(code);
    return text ? *text : std::string();
}

void DeviceControllerLink::SetCached(const std::string& code, const std::string& text) { dev_.cache.SetCachedText(code, text); }

// Only tables 0 to 4 have a marker; the index is not checked.
std::string& DeviceControllerLink::LoadedMarker(int table) { return m_markers[size_t(table)]; }

int DeviceControllerLink::FocusHoldUnitType() { return dev_.controller.Controller().focusHoldUnitType; }

bool DeviceControllerLink::FirmwareV510() { return dev_.controller.Controller().firmwareV510 != 0; }

// Either of the two low bits is enough: a byte of 0x02 gives true, 0x04 gives false.
bool DeviceControllerLink::SecondCassette() { return (dev_.kept.KeptPage()[9] & 3) != 0; }

void DeviceControllerLink::Log(const char* tag, const std::string& text)
{
    WriteDebugLog(tag, text.c_str(), 0, dev_.slot.Slot());
}

}  // namespace qxs
