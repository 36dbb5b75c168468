/*
 * Sets up the presets object: it derives the per-program registry paths of both mode stores from
 * the host's file name and then loads two tuned wait times. It also routes error reports under the
 * object's own class and interface ids and filters repeated device bindings.
 */
#include "client/presets/presets.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/registry/registry.h"
#include "platform/text/c_numbers.h"

namespace {

constexpr char kWaitDeviceKey[] = "Software\\Kavro\\DoZud\\WaitDevice";

// A tuned wait time in ms, or the default when missing, empty, not a number or out of range.
LONG ReadPresetWaitTime(HKEY key, const char* value, LONG fallback)
{
    char text[256] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
        return fallback;
    // Only a text with its terminator inside the buffer is read.
    if (size == 0 || !std::memchr(text, 0, size) || text[0] == 0) return fallback;
    size_t used = 0;
    const int64_t v = kp::text::ReadCLong(text, 10, &used);
    // Both limits are accepted: 10 and 999 are used, 9 and 1000 give the fallback.
    if (used == 0 || v < 10 || v > 999) return fallback;
    return LONG(v);
}

}  // namespace

// Members are initialised in the order the class declares them, so m_strModeSubKey must stay
// declared ahead of the two stores that build their paths from it.
CPresets::CPresets()
    : m_strModeSubKey(presets::ProgramFileName(kp::Argv0())),
      m_modes(presets::ModeKeyPath(m_strModeSubKey, "ModeName")),
      m_laserModes(presets::ModeKeyPath(m_strModeSubKey, "ModeName2"))
{
    ReadWaitTimes();
}

void CPresets::ReadWaitTimes()
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kWaitDeviceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The present value is the fallback, so a repeated read keeps an earlier tuned time when the
    // entry has gone.
    m_lPiezoWaitTime = ReadPresetWaitTime(key, "PiezoWaitTime", m_lPiezoWaitTime);
    m_lLumetraWaitTime = ReadPresetWaitTime(key, "LumetraWaitTime", m_lLumetraWaitTime);
    RegCloseKey(key);
}

HRESULT CPresets::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IID_IPresets ? S_OK : S_FALSE; }

HRESULT CPresets::ReportError(HRESULT hr, const char* text)
{
    return ReportLinkError(hr, text ? text : "", CLSID_Presets, IID_IPresets);
}

HRESULT CPresets::put__Device(IDevice* newVal)
{
    // Binding the same device again is a no-op and does not reach the base class.
    if (BoundDevice().p == newVal) return S_OK;
    return IDeviceLinkImpl::put__Device(newVal);
}
