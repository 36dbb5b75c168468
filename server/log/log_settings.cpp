#include "server/log/log_settings.h"

#include <atomic>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"
#include "server/text/decimal_number.h"

namespace qxs {
namespace {

std::atomic<DWORD> g_logLevel{0};
std::atomic<LONG> g_logFileSize{64};

}  // namespace

void SetLogLevel(DWORD level)
{
    if (level <= 3)
        g_logLevel.store(level, std::memory_order_relaxed);
}

void SetLogFileSize(LONG megabytes)
{
    if (megabytes > 0)
        g_logFileSize.store(megabytes, std::memory_order_relaxed);
}

DWORD LogLevel() { return g_logLevel.load(std::memory_order_relaxed); }

LONG LogFileSizeMegabytes() { return g_logFileSize.load(std::memory_order_relaxed); }

uint64_t LogFileSizeLimitBytes() { return uint64_t(LogFileSizeMegabytes()) * 1048576u; }

LONG ParseDecimalSetting(const char* text) { return LONG(ReadDecimal(text, NumberRule::Setting)); }

void LoadLogFileSize()
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kLogSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != LONG(ERROR_SUCCESS))
        return;
    char text[257] = {};
    DWORD type = 0;
    DWORD size = 256;
    LONG rc = RegQueryValueExA(key, "FileSize", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != LONG(ERROR_SUCCESS) || (type != REG_SZ && type != REG_EXPAND_SZ) || text[0] == '\0')
        return;
    SetLogFileSize(ParseDecimalSetting(text));
}

}  // namespace qxs
