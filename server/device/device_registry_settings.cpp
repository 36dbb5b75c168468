// The per-user settings a microscope device reads at each open: its log level and log size, and
// the wait before the command after a recipe write.
#include "platform/registry/registry.h"
#include "server/device/kavro_qx_device.h"
#include "server/log/log_settings.h"
#include "server/transport/pending_commands.h"

namespace qxs {

namespace {

constexpr const char* kRecipeKey = "Software\\Kavro\\DoZud\\Recipe";

// The text of a REG_SZ value; false when it is missing, of another type or empty.
bool ReadText(HKEY key, const char* name, char (&text)[257])
{
    text[0] = '\0';
    DWORD type = 0;
    DWORD size = 256;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    text[256] = '\0';
    return rc == LONG(ERROR_SUCCESS) && (type == REG_SZ || type == REG_EXPAND_SZ) && text[0] != '\0';
}

HKEY OpenOrCreate(const char* path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != LONG(ERROR_SUCCESS))
        return nullptr;
    return key;
}

}  // namespace

void CKavroQxDevice::LoadLogSettings()
{
    HKEY key = OpenOrCreate(kLogSettingsKey);
    if (!key) return;
    char text[257];
    if (ReadText(key, "LogLevel", text)) m_dwLogLevel = DWORD(ParseDecimalSetting(text));
    if (ReadText(key, "FileSize", text)) m_nLogSizeLimit = int(ParseDecimalSetting(text));
    RegCloseKey(key);
    SetLogLevel(m_dwLogLevel);
    SetLogFileSize(m_nLogSizeLimit);
}

void CKavroQxDevice::LoadCmdWaitTime()
{
    HKEY key = OpenOrCreate(kRecipeKey);
    if (!key) return;
    char text[257];
    const bool read = ReadText(key, "CmdWaitTime", text);
    RegCloseKey(key);
    SetCmdWaitTime(read ? int(ParseDecimalSetting(text)) : 0);
}

}  // namespace qxs
