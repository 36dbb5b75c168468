/*
 * Joins the database mirror to one microscope device in both directions. The link methods turn the
 * mirror's requests into the device's string reads, sends, deferred posts and cached texts, while
 * the hook methods hand the device's callbacks to the mirror, converting between BSTR and narrow
 * text on the way. Most hooks leave their device parameter unnamed, because the link was bound to
 * its device at construction and the mirror reaches the controller through that. Both sides share
 * the loaded markers: the mirror gets them through the link, and a cache invalidation empties
 * them.
 */
#include "server/mirror/mirror_hooks.h"

#include <iterator>

#include "platform/base/bstr.h"
#include "server/device/kavro_qx_device.h"
#include "server/log/debug_log.h"
#include "server/recipes/deferred_work.h"
#include "server/device/device_calls.h"
#include "server/device/setting_memory_cache.h"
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
    // The reply goes in as well as out: the call sees the caller's initial text and may put
    // another string in its place. This function owns all three strings and frees them whether the
    // call succeeds or fails.
    BSTR r = kp::bstr::FromUtf8(reply);
    const HRESULT hr = call(cookie, c, &r);
    // After a failure the caller's reply keeps the text it came with.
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
    // A null pointer and an empty text look the same to the mirror, which takes an empty result as
    // its sign to read the value from the controller.
    const std::string* text = m_device.CachedText(code);
    return text ? *text : std::string();
}

void DeviceControllerLink::SetCached(const std::string& code, const std::string& text) { m_device.SetCachedText(code, text); }

// The caller gets the marker itself and can set or clear it in place. The index isn't checked: it
// must be 0 to 4, the size of the marker array.
std::string& DeviceControllerLink::LoadedMarker(int table) { return m_markers[size_t(table)]; }

int DeviceControllerLink::LyraUnitType() { return m_device.Features().lyraUnitType; }

bool DeviceControllerLink::FirmwareV510() { return m_device.Features().firmwareV510 != 0; }

// True when either of the two low bits of byte 9 is set: a byte of 0x02 gives true, 0x04 gives
// false.
bool DeviceControllerLink::SecondCassette() { return (m_device.KeptPage()[9] & 3) != 0; }

void DeviceControllerLink::Log(const char* tag, const std::string& text)
{
    WriteDebugLog(tag, text.c_str(), 0, m_device.Slot());
}

MirrorHooks::MirrorHooks(CKavroQxDevice& device, mirror::MirrorPaths paths)
    : m_link(device), m_mirror(m_link, std::move(paths))
{
}

int MirrorHooks::UpdateCachedParam(CKavroQxDevice&) { return int(m_mirror.UpdateCachedParam()); }

void MirrorHooks::OnCacheInvalidated(CKavroQxDevice& device, const std::string& command)
{
    // The loop goes on after a match, since one command may cover several tables. Its index is
    // also the marker's index, so the table codes must stay in marker order and number no more
    // than the markers.
    for (int table = 0; table < int(std::size(kDatabaseTableCodes)); ++table) {
        if (!IsCachedCommand(command, kDatabaseTableCodes[table])) continue;
        m_link.LoadedMarker(table).clear();
        WriteDebugLog("DEBUG:ClearMemData", kDatabaseTableCodes[table], 1, device.Slot());
    }
}

int MirrorHooks::QueryLocalDatabase(CKavroQxDevice& device, BSTR command, BSTR* reply)
{
    // Result 2 means a null pointer and is also reported on the device, 1 means the mirror has no
    // answer, and 0 means the reply was replaced.
    if (!command || !reply) {
        device.ReportError(2, "Invalid pointer.");
        return 2;
    }
    std::string answer;
    if (m_mirror.QueryLocalDatabase(mirror::NarrowBstr(command), answer) != 0) return 1;
    // The old string is freed only once an answer exists, so with result 1 the caller still owns
    // its own. The caller must pass in null or a real BSTR, never an uninitialised pointer.
    SysFreeString(*reply);
    *reply = mirror::WidenToBstr(answer);
    return 0;
}

void MirrorHooks::MapNosepieceObjectiveCodes(CKavroQxDevice&, std::string& reply) { m_mirror.MapNosepieceObjectiveCodes(reply); }

void MirrorHooks::MapFilterBlockCodes(CKavroQxDevice&, std::string& reply) { m_mirror.MapFilterBlockCodes(reply); }

void MirrorHooks::MapFilterWheelCodes(CKavroQxDevice&, std::string& reply, const std::string& name)
{
    m_mirror.MapFilterWheelCodes(reply, name);
}

HRESULT MirrorHooks::UploadAdditionalObjectives(CKavroQxDevice&, std::string& command)
{
    return m_mirror.UploadAdditionalObjectives(command);
}

HRESULT MirrorHooks::PrepareMountCommand(CKavroQxDevice&, std::string& command) { return m_mirror.PrepareMountCommand(command); }

HRESULT MirrorHooks::StoreCustomDatabaseEntry(CKavroQxDevice&, BSTR command, BSTR argument)
{
    return m_mirror.StoreCustomDatabaseEntry(mirror::NarrowBstr(command), mirror::NarrowBstr(argument));
}

int MirrorHooks::ConvertObjectiveSetting(CKavroQxDevice&, const std::string& command, const std::string& argument,
                                         HRESULT* hr)
{
    // The mirror writes its result without a null check, so it gets a local here and the caller
    // may pass a null hr.
    HRESULT result = S_OK;
    const int r = m_mirror.ConvertObjectiveSetting(command, argument, &result);
    if (hr) *hr = result;
    return r;
}

bool MirrorHooks::AbsorbsObjectiveUpload(CKavroQxDevice&, const std::string& command)
{
    return m_mirror.AbsorbsUpload(command);
}

int MirrorHooks::chkIsFLCubeMount(CKavroQxDevice&, int code) { return m_mirror.chkIsFLCubeMount(code); }

bool MirrorHooks::NotifyFilterWheelModified(CKavroQxDevice&, const std::string& command, const std::string& argument)
{
    return m_mirror.NotifyFilterWheelModified(command, argument);
}

HRESULT MirrorHooks::OnFilterCodeWritten(CKavroQxDevice&, const std::string& command, const std::string& argument)
{
    return m_mirror.OnFilterCodeWritten(command, argument);
}

}  // namespace qxs
