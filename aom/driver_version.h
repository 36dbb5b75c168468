// The check that the DAQ driver is installed and new enough, made before any call into it.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace fotelyn {

inline constexpr const char* kMinimumDriverVersion = "1.9.0f0";

// 0 when the driver is there and not older than the minimum; else the message id (no driver,
// or a version too old or unreadable). `versionText` gets the version found.
DWORD CheckDriverVersion(std::string& versionText);

// True when `installed` is older than `minimum`: up to three parts split at '.', the first two
// compared as decimal numbers, the third by its leading hexadecimal digits ("0f0" is 0xF0).
bool IsOlderVersion(const std::string& installed, const std::string& minimum);

}  // namespace fotelyn
