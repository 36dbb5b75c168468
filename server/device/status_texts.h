// The status texts that the clients decode. Ticks are 32-bit tick counts, printed as unsigned
// numbers so they always take ten digits and the page that follows stays in place.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

inline constexpr const char* kDeviceConnectedText = "DEVICE STATUS CHANGED : CONNECT";
inline constexpr const char* kDeviceDisconnectedText = "DEVICE STATUS CHANGED : DISCONNECT";

// The 64 bytes of a page as 128 upper-case hex digits.
std::string PageHex(const BYTE* page);
// "STATUS UPDATE %010u %s"
std::string StatusUpdateText(DWORD tick, const BYTE* page);

}  // namespace qxs
