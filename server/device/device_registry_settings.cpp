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
    LONG megabytes = m_nLogSizeLimit;
    if (qxs::LoadLogSettings(m_dwLogLevel, megabytes, RegistryTextKinds::PlainOrExpandable))
        m_nLogSizeLimit = int(megabytes);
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
