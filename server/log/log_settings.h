// The log level and the size limit of the microscope log, process-wide. Both are also kept
// as decimal texts under HKEY_CURRENT_USER "Software\Kavro\DoZud\LogLevel".
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "server/text/registry_text.h"

namespace qxs {

inline constexpr const char* kLogSettingsKey = "Software\\Kavro\\DoZud\\LogLevel";

// 0 to 3; other values keep the current level.
void SetLogLevel(DWORD level);
// Megabytes (1,048,576 bytes); 0 and below keep the current limit.
void SetLogFileSize(LONG megabytes);
// Reads "FileSize" from the settings key (created when missing); a missing or empty value
// keeps the current limit.
void LoadLogFileSize();
// Reads "LogLevel" and "FileSize" from the settings key (created when missing) into `level` and
// `megabytes`, each left as it was when its value is missing, empty or of a kind not taken; then
// sets both. False, nothing changed, when the key cannot be opened.
bool LoadLogSettings(DWORD& level, LONG& megabytes, RegistryTextKinds kinds);

DWORD LogLevel();
LONG LogFileSizeMegabytes();
uint64_t LogFileSizeLimitBytes();

// The number at the start of a decimal text (blanks and a sign allowed), saturated to the
// 32-bit range; 0 when there is none.
LONG ParseDecimalSetting(const char* text);

}  // namespace qxs
