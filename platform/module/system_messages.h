// Internal: English texts of the system messages the system formats.
#pragma once

#include "platform/base/types.h"

namespace kp::module::detail {
// Text for a Win32 code or HRESULT (0x8007xxxx reads as Win32 code xxxx); null when unknown.
const char* SystemMessage(DWORD id);
}
