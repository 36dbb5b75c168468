// The per-user settings a microscope device reads at each open: its log level and log size, and
// the wait before the command after a recipe write.
#include "platform/registry/registry.h"
#include "server/device/kavro_qx_device.h"
#include "server/log/log_settings.h"
#include "server/text/registry_text.h"
#include "server/transport/pending_commands.h"

namespace qxs {

namespace {

constexpr const char* kRecipeKey = "Software\\Kavro\\DoZud\\Recipe";

}  // namespace

void CKavroQxDevice::LoadLogSettings()
{
    HKEY key = OpenOrCreateUserKey(kLogSettingsKey);
    if (!key) return;
    char text[257];
    const auto kinds = RegistryTextKinds::PlainOrExpandable;
    if (ReadRegistryText(key, "LogLevel", text, kinds)) m_dwLogLevel = DWORD(ParseDecimalSetting(text));
    if (ReadRegistryText(key, "FileSize", text, kinds)) m_nLogSizeLimit = int(ParseDecimalSetting(text));
    RegCloseKey(key);
    SetLogLevel(m_dwLogLevel);
    SetLogFileSize(m_nLogSizeLimit);
}

void CKavroQxDevice::LoadCmdWaitTime()
{
    HKEY key = OpenOrCreateUserKey(kRecipeKey);
    if (!key) return;
    char text[257];
    const bool read = ReadRegistryText(key, "CmdWaitTime", text, RegistryTextKinds::PlainOrExpandable);
    RegCloseKey(key);
    SetCmdWaitTime(read ? int(ParseDecimalSetting(text)) : 0);
}

}  // namespace qxs
