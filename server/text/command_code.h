// The command code of a device or laser packet: byte 10 without the two kind bits a reply sets
// there.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

namespace qxs {

inline constexpr size_t kCommandCodeByte = 10;

inline BYTE CommandCodeOf(const BYTE* packet) { return BYTE(packet[kCommandCodeByte] & 0x3F); }

}  // namespace qxs
