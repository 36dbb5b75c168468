/*
 * Keeps the level and size limit in two atomics that any thread may read, and loads them from the
 * user's registry key. The setters do the range checks, so both loading functions pass parsed
 * numbers straight to them.
 */
#include "server/log/log_settings.h"

#include <atomic>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"
#include "platform/text/decimal_number.h"
#include "server/text/registry_text.h"

namespace qxs {
namespace {

// The two values are independent and announce no other data, so relaxed access is enough.
std::atomic<DWORD> g_logLevel{0};
std::atomic<LONG> g_logFileSize{64};

}  // namespace

void SetLogLevel(DWORD level)
{
    // A negative setting arrives as a large unsigned number, -1 as 4294967295, and is refused too.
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

// Widened before multiplying, because 4096 megabytes already exceed 32 bits. The initial 64 give
// 67108864 bytes.
uint64_t LogFileSizeLimitBytes() { return uint64_t(LogFileSizeMegabytes()) * 1048576u; }

LONG ParseDecimalSetting(const char* text) { return LONG(kp::text::ReadDecimal(text, kp::text::NumberRule::Setting)); }

void LoadLogFileSize()
{
    HKEY key = OpenOrCreateUserKey(kLogSettingsKey);
    if (!key)
        return;
    char text[257];
    const bool read = ReadRegistryText(key, "FileSize", text, RegistryTextKinds::PlainOrExpandable);
    RegCloseKey(key);
    if (read)
        SetLogFileSize(ParseDecimalSetting(text));
}

bool LoadLogSettings(DWORD& level, LONG& megabytes, RegistryTextKinds kinds)
{
    HKEY key = OpenOrCreateUserKey(kLogSettingsKey);
    if (!key)
        return false;
    char text[257];
    if (ReadRegistryText(key, "LogLevel", text, kinds))
        level = DWORD(ParseDecimalSetting(text));
    if (ReadRegistryText(key, "FileSize", text, kinds))
        megabytes = ParseDecimalSetting(text);
    RegCloseKey(key);
    // Values not found in the registry are set as the caller passed them in, so both arguments
    // must hold usable numbers beforehand.
    SetLogLevel(level);
    SetLogFileSize(megabytes);
    return true;
}

}  // namespace qxs
